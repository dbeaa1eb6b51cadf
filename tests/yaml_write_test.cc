#include "yaml_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log.h"
#include "os.h"
#include "unicode.h"
#include "yaml_tree.h"

namespace quorvel {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// Writes `text` as the key of a mapping and as an item of a list, reads the
// document as the configuration is read on a host whose separator is
// `separator`, and checks that both read back as `text` with that
// separator for each "/".
void expectReadsBack(const std::string& text, char separator) {
  const std::optional<std::string> key = yamlKey(text, "  ");
  const std::optional<std::string> item = yamlScalar(text);
  ASSERT_TRUE(key && item);
  std::string document = "m:\n  " + *key + " v\nl:\n  - " + *item + "\n";
  normalizeConfig(document.data(), document.size(), kUnixSeparator, separator);
  std::string want = text;
  std::replace(want.begin(), want.end(), '/', separator);

  YamlDocument read;
  Status s = readYaml(document, &read);
  ASSERT_TRUE(s.ok()) << escapeControls(document) << ": " << s.message();
  const ls& top = *read.root().map;
  ASSERT_EQ(2u, top.size());
  ASSERT_EQ(NodeKind::kMap, top[0].value.kind);
  const MapEntry& entry = top[0].value.map->front();
  EXPECT_EQ(NodeKind::kText, entry.key.kind) << escapeControls(document);
  EXPECT_EQ(want, entry.key.text) << escapeControls(document);
  EXPECT_EQ("v", entry.value.text);
  ASSERT_EQ(NodeKind::kList, top[1].value.kind);
  const Node& listed = top[1].value.list->front();
  EXPECT_EQ(NodeKind::kText, listed.kind) << escapeControls(document);
  EXPECT_EQ(want, listed.text) << escapeControls(document);

  // Printed, it shows nothing that a log line would escape but tabs.
  std::string shown = *item;
  shown.erase(std::remove(shown.begin(), shown.end(), '\t'), shown.end());
  EXPECT_EQ(shown, escapeControls(shown));
}

// Every text that the writer takes reads back as itself, as a key and as
// a value, on either separator; it refuses only what no scalar gives back.
TEST(YamlWriteTest, TextsReadBack) {
  const std::vector<std::string> kWritable = {
      // Plain, and what YAML 1.1 would read as something else.
      "src", "a/b-c.d_e", ".js", "_x", "yes", "No", "on", "OFF", "y", "null", "Null", "~", "", "1",
      "0x1F", "1_000", "-1", "+1", ".5", "1e3", ".inf", ".NaN", "-.inf", "nan", "Inf", "2001-12-14",
      "12:30", "<<", "=", ".", "..", ".1e3", "._1", ".-", "./a", ".e5", "_", "_1", "a-", "a.",
      "A1_b", "TRUE/x",
      // What YAML's syntax takes for itself.
      "-", "-a", "?", "? a", ":", "a:b", "a: b", "a/b:c", "#", "a #b", "'", "\"", "it's", "\\",
      "a\\b", "\\n", "/", "/a", "a/", "a//b", "*", "&a", "!a", "%a", "@a", "`a", "|", ">", "{}",
      "[a]", ",", " a", "a ", "  ",
      // Characters that only double quotes hold, but a tab.
      "\t", "a\tb", "a/\tb/", "a\nb", "\r\n", "\x01", "\x1b[2J", "\x7f", "\xc2\x85", "\xc2\x9b",
      "a\xe2\x80\xa8.", "\xe2\x80\xa9", "\xef\xbf\xbe", "\xef\xbf\xbf", "\xef\xbb\xbf.",
      "\xe2\x80\xae.txt", "\"\\\t\x01",
      // Other characters.
      "\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe8\xa8\x98", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"};
  // What no scalar gives back: invalid UTF-8, an escape beside a
  // separator, a separator after a colon.
  const std::vector<std::string> kUnwritable = {"\xff",          "a\xc3",   "\xed\xa0\x80",
                                                "\xc0\xaf",      "a/b\x01", "a\xe2\x80\xa8/b",
                                                "\xef\xbf\xbe/", "a:b/c"};
  for (const std::string& text : kUnwritable) {
    SCOPED_TRACE(escapeControls(text));
    EXPECT_FALSE(yamlScalar(text).has_value());
    EXPECT_FALSE(yamlWritable(text));
    EXPECT_FALSE(yamlKey(text, "").has_value());
  }
  for (const std::string& text : kWritable) {
    SCOPED_TRACE(escapeControls(text));
    EXPECT_TRUE(yamlWritable(text));
    for (const char separator : {'/', '\\'}) expectReadsBack(text, separator);
  }
  // Each code point of the first two UTF-8 lengths and the edges of the
  // others, alone, between letters and in a path.
  std::vector<char32_t> points;
  for (char32_t c = 1; c < 0x800; ++c) points.push_back(c);
  for (const char32_t c : {0x061C, 0x200E, 0x200F, 0x2028, 0x2029, 0x202A, 0x202E, 0x2066, 0x2069,
                           0xD7FF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF, 0x10000, 0x10FFFF}) {
    points.push_back(c);
  }
  for (const char32_t c : points) {
    for (const std::string& text : {utf8(c), "a" + utf8(c) + "b", "a/" + utf8(c), utf8(c) + "/b"}) {
      SCOPED_TRACE(escapeControls(text));
      if (!yamlWritable(text)) {
        // Only a separator beside an escape, or after a colon.
        EXPECT_NE(std::string::npos, text.find('/'));
        continue;
      }
      for (const char separator : {'/', '\\'}) expectReadsBack(text, separator);
    }
  }
}

// A key of any length stands before a mapping: past YAML's limit for a key
// on its line, in the explicit form.
TEST(YamlWriteTest, LongKeysReadBack) {
  for (const std::size_t length : {1000u, 1021u, 1022u, 1023u, 1024u, 1025u, 1026u, 5000u}) {
    for (const std::string& unit : {std::string("a"), std::string("\xc3\xa9"), std::string("'")}) {
      std::string key = "x";
      while (key.size() < length) key += unit;
      SCOPED_TRACE(std::to_string(key.size()) + " bytes of " + unit);
      const std::optional<std::string> written = yamlKey(key, "  ");
      ASSERT_TRUE(written);
      const std::string document = "ls:\n  " + *written + "\n    .dir: kebabcase\n  " +
                                   *yamlKey(key + "y", "  ") + " {}\n  b: {}\n";
      YamlDocument read;
      Status s = readYaml(document, &read);
      ASSERT_TRUE(s.ok()) << s.message();
      const ls& entries = *read.root().map->front().value.map;
      ASSERT_EQ(3u, entries.size());
      EXPECT_EQ(key, entries[0].key.text);
      ASSERT_EQ(NodeKind::kMap, entries[0].value.kind);
      EXPECT_EQ(".dir", entries[0].value.map->front().key.text);
      EXPECT_EQ(key + "y", entries[1].key.text);
      ASSERT_EQ(NodeKind::kMap, entries[1].value.kind);
      EXPECT_TRUE(entries[1].value.map->empty());
    }
  }
}

}  // namespace
}  // namespace quorvel
