#include "yaml_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "test_util.h"

namespace quorvel {
namespace {

// The value of the top-level key "ls" of `document`, which must have one
// such key; a null node when the document has none.
Node lsOf(const YamlDocument& document) {
  const Node& root = document.root();
  if (root.kind != NodeKind::kMap) return Node();
  for (const MapEntry& entry : *root.map) {
    if (entry.key.kind == NodeKind::kText && entry.key.text == "ls") return entry.value;
  }
  return Node();
}

// Reads `text`, which must succeed, and shows the mapping under "ls".
std::string showLs(const std::string& text) {
  YamlDocument document;
  Status s = readYaml(text, &document);
  EXPECT_TRUE(s.ok()) << text << ": " << s.message();
  const Node ls = lsOf(document);
  return ls.kind == NodeKind::kNull ? "null" : showNode(ls);
}

// Reads `text`, which must succeed, and returns the mapping under "ls".
std::shared_ptr<const ls> readLs(const std::string& text) {
  YamlDocument document;
  Status s = readYaml(text, &document);
  EXPECT_TRUE(s.ok()) << text << ": " << s.message();
  return lsOf(document).map;
}

// Reads `text`, which must succeed, and returns the value of the key "k"
// of its "ls" mapping.
Node valueOfK(const std::string& text) {
  const std::shared_ptr<const ls> map = readLs(text);
  if (map == nullptr) return Node();
  for (const MapEntry& entry : *map) {
    if (entry.key.kind == NodeKind::kText && entry.key.text == "k") return entry.value;
  }
  ADD_FAILURE() << text << ": no key k";
  return Node();
}

std::string readError(const std::string& text) {
  YamlDocument document;
  Status s = readYaml(text, &document);
  return s.ok() ? "(no error)" : s.message();
}

// The expected value of a scalar, printed the same way for every kind.
struct Want {
  NodeKind kind;
  std::string value;  // Value for bool, int, uint, float; text for kText.
};

std::string valueString(const Node& node) {
  switch (node.kind) {
    case NodeKind::kNull:
      return "null";
    case NodeKind::kBool:
      return node.boolean ? "true" : "false";
    case NodeKind::kInt:
      return std::to_string(node.integer);
    case NodeKind::kUint:
      return std::to_string(node.uinteger);
    case NodeKind::kFloat:
      if (std::isnan(node.number)) return "nan";
      if (std::isinf(node.number)) return node.number > 0 ? "inf" : "-inf";
      return std::to_string(node.number);
    case NodeKind::kText:
      return node.text;
    default:
      return showNode(node);
  }
}

TEST(YamlTest, PlainScalarsResolveByYaml11Types) {
  struct Case {
    const char* plain;
    Want want;
  };
  const Case kCases[] = {
      {"", {NodeKind::kNull, "null"}},
      {"~", {NodeKind::kNull, "null"}},
      {"null", {NodeKind::kNull, "null"}},
      {"Null", {NodeKind::kNull, "null"}},
      {"NULL", {NodeKind::kNull, "null"}},
      {"nULL", {NodeKind::kText, "nULL"}},
      {"y", {NodeKind::kBool, "true"}},
      {"Yes", {NodeKind::kBool, "true"}},
      {"TRUE", {NodeKind::kBool, "true"}},
      {"on", {NodeKind::kBool, "true"}},
      {"N", {NodeKind::kBool, "false"}},
      {"no", {NodeKind::kBool, "false"}},
      {"False", {NodeKind::kBool, "false"}},
      {"OFF", {NodeKind::kBool, "false"}},
      {"yEs", {NodeKind::kText, "yEs"}},
      {".nan", {NodeKind::kFloat, "nan"}},
      {".NaN", {NodeKind::kFloat, "nan"}},
      {".inf", {NodeKind::kFloat, "inf"}},
      {"+.INF", {NodeKind::kFloat, "inf"}},
      {"-.Inf", {NodeKind::kFloat, "-inf"}},
      {".iNf", {NodeKind::kText, ".iNf"}},
      {".5", {NodeKind::kFloat, "0.500000"}},
      {".25e1", {NodeKind::kFloat, "2.500000"}},
      {".", {NodeKind::kText, "."}},
      {".5_0", {NodeKind::kText, ".5_0"}},  // No '_' removal after a leading point.
      {".js", {NodeKind::kText, ".js"}},
      {"0", {NodeKind::kInt, "0"}},
      {"-0", {NodeKind::kInt, "0"}},
      {"2021", {NodeKind::kInt, "2021"}},
      {"+12", {NodeKind::kInt, "12"}},
      {"-17", {NodeKind::kInt, "-17"}},
      {"1_000", {NodeKind::kInt, "1000"}},
      {"0x1F", {NodeKind::kInt, "31"}},
      {"0X_1f", {NodeKind::kInt, "31"}},
      {"-0x10", {NodeKind::kInt, "-16"}},
      {"0o17", {NodeKind::kInt, "15"}},
      {"007", {NodeKind::kInt, "7"}},
      {"0777", {NodeKind::kInt, "511"}},
      {"0b1010", {NodeKind::kInt, "10"}},
      {"0B1_1", {NodeKind::kInt, "3"}},
      {"9223372036854775807", {NodeKind::kInt, "9223372036854775807"}},
      {"-9223372036854775808", {NodeKind::kInt, "-9223372036854775808"}},
      {"9223372036854775808", {NodeKind::kUint, "9223372036854775808"}},
      {"18446744073709551615", {NodeKind::kUint, "18446744073709551615"}},
      {"0xFFFFFFFFFFFFFFFF", {NodeKind::kUint, "18446744073709551615"}},
      // Beyond 64 bits, or not an integer: a float when it reads as one.
      {"18446744073709551616", {NodeKind::kFloat, "18446744073709551616.000000"}},
      {"-9223372036854775809", {NodeKind::kFloat, "-9223372036854775808.000000"}},
      {"09", {NodeKind::kFloat, "9.000000"}},  // Not octal, but a float.
      {"1.5", {NodeKind::kFloat, "1.500000"}},
      {"1.", {NodeKind::kFloat, "1.000000"}},
      {"-.5", {NodeKind::kFloat, "-0.500000"}},
      {"1e3", {NodeKind::kFloat, "1000.000000"}},
      {"+1_0.2_5E-1", {NodeKind::kFloat, "1.025000"}},
      {"1e400", {NodeKind::kFloat, "inf"}},
      {"0x", {NodeKind::kText, "0x"}},
      {"0xG", {NodeKind::kText, "0xG"}},
      {"0b12", {NodeKind::kText, "0b12"}},
      {"0o8", {NodeKind::kText, "0o8"}},
      {"+", {NodeKind::kText, "+"}},
      {"-_", {NodeKind::kText, "-_"}},
      {"_1", {NodeKind::kText, "_1"}},
      {"1e", {NodeKind::kText, "1e"}},
      {"1.2.3", {NodeKind::kText, "1.2.3"}},
      {"12:30:00", {NodeKind::kText, "12:30:00"}},  // No base-60 numbers.
      {"2001-12-14", {NodeKind::kText, "2001-12-14"}},
      {"<<", {NodeKind::kText, "<<"}},
      {"lowercase | regex:^[a-z]+$", {NodeKind::kText, "lowercase | regex:^[a-z]+$"}},
  };
  for (const Case& c : kCases) {
    const Node node = valueOfK(std::string("ls:\n  k: ") + c.plain + "\n");
    EXPECT_EQ(c.want.kind, node.kind) << c.plain;
    EXPECT_EQ(c.want.value, valueString(node)) << c.plain;
    EXPECT_EQ(c.plain, node.text) << c.plain;
  }
}

TEST(YamlTest, QuotedBlockAndTaggedScalars) {
  struct Case {
    const char* value;
    Want want;
  };
  const Case kCases[] = {
      {"'2021'", {NodeKind::kText, "2021"}},
      {"\"yes\"", {NodeKind::kText, "yes"}},
      {"''", {NodeKind::kText, ""}},
      {"\"~\"", {NodeKind::kText, "~"}},
      {"\"a\\tb\"", {NodeKind::kText, "a\tb"}},
      {"|\n    12\n", {NodeKind::kText, "12\n"}},
      {">-\n    true\n    false\n", {NodeKind::kText, "true false"}},
      {"!!str 12", {NodeKind::kText, "12"}},
      {"! 12", {NodeKind::kText, "12"}},
      {"!!int \"0x10\"", {NodeKind::kInt, "16"}},
      {"!<tag:yaml.org,2002:int> 7", {NodeKind::kInt, "7"}},
      {"!!float 1", {NodeKind::kFloat, "1.000000"}},
      {"!!float '1_000.5'", {NodeKind::kFloat, "1000.500000"}},
      {"!!bool 'off'", {NodeKind::kBool, "false"}},
      {"!!null ''", {NodeKind::kNull, "null"}},
      {"!!binary aGVsbG8=", {NodeKind::kText, "hello"}},
      {"!!timestamp 2001-12-14 21:59:43.10 -5", {NodeKind::kText, "2001-12-14 21:59:43.10 -5"}},
      {"!local 12", {NodeKind::kText, "12"}},
  };
  for (const Case& c : kCases) {
    const Node node = valueOfK(std::string("ls:\n  k: ") + c.value + "\n");
    EXPECT_EQ(c.want.kind, node.kind) << c.value;
    EXPECT_EQ(c.want.value, valueString(node)) << c.value;
  }
}

TEST(YamlTest, NonTextKeysKeepTheirText) {
  struct Case {
    const char* key;
    NodeKind kind;
  };
  const Case kCases[] = {
      {"2021", NodeKind::kInt},  {"007", NodeKind::kInt},     {".5", NodeKind::kFloat},
      {".1", NodeKind::kFloat},  {".inf", NodeKind::kFloat},  {".nan", NodeKind::kFloat},
      {"yes", NodeKind::kBool},  {"off", NodeKind::kBool},    {"~", NodeKind::kNull},
      {"null", NodeKind::kNull}, {"'2021'", NodeKind::kText},
  };
  for (const Case& c : kCases) {
    const std::shared_ptr<const ls> map = readLs(std::string("ls:\n  ") + c.key + ": lowercase\n");
    ASSERT_NE(nullptr, map) << c.key;
    ASSERT_EQ(1u, map->size()) << c.key;
    const Node& key = map->front().key;
    EXPECT_EQ(c.kind, key.kind) << c.key;
    EXPECT_EQ(std::string(c.key) == "'2021'" ? "2021" : c.key, key.text);
  }
}

TEST(YamlTest, RepeatedKeyReplacesEntryAtItsFirstPlace) {
  struct Case {
    const char* yaml;
    const char* want;
  };
  const Case kCases[] = {
      {"ls: {a: 1, b: 2, a: 3}", "{a=3, b=2}"},
      // The later value replaces the earlier one whole: mappings don't merge.
      {"ls: {d: {.js: x, .ts: y}, d: {.md: z}}", "{d={.md=z}}"},
      // Equal values of one kind are equal keys, whatever their spelling;
      // the later entry's key replaces the earlier one too.
      {"ls: {1: a, 0x1: b, 1.0: c}", "{0x1=b, 1.0=c}"},
      {"ls: {~: a, null: b, '~': c}", "{null=b, ~=c}"},
      {"ls: {.nan: a, .NaN: b, yes: c, on: d}", "{.NaN=b, on=d}"},
      {"ls: {0.0: a, -0.0: b}", "{-0.0=b}"},
      {"ls: {'1': a, 1: b}", "{1=a, 1=b}"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, showLs(c.yaml)) << c.yaml;
}

// Every key written twice in one mapping below the top is recorded with
// both places; a key that replaces a merged entry, or that a merge
// replaces, is no repeat, nor is a key repeated at the top.
TEST(YamlTest, RepeatedKeysAreRecorded) {
  struct Case {
    const char* yaml;
    const char* want;  // Each repeat: "key first-line:column later-line:column".
  };
  const Case kCases[] = {
      {"ls: {a: 1, b: 2}", ""},
      {"ls:\n  a: 1\n  b: 2\n  a: 3\n", "a 2:3 4:3;"},
      {"ls:\n  a: 1\n  a: 2\n  a: 3\n", "a 2:3 3:3;a 3:3 4:3;"},
      {"ls:\n  1: x\n  0x1: y\n", "0x1 2:3 3:3;"},
      {"ls:\n  src:\n    .js: x\n    .js: y\n  src: {}\n", ".js 3:5 4:5;src 2:3 5:3;"},
      {"b: &b {x: 1}\nls: {x: 0, <<: *b, x: 2}", "x 2:6 2:20;"},
      {"b: &b {x: 1}\nls: {<<: *b, x: 2}", ""},
      {"a: &a {x: 1}\nb: &b {x: 2}\nls: {<<: [*a, *b], x: 3}", ""},
      {"ls: {}\nls: {}\nignore: []\nignore: []\n", ""},
      // A mapping reached through aliases is recorded once.
      {"a: &a {x: 1, x: 2}\nls: {p: *a, q: *a}", "x 1:8 1:14;"},
  };
  for (const Case& c : kCases) {
    YamlDocument document;
    ASSERT_TRUE(readYaml(c.yaml, &document).ok()) << c.yaml;
    std::string got;
    for (const RepeatedKey& repeat : document.repeatedKeys()) {
      EXPECT_NE(nullptr, repeat.map) << c.yaml;
      got += repeat.later.text + " " + std::to_string(repeat.first.line) + ":" +
             std::to_string(repeat.first.column) + " " + std::to_string(repeat.later.line) + ":" +
             std::to_string(repeat.later.column) + ";";
    }
    EXPECT_EQ(c.want, got) << c.yaml;
  }
}

TEST(YamlTest, RepeatedKeysInLargeMappings) {
  // Past a few entries keys are found through a hash index; replacement
  // must behave the same there.
  std::string yaml = "ls:\n";
  for (int i = 0; i < 5000; ++i) yaml += "  d" + std::to_string(i) + ": a\n";
  for (int i = 0; i < 5000; i += 2) yaml += "  d" + std::to_string(i) + ": b\n";
  for (int i = 0; i < 100; ++i) yaml += "  " + std::to_string(i) + ": c\n";
  for (int i = 0; i < 100; ++i) yaml += "  '" + std::to_string(i) + "': t\n";
  yaml += "  99: last\n";
  const std::shared_ptr<const ls> map = readLs(yaml);
  ASSERT_NE(nullptr, map);
  ASSERT_EQ(5200u, map->size());
  for (int i = 0; i < 5000; ++i) {
    const MapEntry& entry = (*map)[i];
    EXPECT_EQ("d" + std::to_string(i), entry.key.text);
    EXPECT_EQ(i % 2 == 0 ? "b" : "a", entry.value.text) << i;
  }
  EXPECT_EQ(NodeKind::kInt, (*map)[5099].key.kind);
  EXPECT_EQ("last", (*map)[5099].value.text);
  EXPECT_EQ(NodeKind::kText, (*map)[5199].key.kind);
  EXPECT_EQ("t", (*map)[5199].value.text);
}

TEST(YamlTest, MergeKeys) {
  struct Case {
    const char* yaml;
    const char* want;
  };
  const Case kCases[] = {
      {"b: &b {x: 1, y: 2}\nls: {<<: *b}", "{x=1, y=2}"},
      // Merged entries replace entries before the merge key; entries after
      // it replace merged ones.
      {"b: &b {x: 1, y: 2}\nls: {x: 0, <<: *b, y: 3}", "{x=1, y=3}"},
      {"b: &b {x: 1}\nls: {a: 0, <<: *b, z: 2}", "{a=0, x=1, z=2}"},
      // Within a list, the earlier mapping wins.
      {"a: &a {x: 1}\nb: &b {x: 2, y: 2}\nls: {<<: [*a, *b]}", "{x=1, y=2}"},
      {"a: &a {x: 1}\nb: &b {x: 2, y: 2}\nls: {<<: [*b, *a]}", "{x=2, y=2}"},
      {"ls: {<<: [{x: 1}, {y: 2}], x: 3}", "{x=3, y=2}"},
      // A quoted "<<" or one tagged !!str is an ordinary key.
      {"ls: {'<<': {x: 1}}", "{<<={x=1}}"},
      {"ls: {!!str <<: {x: 1}}", "{<<={x=1}}"},
      {"ls: {!!merge <<: {x: 1}}", "{x=1}"},
      // Merges into nested mappings, and a merge source that itself merges.
      {"b: &b {.js: lowercase}\nc: &c {<<: *b, .ts: camelcase}\nls: {src: {<<: *c}}",
       "{src={.js=lowercase, .ts=camelcase}}"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, showLs(c.yaml)) << c.yaml;
}

// The top mapping keeps its repeated keys and merge keys as written;
// forEachTopEntry spells the merges out where they stand, the earlier of
// several mappings last, so that it wins.
TEST(YamlTest, TopEntriesInTheOrderTheyApply) {
  struct Case {
    const char* yaml;
    const char* want;
  };
  const Case kCases[] = {
      {"a: 1\nb: 2\na: 3\n", "a=1 b=2 a=3"},
      {"a: 1\n<<: {a: 2, b: 2}\na: 4\n", "a=1 a=2 b=2 a=4"},
      {"a: 1\n<<: [{a: 2, b: 2}, {b: 3, c: 3}]\n", "a=1 b=3 c=3 a=2 b=2"},
      {"m: &m {x: 1}\n<<: *m\n<<: [*m]\n", "m={x=1} x=1 x=1"},
      {"- a\n", ""},
      {"", ""},
  };
  for (const Case& c : kCases) {
    YamlDocument document;
    ASSERT_TRUE(readYaml(c.yaml, &document).ok()) << c.yaml;
    std::string seen;
    ASSERT_TRUE(document
                    .forEachTopEntry([&](const MapEntry& entry) {
                      seen += (seen.empty() ? "" : " ") + showNode(entry.key) + "=" +
                              showNode(entry.value);
                      return Status();
                    })
                    .ok());
    EXPECT_EQ(c.want, seen) << c.yaml;
  }
  // The first failure of the visit ends it.
  YamlDocument document;
  ASSERT_TRUE(readYaml("a: 1\nb: 2\n", &document).ok());
  int visits = 0;
  EXPECT_EQ("stop", document
                        .forEachTopEntry([&](const MapEntry&) {
                          ++visits;
                          return Status::failure("stop");
                        })
                        .message());
  EXPECT_EQ(1, visits);
}

TEST(YamlTest, FailureLeavesDocumentUnchanged) {
  YamlDocument document;
  ASSERT_TRUE(readYaml("ls: {a: b}\n", &document).ok());
  const std::shared_ptr<const ls> before = lsOf(document).map;
  EXPECT_FALSE(readYaml("ls: {c: d}\nx: *undefined\n", &document).ok());
  EXPECT_EQ(before, lsOf(document).map);
}

TEST(YamlTest, AliasesShareTheirNode) {
  const std::shared_ptr<const ls> map = readLs(
      "ls:\n"
      "  a: &rules {.js: lowercase}\n"
      "  b: *rules\n"
      "  c: &name kebabcase\n"
      "  d: {.ts: *name}\n");
  ASSERT_NE(nullptr, map);
  const ls& entries = *map;
  ASSERT_EQ(4u, entries.size());
  EXPECT_EQ(entries[0].value.map, entries[1].value.map);  // Shared, not copied.
  EXPECT_EQ(3, entries[1].value.line);                    // The alias's line.
  EXPECT_EQ("{.ts=kebabcase}", showNode(entries[3].value));
}

// Every node knows the line and column (in characters, from 1) of its
// first character (its anchor's, where it has one): scalars plain or
// quoted, collections block or flow, and aliases where they stand.
TEST(YamlTest, NodesKnowTheirLineAndColumn) {
  const std::shared_ptr<const ls> map = readLs(
      "ls:\n"
      "  \"k\u00e9y\": {x: 'y'}\n"
      "  \u00e9: &a\n"
      "    - z\n"
      "  b:   *a\n");
  ASSERT_NE(nullptr, map);
  const ls& entries = *map;
  ASSERT_EQ(3u, entries.size());
  const std::vector<std::pair<const Node*, std::pair<int, int>>> places = {
      {&entries[0].key, {2, 3}},
      {&entries[0].value, {2, 10}},  // "é" is one character.
      {&(*entries[0].value.map)[0].value, {2, 14}},
      {&entries[1].key, {3, 3}},
      {&entries[1].value, {3, 6}},  // A node starts at its anchor.
      {&(*entries[1].value.list)[0], {4, 7}},
      {&entries[2].value, {5, 8}},
  };
  for (const auto& [node, place] : places) {
    EXPECT_EQ(place, std::make_pair(node->line, node->column)) << showNode(*node);
  }
}

TEST(YamlTest, AliasBombStaysSmall) {
  // Nine levels of nine aliases each name 9^9 leaves, but every level is
  // one shared list.
  std::string yaml = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  std::string previous = "a";
  for (char level = 'b'; level <= 'j'; ++level) {
    yaml += std::string(1, level) + ": &" + level + " [";
    for (int i = 0; i < 9; ++i) yaml += (i > 0 ? ", *" : "*") + previous;
    yaml += "]\n";
    previous = std::string(1, level);
  }
  yaml += "ls: {x: *j}\n";
  const std::shared_ptr<const ls> map = readLs(yaml);
  ASSERT_NE(nullptr, map);
  const Node& j = map->front().value;
  ASSERT_EQ(NodeKind::kList, j.kind);
  EXPECT_EQ((*j.list)[0].list, (*j.list)[8].list);
}

TEST(YamlTest, ExpansionThroughMergesAndScalarAliasesIsBounded) {
  // A 1 MB text copied by a million aliases, and a mapping of a thousand
  // entries merged into a hundred thousand mappings.
  std::string text = "a: &a \"" + std::string(1 << 20, 'x') + "\"\nls: [";
  for (int i = 0; i < 1000000; ++i) text += i > 0 ? ",*a" : "*a";
  text += "]\n";
  EXPECT_EQ("yaml: line 2: document too large after expanding aliases and merges", readError(text));

  std::string merges = "a: &a {";
  for (int i = 0; i < 1000; ++i) merges += "k" + std::to_string(i) + ": v, ";
  merges += "}\nls:\n";
  for (int i = 0; i < 100000; ++i) merges += "  d" + std::to_string(i) + ": {<<: *a}\n";
  const std::string message = readError(merges);
  EXPECT_EQ(0u, message.find("yaml: line ")) << message;
  EXPECT_NE(std::string::npos,
            message.find(": document too large after expanding aliases and merges"));
}

TEST(YamlTest, OnlyTheFirstDocumentIsRead) {
  const char* kCases[] = {
      "ls: {a: x}\n---\nls: {b: y}\n",
      "ls: {a: x}\n---\n- [unclosed\n",
      "ls: {a: x}\n--- \"bad \\q escape\"\n",
      "ls: {a: x}\n---\nls: *undefined\n",
      "ls: {a: x}\n...\n%BAD directive\n",
      // Bytes that are not UTF-8 in a later document.
      "ls: {a: x}\n---\nls: \xff\xfe\n",
      "ls: {a: x}\n--- \xc3\n",
      "ls: {a: x}\n...\n\x01\n",
  };
  for (const char* yaml : kCases) EXPECT_EQ("{a=x}", showLs(yaml)) << yaml;
}

TEST(YamlTest, Encodings) {
  struct Case {
    std::string bytes;
    const char* name;
  };
  // "ls: {a: é}\n" in each encoding.
  const std::string utf16le("\xff\xfel\0s\0:\0 \0{\0a\0:\0 \0\xe9\0}\0\n\0", 24);
  const std::string utf16be("\xfe\xff\0l\0s\0:\0 \0{\0a\0:\0 \0\xe9\0}\0\n", 24);
  const Case kCases[] = {
      {"ls: {a: \xc3\xa9}\n", "UTF-8"},
      {"\xef\xbb\xbfls: {a: \xc3\xa9}\n", "UTF-8 with byte-order mark"},
      {utf16le, "UTF-16LE"},
      {utf16be, "UTF-16BE"},
  };
  for (const Case& c : kCases) EXPECT_EQ("{a=\xc3\xa9}", showLs(c.bytes)) << c.name;
  // UTF-16 without a byte-order mark is read as UTF-8, whose NUL bytes are
  // control characters.
  EXPECT_EQ("yaml: line 1: control characters are not allowed", readError(utf16le.substr(2)));
  EXPECT_EQ("yaml: line 2: incomplete UTF-16 character", readError(utf16le + "x"));
}

TEST(YamlTest, ReaderErrors) {
  struct Case {
    std::string yaml;
    const char* want;
  };
  const Case kCases[] = {
      {"a: 1\nb: [1, 2\nc: 3\n", "yaml: line 3: did not find expected ',' or ']'"},
      {"a: b: c\n", "yaml: line 1: mapping values are not allowed in this context"},
      {"ls:\n\t- x\n", "yaml: line 2: found character that cannot start any token"},
      {"ls: {a: \"\\q\"}\n", "yaml: line 1: found unknown escape character"},
      {"ls: {a: 1}\n- b\n", "yaml: line 2: did not find expected key"},
      {"ls: [\n", "yaml: line 2: did not find expected node content"},
      {"ls: 'open\n", "yaml: line 2: found unexpected end of stream"},
      {"%YAML 2.0\n---\nls:\n", "yaml: line 1: found incompatible YAML document"},
      {"ls: {a: b}\n\xff\n", "yaml: line 2: invalid leading UTF-8 octet"},
      {"ls:\r\n  a: b\r\n  \xc3\n", "yaml: line 3: invalid trailing UTF-8 octet"},
      {"ls:\r  a: \xe2\x82", "yaml: line 2: incomplete UTF-8 octet sequence"},
      {std::string("ls: {a: \0}\n", 11), "yaml: line 1: control characters are not allowed"},
      {"ls: {a: x}\n---\xff\n", "yaml: line 2: invalid leading UTF-8 octet"},
      {"ls: *nothing\n", "yaml: line 1: undefined alias *nothing"},
      {"ls: &a {x: *a}\n", "yaml: line 1: alias *a refers to a node that contains it"},
      {"ls: &a [[*a]]\n", "yaml: line 1: alias *a refers to a node that contains it"},
      {"ls:\n  <<: lowercase\n",
       "yaml: line 2: merge key value is neither a mapping nor a list of mappings"},
      {"ls:\n  <<:\n", "yaml: line 2: merge key value is neither a mapping nor a list of mappings"},
      {"ls:\n  <<: [{a: 1},\n    [b]]\n",
       "yaml: line 3: merge key value is neither a mapping nor a list of mappings"},
      {"<<: 3\n", "yaml: line 1: merge key value is neither a mapping nor a list of mappings"},
      {"ls: {k: !!int 1.5}\n", "yaml: line 1: cannot decode !!float `1.5` as a !!int"},
      {"ls: {k: !!bool 'a long text'}\n",
       "yaml: line 1: cannot decode !!str `a long ...` as a !!bool"},
      {"ls: {k: !!null 0}\n", "yaml: line 1: cannot decode !!int `0` as a !!null"},
      {"ls: {k: !!binary '@'}\n", "yaml: line 1: cannot decode !!str `@` as a !!binary"},
      {"ls: {k: !!timestamp 2021-02-29}\n",
       "yaml: line 1: cannot decode !!str `2021-02-29` as a !!timestamp"},
      {"ls: {k: !!map x}\n", "yaml: line 1: cannot decode !!str `x` as a !!map"},
      {"ls: !!seq {a: b}\n", "yaml: line 1: cannot decode !!map as a !!seq"},
      {"ls: !!str [a]\n", "yaml: line 1: cannot decode !!seq as a !!str"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, readError(c.yaml)) << c.yaml;
}

TEST(YamlTest, DeepNestingIsRefused) {
  const std::string depthError =
      "yaml: line 1: nesting deeper than " + std::to_string(kMaxYamlDepth) + " levels";
  const int kDeep = 10000;
  std::string lists = "ls: " + std::string(kDeep, '[') + std::string(kDeep, ']');
  EXPECT_EQ(depthError, readError(lists));
  std::string maps = "ls: ";
  for (int i = 0; i < kDeep; ++i) maps += "{a: ";
  maps += "x" + std::string(kDeep, '}');
  EXPECT_EQ(depthError, readError(maps));
  // Block mappings: the mapping at line N is at depth N, so the first one
  // too deep starts one line below the limit.
  std::string block = "ls:\n";
  for (int i = 0; i < kMaxYamlDepth + 10; ++i) block += std::string(i + 1, ' ') + "k:\n";
  EXPECT_EQ("yaml: line " + std::to_string(kMaxYamlDepth + 1) + ": nesting deeper than " +
                std::to_string(kMaxYamlDepth) + " levels",
            readError(block));

  // The limit counts the levels that aliases add, too.
  const int fits = kMaxYamlDepth - 2;  // Below the document's mapping and "ls".
  const std::string nested = std::string(fits, '[') + std::string(fits, ']');
  EXPECT_EQ("(no error)", readError("a: &a " + nested + "\nls: {k: *a}\n"));
  EXPECT_EQ("yaml: line 2: nesting deeper than " + std::to_string(kMaxYamlDepth) + " levels",
            readError("a: &a " + nested + "\nls: {k: [*a]}\n"));
}

}  // namespace
}  // namespace quorvel
