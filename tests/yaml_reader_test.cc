/*
 * Checks with GoogleTest that decodeDocument turns YAML text into a ConfigDocument, or into an
 * exact error message. Most tests run a table of inputs, decode each into a fresh document and
 * turn the outcome into a string, so that one comparison covers it. valueOfK picks out a single
 * scalar, showLs renders the whole Ls mapping, and decodeError yields the message. show prints the
 * text a node carries, while valueString prints the decoded value, so the two answer different
 * questions about the same node. The tests share no state and can run in any order.
 */
#include "yaml_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// A compact rendering of a decoded tree, for comparing whole mappings:
// scalars as their text, mappings as {k=v, ...}, lists as [a, b].
std::string show(const Node& node) {
  // Recurses into shared nodes each time it meets them, so the output grows with the expanded
  // tree, not with the nodes in memory. Kinds aren't shown either: the integer 1 and the text "1"
  // both print as 1.
  switch (node.kind) {
    case NodeKind::kMap: {
      std::string out = "{";
      for (const MapEntry& entry : *node.map) {
        // An entry adds at least its "=", so a size above 1 means that one was written after the
        // opening brace and a separator is due.
        if (out.size() > 1) out += ", ";
        out += show(entry.key) + "=" + show(entry.value);
      }
      return out + "}";
    }
    case NodeKind::kList: {
      std::string out = "[";
      for (const Node& item : *node.list) {
        if (out.size() > 1) out += ", ";
        out += show(item);
      }
      return out + "]";
    }
    default:
      return node.text;
  }
}

// Tells an absent mapping ("null") from an empty one ("{}"). The root node exists only to hand the
// mapping to show, which takes a Node.
std::string showLs(const ConfigDocument& document) {
  if (document.Ls == nullptr) return "null";
  Node root;
  root.kind = NodeKind::kMap;
  root.map = document.Ls;
  return show(root);
}

// Decodes `text`, which must succeed, and returns the value of the key
// "k" of its "ls" mapping.
Node valueOfK(const std::string& text) {
  ConfigDocument document;
  Status s = decodeDocument(text, &document);
  // EXPECT is used because GoogleTest's ASSERT macros return without a value and so compile only
  // in functions returning void. The return below does the stopping.
  EXPECT_TRUE(s.ok()) << text << ": " << s.message();
  if (!s.ok() || document.Ls == nullptr) return Node();
  for (const MapEntry& entry : *document.Ls) {
    // The kind is compared as well as the text, since keys of other kinds carry text too.
    if (entry.key.kind == NodeKind::kText && entry.key.text == "k") return entry.value;
  }
  ADD_FAILURE() << text << ": no key k";
  return Node();
}

// An unexpected success yields "(no error)", which differs from the messages in the tables and so
// shows up as an ordinary mismatch.
std::string decodeError(const std::string& text) {
  ConfigDocument document;
  Status s = decodeDocument(text, &document);
  return s.ok() ? "(no error)" : s.message();
}

// The expected value of a scalar, printed the same way for every kind.
struct Want {
  NodeKind kind;
  std::string value;  // Value for bool, int, uint, float; text for kText.
};

// Reads the member that belongs to the node's kind, so 0x1F gives "31" where node.text still holds
// "0x1F". Collections fall through to show.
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
      // NaN is unequal even to itself, so floats are compared as strings. Infinities are named
      // here so that their printed form doesn't depend on the library.
      if (std::isnan(node.number)) return "nan";
      if (std::isinf(node.number)) return node.number > 0 ? "inf" : "-inf";
      // std::to_string prints six decimals: 2.5 becomes "2.500000", and the wants in the tables
      // must be written that way. Differences beyond the sixth decimal go unnoticed.
      return std::to_string(node.number);
    case NodeKind::kText:
      return node.text;
    default:
      return show(node);
  }
}

TEST(YamlTest, PlainScalarsResolveByYaml11Types) {
  struct Case {
    const char* plain;
    Want want;
  };
  // The rows group by what the text starts with, and near misses stand beside the matches. A
  // leading 0 means octal, so 0777 is 7*64 + 7*8 + 7 = 511, while 09 has no octal reading and ends
  // up as 9.0. In +1_0.2_5E-1 the underscores are dropped first, leaving 10.25E-1 = 1.025. One
  // past the smallest 64-bit integer becomes a double, which rounds it back to
  // -9223372036854775808.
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
    // The empty row produces a key with nothing after it, which is how a missing value is tested.
    const Node node = valueOfK(std::string("ls:\n  k: ") + c.plain + "\n");
    EXPECT_EQ(c.want.kind, node.kind) << c.plain;
    EXPECT_EQ(c.want.value, valueString(node)) << c.plain;
    // The source spelling must survive whatever kind was chosen, because ignore items and keys are
    // later used by their text.
    EXPECT_EQ(c.plain, node.text) << c.plain;
  }
}

TEST(YamlTest, QuotedBlockAndTaggedScalars) {
  struct Case {
    const char* value;
    Want want;
  };
  // Quotes and block style make a value text even where the plain form would be a number, bool or
  // null. An explicit tag overrides that: !!int "0x10" is 16 despite the quotes, and a lone "!"
  // keeps 12 as text. An unknown tag such as !local also leaves text.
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
    // Block rows already end in a line break, so this adds a blank line after them. "|" keeps just
    // one final break, hence "12\n", and ">-" keeps none while folding its inner break into a
    // space. node.text isn't checked against the row here, as quotes and tags aren't part of it.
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
      {"2021", NodeKind::kInt},   {"007", NodeKind::kInt},    {".5", NodeKind::kFloat},
      {".1", NodeKind::kFloat},   {".inf", NodeKind::kFloat}, {".nan", NodeKind::kFloat},
      {"yes", NodeKind::kBool},   {"off", NodeKind::kBool},   {"~", NodeKind::kNull},
      {"null", NodeKind::kNull},  {"'2021'", NodeKind::kText},
  };
  for (const Case& c : kCases) {
    ConfigDocument document;
    ASSERT_TRUE(decodeDocument(std::string("ls:\n  ") + c.key + ": lowercase\n", &document).ok());
    // This must hold before front() is called below, which is undefined on an empty list.
    ASSERT_EQ(1u, document.Ls->size()) << c.key;
    const Node& key = document.Ls->front().key;
    EXPECT_EQ(c.kind, key.kind) << c.key;
    // Only the quoted row differs from its source, since its quotes are syntax; the others must
    // come back as written, such as 007 and not 7.
    EXPECT_EQ(std::string(c.key) == "'2021'" ? "2021" : c.key, key.text);
  }
}

TEST(YamlTest, RepeatedKeyReplacesEntryAtItsFirstPlace) {
  struct Case {
    const char* yaml;
    const char* want;
  };
  // Two keys match when both kind and value match. In {1: a, 0x1: b, 1.0: c} the first two are the
  // integer 1, so b takes over the first place along with the spelling 0x1, while 1.0 is a float
  // and stays apart. NaN matches NaN here, and -0.0 matches 0.0. For a repeated top-level "ls", a
  // null in between drops what was gathered so far, so the next mapping starts afresh.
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
      // The top-level "ls" given twice: entries of the later one are added.
      {"ls: {a: 1, b: 2}\nls: {b: 3, c: 4}", "{a=1, b=3, c=4}"},
      {"ls: {a: 1}\nls: {b: 2}\nls: {a: 3}", "{a=3, b=2}"},
      {"ls: {a: 1}\nls:\nls: {b: 2}", "{b=2}"},
      {"ls: {a: 1}\nls: ~", "null"},
      {"x: &m {a: 1}\nls: *m\nls: {b: 2}", "{a=1, b=2}"},
  };
  for (const Case& c : kCases) {
    ConfigDocument document;
    Status s = decodeDocument(c.yaml, &document);
    // A failed ASSERT leaves the whole test, so the rows after it aren't run.
    ASSERT_TRUE(s.ok()) << c.yaml << ": " << s.message();
    EXPECT_EQ(c.want, showLs(document)) << c.yaml;
  }
}

TEST(YamlTest, RepeatedKeysInLargeMappings) {
  // Past a few entries keys are found through a hash index; replacement
  // must behave the same there.
  std::string yaml = "ls:\n";
  for (int i = 0; i < 5000; ++i) yaml += "  d" + std::to_string(i) + ": a\n";
  // Rewrites the even keys, which must stay where the first loop put them.
  for (int i = 0; i < 5000; i += 2) yaml += "  d" + std::to_string(i) + ": b\n";
  for (int i = 0; i < 100; ++i) yaml += "  " + std::to_string(i) + ": c\n";
  // The same digits as the loop above but quoted, so these are 100 further text keys and replace
  // none of the integers.
  for (int i = 0; i < 100; ++i) yaml += "  '" + std::to_string(i) + "': t\n";
  // Replaces the integer 99 and must leave the text '99' alone.
  yaml += "  99: last\n";
  ConfigDocument document;
  ASSERT_TRUE(decodeDocument(yaml, &document).ok());
  // 5000 d-keys, 100 integers and 100 texts; the 2500 rewritten keys and the final 99 add nothing.
  ASSERT_EQ(5200u, document.Ls->size());
  for (int i = 0; i < 5000; ++i) {
    const MapEntry& entry = (*document.Ls)[i];
    EXPECT_EQ("d" + std::to_string(i), entry.key.text);
    EXPECT_EQ(i % 2 == 0 ? "b" : "a", entry.value.text) << i;
  }
  // Integer keys fill places 5000 to 5099 and text keys 5100 to 5199, so 99 sits at 5099 and '99'
  // at 5199.
  EXPECT_EQ(NodeKind::kInt, (*document.Ls)[5099].key.kind);
  EXPECT_EQ("last", (*document.Ls)[5099].value.text);
  EXPECT_EQ(NodeKind::kText, (*document.Ls)[5199].key.kind);
  EXPECT_EQ("t", (*document.Ls)[5199].value.text);
}

TEST(YamlTest, MergeKeys) {
  struct Case {
    const char* yaml;
    const char* want;
  };
  // Order within the mapping decides who wins, while the place of an entry is set by its first
  // appearance. With b = {x: 1, y: 2}, {x: 0, <<: *b, y: 3} starts with x=0, the merge sets x=1
  // and adds y=2, and the last entry sets y=3. Inside a merge list the rule turns round: [*a, *b]
  // keeps x from a and takes from b only what a lacks.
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
      // At the top level a merged "ls" adds to one written before it.
      {"m: &m {ls: {a: 1}}\nls: {b: 2}\n<<: *m", "{b=2, a=1}"},
      {"m: &m {ls: {a: 1}}\nn: &n {ls: {a: 2, b: 2}}\n<<: [*m, *n]", "{a=1, b=2}"},
  };
  for (const Case& c : kCases) {
    ConfigDocument document;
    Status s = decodeDocument(c.yaml, &document);
    ASSERT_TRUE(s.ok()) << c.yaml << ": " << s.message();
    EXPECT_EQ(c.want, showLs(document)) << c.yaml;
  }
}

TEST(YamlTest, AliasesShareTheirNode) {
  ConfigDocument document;
  ASSERT_TRUE(decodeDocument("ls:\n"
                             "  a: &rules {.js: lowercase}\n"
                             "  b: *rules\n"
                             "  c: &name kebabcase\n"
                             "  d: {.ts: *name}\n",
                             &document)
                  .ok());
  // A reference into the mapping that document holds, so it is valid only while document keeps
  // that mapping.
  const ls& entries = *document.Ls;
  ASSERT_EQ(4u, entries.size());
  // Compares the pointers, not the contents, so an equal copy would fail.
  EXPECT_EQ(entries[0].value.map, entries[1].value.map);  // Shared, not copied.
  EXPECT_EQ(3, entries[1].value.line);                      // The alias's line.
  EXPECT_EQ("{.ts=kebabcase}", show(entries[3].value));
}

TEST(YamlTest, AliasBombStaysSmall) {
  // Nine levels of nine aliases each name 9^9 leaves, but every level is
  // one shared list.
  std::string yaml = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  std::string previous = "a";
  // Each round defines a list of nine aliases to the list before it, and previous carries that
  // list's anchor name into the next round.
  for (char level = 'b'; level <= 'j'; ++level) {
    yaml += std::string(1, level) + ": &" + level + " [";
    for (int i = 0; i < 9; ++i) yaml += (i > 0 ? ", *" : "*") + previous;
    yaml += "]\n";
    previous = std::string(1, level);
  }
  yaml += "ls: {x: *j}\n";
  ConfigDocument document;
  ASSERT_TRUE(decodeDocument(yaml, &document).ok());
  // Checked by pointer and kind alone: passing this node to show would walk the fully expanded
  // tree.
  const Node& j = document.Ls->front().value;
  ASSERT_EQ(NodeKind::kList, j.kind);
  // The first and last items of j must both be the one list anchored as i.
  EXPECT_EQ((*j.list)[0].list, (*j.list)[8].list);
}

TEST(YamlTest, ExpansionThroughMergesAndScalarAliasesIsBounded) {
  // A 1 MB text copied by a million aliases, and a mapping of a thousand
  // entries merged into a hundred thousand mappings.
  std::string text = "a: &a \"" + std::string(1 << 20, 'x') + "\"\nls: [";
  for (int i = 0; i < 1000000; ++i) text += i > 0 ? ",*a" : "*a";
  text += "]\n";
  EXPECT_EQ("yaml: line 2: document too large after expanding aliases and merges",
            decodeError(text));

  std::string merges = "a: &a {";
  for (int i = 0; i < 1000; ++i) merges += "k" + std::to_string(i) + ": v, ";
  merges += "}\nls:\n";
  // A thousand entries times 100000 mappings would make 10^8 merged entries.
  for (int i = 0; i < 100000; ++i) merges += "  d" + std::to_string(i) + ": {<<: *a}\n";
  const std::string message = decodeError(merges);
  // The line on which the limit is reached depends on how the size is counted, so only the start
  // and the rest of the message are checked.
  EXPECT_EQ(0u, message.find("yaml: line ")) << message;
  EXPECT_NE(std::string::npos,
            message.find(": document too large after expanding aliases and merges"));
}

TEST(YamlTest, IgnoreItemsAreTheirText) {
  ConfigDocument document;
  ASSERT_TRUE(decodeDocument("ignore:\n"
                             "  - node_modules\n"
                             "  - 2021\n"
                             "  - yes\n"
                             "  - .inf\n"
                             "  - 0x10\n"
                             "  -\n"
                             "  - ~\n"
                             "  - ''\n"
                             "  - \"a b\"\n"
                             "  - !!binary aGVsbG8=\n",
                             &document)
                  .ok());
  // Items come out by spelling, so 0x10 isn't turned into 16. The missing item, ~ and '' each give
  // an empty string and keep their place in the list. !!binary is the exception to spelling: its
  // decoded bytes are used.
  const std::vector<std::string> want = {"node_modules", "2021", "yes", ".inf", "0x10",
                                         "",             "",     "",    "a b",  "hello"};
  EXPECT_EQ(want, document.Ignore);
  EXPECT_EQ(nullptr, document.Ls);

  // The later list replaces the earlier; a null empties it.
  ConfigDocument twice;
  // Unlike "ls", whose repeated mappings add up, a second "ignore" list discards the first.
  ASSERT_TRUE(decodeDocument("ignore: [a, b]\nignore: [c]\n", &twice).ok());
  EXPECT_EQ(std::vector<std::string>{"c"}, twice.Ignore);
  ConfigDocument cleared;
  ASSERT_TRUE(decodeDocument("ignore: [a, b]\nignore:\n", &cleared).ok());
  EXPECT_TRUE(cleared.Ignore.empty());
}

TEST(YamlTest, OtherTopLevelKeysAreIgnored) {
  ConfigDocument document;
  // Key names are matched by exact case, so LS and Ignore count as unknown. The list used as a key
  // under "other" is accepted, since that value isn't decoded into a field.
  ASSERT_TRUE(decodeDocument("LS: {a: b}\nIgnore: [x]\nother: {[a]: 1}\n1: 2\n"
                             "ls: {a: lowercase}\n",
                             &document)
                  .ok());
  EXPECT_EQ("{a=lowercase}", showLs(document));
  EXPECT_TRUE(document.Ignore.empty());
}

TEST(YamlTest, EmptyAndNullDocumentsGiveEmptyFields) {
  const char* kCases[] = {
      "", "\n\n", "# only a comment\n\n# another\n", "---\n", "--- ~\n", "~\n", "null\n",
      "{}\n", "ls:\nignore:\n", "ls: ~\nignore: null\n", "--- # c\n...\n",
  };
  for (const char* yaml : kCases) {
    ConfigDocument document;
    Status s = decodeDocument(yaml, &document);
    ASSERT_TRUE(s.ok()) << yaml << ": " << s.message();
    EXPECT_EQ(nullptr, document.Ls) << yaml;
    EXPECT_TRUE(document.Ignore.empty()) << yaml;
  }
  ConfigDocument empty;
  ASSERT_TRUE(decodeDocument("ls: {}\n", &empty).ok());
  // An explicit {} gives a mapping without entries, which callers can tell from the null pointer
  // that a missing or null "ls" leaves.
  ASSERT_NE(nullptr, empty.Ls);
  EXPECT_TRUE(empty.Ls->empty());
}

TEST(YamlTest, OnlyTheFirstDocumentIsRead) {
  // Each remainder would be an error if it were read: bad syntax, a bad escape, an undefined
  // alias, a bad directive or bad bytes. Decoding therefore has to stop at the end of the first
  // document, and the check for valid bytes must not run ahead over the whole input.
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
  for (const char* yaml : kCases) {
    ConfigDocument document;
    Status s = decodeDocument(yaml, &document);
    ASSERT_TRUE(s.ok()) << yaml << ": " << s.message();
    EXPECT_EQ("{a=x}", showLs(document)) << yaml;
  }
}

TEST(YamlTest, Encodings) {
  struct Case {
    std::string bytes;
    const char* name;
  };
  // "ls: {a: é}\n" in each encoding.
  const std::string utf16le("\xff\xfel\0s\0:\0 \0{\0a\0:\0 \0\xe9\0}\0\n\0", 24);
  // The length is given because the text holds NUL bytes, at which a plain C string would end. It
  // is 2 bytes of byte-order mark plus 11 characters of 2 bytes each, 24 in all.
  const std::string utf16be("\xfe\xff\0l\0s\0:\0 \0{\0a\0:\0 \0\xe9\0}\0\n", 24);
  const Case kCases[] = {
      {"ls: {a: \xc3\xa9}\n", "UTF-8"},
      {"\xef\xbb\xbfls: {a: \xc3\xa9}\n", "UTF-8 with byte-order mark"},
      {utf16le, "UTF-16LE"},
      {utf16be, "UTF-16BE"},
  };
  for (const Case& c : kCases) {
    ConfigDocument document;
    Status s = decodeDocument(c.bytes, &document);
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.message();
    // Whatever the input encoding, the decoded text is UTF-8, so é is the two bytes c3 a9.
    EXPECT_EQ("{a=\xc3\xa9}", showLs(document)) << c.name;
  }
  // UTF-16 without a byte-order mark is read as UTF-8, whose NUL bytes are
  // control characters.
  EXPECT_EQ("yaml: line 1: control characters are not allowed",
            decodeError(utf16le.substr(2)));
  EXPECT_EQ("yaml: line 2: incomplete UTF-16 character", decodeError(utf16le + "x"));
}

TEST(YamlTest, UnmarshalErrorsAreCollectedInFileOrder) {
  struct Case {
    const char* yaml;
    const char* want;
  };
  // Scalar text in a message is kept whole up to ten characters; longer text is cut to seven plus
  // "...". So 2021-07-14 appears in full while node_modules becomes node_mo.... The tag names what
  // the source resolves to: an unquoted date is reported as !!timestamp, a quoted one as !!str.
  const Case kCases[] = {
      {"ls: lowercase\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `lowercase` into ls"},
      {"ls: a somewhat long text\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `a somew...` into ls"},
      {"ls: [a]\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into ls"},
      {"ignore: node_modules\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `node_mo...` into []string"},
      {"ignore: {a: b}\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!map into []string"},
      {"ignore:\n  - a\n  - [b]\n  - {c: d}\n",
       "yaml: unmarshal errors:\n"
       "  line 3: cannot unmarshal !!seq into string\n"
       "  line 4: cannot unmarshal !!map into string"},
      {"[ls]: x\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string"},
      {"- ls\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into Config"},
      {"lowercase\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `lowercase` into Config"},
      {"--- 12\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `12` into Config"},
      {"ls: yes\nignore: 1.5\n",
       "yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!bool `yes` into ls\n"
       "  line 2: cannot unmarshal !!float `1.5` into []string"},
      {"ls: 2021-07-14\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!timestamp `2021-07-14` into ls"},
      {"ls: '2021-07-14'\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `2021-07-14` into ls"},
      {"ls: !!binary aGVsbG8=\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!binary `hello` into ls"},
      {"ls: !custom [a]\nignore: !list x\n",
       "yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !custom into ls\n"
       "  line 2: cannot unmarshal !list `x` into []string"},
      // Decoding goes on after each: both "ignore" values are reported.
      {"ignore: {a: b}\nls: {a: lowercase}\nignore: 3\n",
       "yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!map into []string\n"
       "  line 3: cannot unmarshal !!int `3` into []string"},
      // An alias is reported at its own line.
      {"x: &x [a]\n\nls: *x\n", "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!seq into ls"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, decodeError(c.yaml)) << c.yaml;
}

TEST(YamlTest, InvalidMapKeys) {
  struct Case {
    const char* yaml;
    const char* want;
  };
  // A list or mapping can't be a key anywhere below "ls", even inside a list or when reached
  // through an alias or a merge. The message rewrites the key in flow form, with '' shown as "",
  // and has no line number.
  const Case kCases[] = {
      {"ls:\n  [a, b]: x\n", "yaml: invalid map key: [a, b]"},
      {"ls:\n  ? {a: 1, b: [~, '']}\n  : x\n", "yaml: invalid map key: {a: 1, b: [~, \"\"]}"},
      {"ls:\n  src: {.js: x, [k]: y}\n", "yaml: invalid map key: [k]"},
      {"ls:\n  src: [1, {[k]: y}]\n", "yaml: invalid map key: [k]"},
      {"o: &o {[k]: 1}\nls: {x: *o}\n", "yaml: invalid map key: [k]"},
      {"o: &o {[k]: 1}\nls: {x: {<<: *o}}\n", "yaml: invalid map key: [k]"},
      {"ls: {a: x}\nls: {[k]: 1}\n", "yaml: invalid map key: [k]"},
      // The invalid key stops decoding: earlier unmarshal errors are dropped.
      {"ignore: 3\nls: {[k]: 1}\n", "yaml: invalid map key: [k]"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, decodeError(c.yaml)) << c.yaml;

  // A long key is cut.
  std::string key = "[";
  // Builds a key of 600 characters, well past the 120 that the message keeps.
  for (int i = 0; i < 100; ++i) key += i > 0 ? ", item" : "item";
  key += "]";
  const std::string message = decodeError("ls:\n  " + key + ": x\n");
  EXPECT_EQ("yaml: invalid map key: " + key.substr(0, 120) + "...", message);

  // Collection keys replaced by a later entry, or outside "ls", are fine.
  ConfigDocument document;
  // The merge brings in z with the bad key [k] inside, and z: 2 then replaces it. Keys are thus
  // judged on what remains after merging, not as entries are read.
  EXPECT_TRUE(decodeDocument("o: &o {z: {[k]: 1}}\nls: {x: {<<: *o, z: 2}}\n", &document).ok());
}

TEST(YamlTest, ReaderErrors) {
  struct Case {
    // A std::string, not a char pointer, because one row contains a NUL byte and is built with its
    // length of 11.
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
      {"ls: {k: !!bool 'a long text'}\n", "yaml: line 1: cannot decode !!str `a long ...` as a !!bool"},
      {"ls: {k: !!null 0}\n", "yaml: line 1: cannot decode !!int `0` as a !!null"},
      {"ls: {k: !!binary '@'}\n", "yaml: line 1: cannot decode !!str `@` as a !!binary"},
      {"ls: {k: !!timestamp 2021-02-29}\n",
       "yaml: line 1: cannot decode !!str `2021-02-29` as a !!timestamp"},
      {"ls: {k: !!map x}\n", "yaml: line 1: cannot decode !!str `x` as a !!map"},
      {"ls: !!seq {a: b}\n", "yaml: line 1: cannot decode !!map as a !!seq"},
      {"ls: !!str [a]\n", "yaml: line 1: cannot decode !!seq as a !!str"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, decodeError(c.yaml)) << c.yaml;
}

TEST(YamlTest, FailureLeavesDocumentUnchanged) {
  ConfigDocument document;
  ASSERT_TRUE(decodeDocument("ls: {a: b}\nignore: [x]\n", &document).ok());
  // Holding the pointer keeps the old mapping alive, so a new one can't turn up at the same
  // address and make the comparison below pass by chance.
  const std::shared_ptr<const ls> before = document.Ls;
  // "ls" is good and comes before the bad "ignore", so a decoder that stored fields as it went
  // would already have replaced Ls.
  EXPECT_FALSE(decodeDocument("ls: {c: d}\nignore: 3\n", &document).ok());
  EXPECT_EQ(before, document.Ls);
  EXPECT_EQ(std::vector<std::string>{"x"}, document.Ignore);
}

TEST(YamlTest, DeepNestingIsRefused) {
  const std::string depthError = "yaml: line 1: nesting deeper than " +
                                 std::to_string(kMaxYamlDepth) + " levels";
  // Must stay above kMaxYamlDepth, or the two inputs below would no longer be refused.
  const int kDeep = 10000;
  std::string lists = "ls: " + std::string(kDeep, '[') + std::string(kDeep, ']');
  EXPECT_EQ(depthError, decodeError(lists));
  std::string maps = "ls: ";
  for (int i = 0; i < kDeep; ++i) maps += "{a: ";
  maps += "x" + std::string(kDeep, '}');
  EXPECT_EQ(depthError, decodeError(maps));
  // Block mappings: the mapping at line N is at depth N, so the first one
  // too deep starts one line below the limit.
  std::string block = "ls:\n";
  // Pass i writes line i + 2, indented one space more than the line before, which opens one more
  // mapping. The ten extra passes carry the nesting past the limit.
  for (int i = 0; i < kMaxYamlDepth + 10; ++i) block += std::string(i + 1, ' ') + "k:\n";
  EXPECT_EQ("yaml: line " + std::to_string(kMaxYamlDepth + 1) + ": nesting deeper than " +
                std::to_string(kMaxYamlDepth) + " levels",
            decodeError(block));

  // The limit counts the levels that aliases add, too.
  const int fits = kMaxYamlDepth - 2;  // Below the document's mapping and "ls".
  const std::string nested = std::string(fits, '[') + std::string(fits, ']');
  ConfigDocument document;
  // The document's mapping and the "ls" mapping take two levels and the aliased lists the other
  // kMaxYamlDepth - 2, so this lands exactly on the limit. At its anchor the list is one level
  // shallower.
  EXPECT_TRUE(decodeDocument("a: &a " + nested + "\nls: {k: *a}\n", &document).ok());
  EXPECT_EQ("yaml: line 2: nesting deeper than " + std::to_string(kMaxYamlDepth) + " levels",
            decodeError("a: &a " + nested + "\nls: {k: [*a]}\n"));
}

TEST(YamlTest, MalformedInputNeverCrashes) {
  // Every prefix of a document that uses most features, and the same with
  // one byte changed at each place: each decodes or fails cleanly.
  const std::string yaml =
      "%YAML 1.1\n"
      "--- # config\n"
      "base: &base {.js: 'lowercase | kebabcase', .dir: \"lowercase\"}\n"
      "ls:\n"
      "  <<: [*base, {.md: !!str pointcase}]\n"
      "  src/components: {.tsx: PascalCase, 2021: !!int 0x1F, ? [k] : v}\n"
      "  docs: |\n"
      "    literal text\n"
      "  list: [a, {b: *base}, !!binary aGk=]\n"
      "ignore:\n"
      "  - node_modules\n"
      "  - ~\n"
      "...\n";
  // The bound is inclusive, so the empty input and the complete document are both tried.
  for (std::size_t i = 0; i <= yaml.size(); ++i) {
    ConfigDocument document;
    (void)decodeDocument(yaml.substr(0, i), &document);
  }
  // Covers a NUL, two bytes that break UTF-8, a tab and characters with a meaning in YAML syntax,
  // so that each place is hit by encoding, scanning and parsing trouble alike.
  const char kBytes[] = {'\0', '\xff', '\xc3', '[', '{', ':', '&', '*', '!', '\'', '"', '\t', '-'};
  for (std::size_t i = 0; i < yaml.size(); ++i) {
    for (char byte : kBytes) {
      // Starts again from the original each time, so just one byte differs. The result is ignored:
      // the test fails only if a call crashes or doesn't return.
      std::string changed = yaml;
      changed[i] = byte;
      ConfigDocument document;
      (void)decodeDocument(changed, &document);
    }
  }
}

}  // namespace
}  // namespace quorvel
