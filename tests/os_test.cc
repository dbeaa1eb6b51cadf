#include "os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "env.h"
#include "name_list.h"

namespace quorvel {
namespace {

// Works on its own copy of the text, since normalizeConfig writes into the buffer it is given; the
// string's size stays as it was.
std::string normalized(std::string text, char sep) {
  normalizeConfig(text.data(), text.size(), '/', sep);
  return text;
}

TEST(OsTest, NormalizeConfigOnBackslashHost) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Slashes change up to a line's first colon and stay after it: "- a/b:c/d" turns a/b but keeps
  // c/d. Hence a regex value survives, and so does a key nested in braces.
  const Case kCases[] = {
      {"src/components/ui:\n", "src\\components\\ui:\n"},
      {"- node_modules/cache\n", "- node_modules\\cache\n"},
      {".js: lowercase | regex:^[a-z/]+$\n", ".js: lowercase | regex:^[a-z/]+$\n"},
      {"- a/b:c/d\n", "- a\\b:c/d\n"},
      // Only a line feed ends a line; a carriage return alone does not.
      {"a/b: x\rc/d: y\r", "a\\b: x\rc/d: y\r"},
      {"a/b: x/y\r\nc/d: y/z\r\n", "a\\b: x/y\r\nc\\d: y/z\r\n"},
      {"ls: {src/a: {.js: x}}\n", "ls: {src/a: {.js: x}}\n"},
      {"# see a/b\n", "# see a\\b\n"},
      {"", ""},
      {"/", "\\"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, normalized(c.in, '\\')) << c.in;
}

TEST(OsTest, NormalizeConfigOnSlashHostChangesNothing) {
  const std::string text = "src/a/b:\n  .js: regex:a/b\n- x/y\n";
  EXPECT_EQ(text, normalized(text, '/'));
}

TEST(OsTest, NormalizeConfigKeepsLengthAndBuffer) {
  std::string text = "a/b:/c\nd/e";
  char* data = text.data();
  EXPECT_EQ(data, normalizeConfig(data, text.size(), '/', '\\'));
  EXPECT_EQ(std::string("a\\b:/c\nd\\e"), text);
}

TEST(OsTest, PathHelpers) {
  EXPECT_EQ(std::string(".") + kSeparator + ".", getFullPath("."));
  EXPECT_EQ(std::string(".") + kSeparator + "src", getFullPath("src"));
  EXPECT_EQ(std::string("a") + kSeparator + "b", joinPath("a", "b"));

  const std::string sep(1, kSeparator);
  struct Case {
    std::string path;
    std::string want;
  };
  const Case kCases[] = {
      {"." + sep + ".", "."},
      {"." + sep + "src" + sep + "Foo.js", "Foo.js"},
      {"a" + sep + sep, "a"},
      {"name", "name"},
      {"", "."},
      {sep + sep, sep},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, baseName(c.path)) << c.path;

  using Parts = std::vector<std::string_view>;
  EXPECT_EQ((Parts{"a", "b", "c"}), splitAt("a/b/c", '/'));
  EXPECT_EQ((Parts{"", "a", "", ""}), splitAt("/a//", '/'));
  EXPECT_EQ((Parts{""}), splitAt("", '/'));
}

// Names are sorted by their bytes, unsigned, the shorter first where one
// begins the other: the same order as std::string's, also where names
// agree in their first 8 bytes (which decide most comparisons) or are
// shorter than that.
TEST(NameListTest, SortsByBytes) {
  std::vector<std::string> names = {
      "a",
      "ab",
      "abcdefgh",
      "abcdefg",
      "abcdefghi",
      "abcdefgha",
      "abcdefgh-b",
      "abcdefgh.b",
      "abcdefgh/",
      "B",
      "b",
      "\xC3\xA9t\xC3\xA9",
      "\x7F",
      "\x80",
      "\xFF",
      "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
      "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01",
      "0",
      "00000000",
      "000000000",
      "0000000",
      "Button.tsx",
      "Button.test.tsx",
      "Button.stories.tsx",
      "index.ts",
      "index.test.ts",
      "index",
      "a b",
      "a\tb",
  };
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(names.begin(), names.end(), random);
    NameList list;
    for (const std::string& name : names) list.add(name, EntryKind::kOther);
    list.sort();
    std::vector<std::string> got;
    for (const NameList::Entry& entry : list.entries) got.emplace_back(list.name(entry));
    std::vector<std::string> want = names;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, got);
  }
}

// Large lists are first put in order by the bytes of the names' first 8,
// one byte after another, then compared: names drawn from a few bytes
// (the lowest and highest too) make runs that agree in one, several or all
// of those 8 bytes, or end within them, at every size about the point where
// the sort changes its way.
TEST(NameListTest, SortsLargeListsByBytes) {
  const std::string bytes = {'a', 'b', '.', '\x01', '\x7f', '\x80', '\xff'};
  std::mt19937 random(11);
  for (std::size_t size : {64u, 65u, 66u, 200u, 5000u}) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    while (names.size() < size) {
      // A shared stem of 0 to 12 bytes, then 0 to 4 drawn ones.
      std::string name(random() % 13, 'a');
      for (std::size_t n = random() % 5; n > 0; --n) name.push_back(bytes[random() % bytes.size()]);
      if (NameList::isDots(name.data(), name.size())) continue;
      if (seen.insert(name).second) names.push_back(name);
    }
    NameList list;
    for (const std::string& name : names) list.add(name, EntryKind::kOther);
    list.sort();
    std::vector<std::string> got;
    for (const NameList::Entry& entry : list.entries) got.emplace_back(list.name(entry));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, got) << size << " names";
  }
}

}  // namespace
}  // namespace quorvel
