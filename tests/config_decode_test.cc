#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "test_util.h"
#include "yaml_tree.h"

namespace quorvel {
namespace {

// An absent Ls gives "null", which keeps it apart from a mapping that is present but empty.
std::string showLs(const Config& config) {
  if (config.Ls == nullptr) return "null";
  Node root;
  root.kind = NodeKind::kMap;
  root.map = config.Ls;
  return showNode(root);
}

// Gives "(no error)" for a text that decodes, so a case that wrongly succeeds shows up as a plain
// mismatch with the wanted message.
std::string decodeError(const std::string& text) {
  Config config;
  Status s = decodeConfig(text, config);
  return s.ok() ? "(no error)" : s.message();
}

TEST(ConfigDecodeTest, IgnoreItemsAreTheirText) {
  Config document;
  ASSERT_TRUE(decodeConfig("ignore:\n"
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
                           document)
                  .ok());
  const std::vector<std::string> want = {"node_modules", "2021", "yes", ".inf", "0x10", "", "", "",
                                         "a b",          "hello"};
  EXPECT_EQ(want, document.Ignore);
  EXPECT_EQ(nullptr, document.Ls);

  // The later list replaces the earlier; a null empties it.
  Config twice;
  ASSERT_TRUE(decodeConfig("ignore: [a, b]\nignore: [c]\n", twice).ok());
  EXPECT_EQ(std::vector<std::string>{"c"}, twice.Ignore);
  Config cleared;
  ASSERT_TRUE(decodeConfig("ignore: [a, b]\nignore:\n", cleared).ok());
  EXPECT_TRUE(cleared.Ignore.empty());
}

// Keys match by exact case, so LS and Ignore count as unknown. Values of unknown keys are not
// checked: the [a] key under "other" would be an error inside "ls".
TEST(ConfigDecodeTest, OtherTopLevelKeysAreIgnored) {
  Config document;
  ASSERT_TRUE(decodeConfig("LS: {a: b}\nIgnore: [x]\nother: {[a]: 1}\n1: 2\n"
                           "ls: {a: lowercase}\n",
                           document)
                  .ok());
  EXPECT_EQ("{a=lowercase}", showLs(document));
  EXPECT_TRUE(document.Ignore.empty());
}

TEST(ConfigDecodeTest, EmptyAndNullDocumentsGiveEmptyFields) {
  const char* kCases[] = {
      "",
      "\n\n",
      "# only a comment\n\n# another\n",
      "---\n",
      "--- ~\n",
      "~\n",
      "null\n",
      "{}\n",
      "ls:\nignore:\n",
      "ls: ~\nignore: null\n",
      "--- # c\n...\n",
  };
  for (const char* yaml : kCases) {
    Config document;
    Status s = decodeConfig(yaml, document);
    ASSERT_TRUE(s.ok()) << yaml << ": " << s.message();
    EXPECT_EQ(nullptr, document.Ls) << yaml;
    EXPECT_TRUE(document.Ignore.empty()) << yaml;
  }
  Config empty;
  ASSERT_TRUE(decodeConfig("ls: {}\n", empty).ok());
  ASSERT_NE(nullptr, empty.Ls);
  EXPECT_TRUE(empty.Ls->empty());
}

TEST(ConfigDecodeTest, UnmarshalErrorsAreCollectedInFileOrder) {
  struct Case {
    const char* yaml;
    const char* want;
  };
  const Case kCases[] = {
      {"ls: lowercase\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `lowercase` into ls"},
      {"ls: a somewhat long text\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `a somew...` into ls"},
      {"ls: [a]\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into ls"},
      {"ignore: node_modules\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `node_mo...` into []string"},
      {"ignore: {a: b}\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!map into []string"},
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
      {"x: &x [a]\n\nls: *x\n",
       "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!seq into ls"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, decodeError(c.yaml)) << c.yaml;
}

// A list or mapping used as a key below "ls" fails the decode at any depth, also when reached
// through a list, an alias or a merge. The message shows the key in flow style, without a line
// number.
TEST(ConfigDecodeTest, InvalidMapKeys) {
  struct Case {
    const char* yaml;
    const char* want;
  };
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
  // Gives 600 bytes in all: two brackets, 4 for the first item and 6 for each of the other 99.
  // That is well over the 120 at which the message cuts, yet under the 1024 characters YAML allows
  // for a key written without "?".
  for (int i = 0; i < 100; ++i) key += i > 0 ? ", item" : "item";
  key += "]";
  const std::string message = decodeError("ls:\n  " + key + ": x\n");
  EXPECT_EQ("yaml: invalid map key: " + key.substr(0, 120) + "...", message);

  // Collection keys replaced by a later entry, or outside "ls", are fine.
  Config document;
  // The z written beside the merge key wins over the merged z, and the [k] below the merged one
  // goes with it. Without that z the merge would fail.
  EXPECT_TRUE(decodeConfig("o: &o {z: {[k]: 1}}\nls: {x: {<<: *o, z: 2}}\n", document).ok());
}

TEST(ConfigDecodeTest, FailureLeavesDocumentUnchanged) {
  Config document;
  ASSERT_TRUE(decodeConfig("ls: {a: b}\nignore: [x]\n", document).ok());
  // Kept to compare identity: the Config must still hold the very same mapping, not an equal one.
  // The second text has a valid "ls" before the faulty "ignore", so storing fields while decoding
  // would fail here.
  const std::shared_ptr<const ls> before = document.Ls;
  EXPECT_FALSE(decodeConfig("ls: {c: d}\nignore: 3\n", document).ok());
  EXPECT_EQ(before, document.Ls);
  EXPECT_EQ(std::vector<std::string>{"x"}, document.Ignore);
}

TEST(ConfigDecodeTest, RepeatedAndMergedTopLevelLsAddToTheFirst) {
  struct Case {
    const char* yaml;
    const char* want;
  };
  // A repeated key keeps its first place and takes the later value; a null in between discards
  // what came before. In the last case the merged mappings apply from last to first: n gives {a=2,
  // b=2}, then m sets a to 1, giving {a=1, b=2}.
  const Case kCases[] = {
      // The top-level "ls" given twice: entries of the later one are added.
      {"ls: {a: 1, b: 2}\nls: {b: 3, c: 4}", "{a=1, b=3, c=4}"},
      {"ls: {a: 1}\nls: {b: 2}\nls: {a: 3}", "{a=3, b=2}"},
      {"ls: {a: 1}\nls:\nls: {b: 2}", "{b=2}"},
      {"ls: {a: 1}\nls: ~", "null"},
      {"x: &m {a: 1}\nls: *m\nls: {b: 2}", "{a=1, b=2}"},
      // At the top level a merged "ls" adds to one written before it.
      {"m: &m {ls: {a: 1}}\nls: {b: 2}\n<<: *m", "{b=2, a=1}"},
      {"m: &m {ls: {a: 1}}\nn: &n {ls: {a: 2, b: 2}}\n<<: [*m, *n]", "{a=1, b=2}"},
  };
  for (const Case& c : kCases) {
    Config config;
    Status s = decodeConfig(c.yaml, config);
    ASSERT_TRUE(s.ok()) << c.yaml << ": " << s.message();
    EXPECT_EQ(c.want, showLs(config)) << c.yaml;
  }
}

// decodeConfig takes both fields of the decoded document, and a failed
// decode passes the reader's message on and leaves the record as it was.
TEST(ConfigDecodeTest, DecodeConfigTakesTheDocumentOrNothing) {
  Config config;
  ASSERT_TRUE(decodeConfig("ls: {.js: lowercase}\nignore: [x, y]\n", config).ok());
  ASSERT_NE(nullptr, config.Ls);
  ASSERT_EQ(1u, config.Ls->size());
  EXPECT_EQ(".js", config.Ls->at(0).key.text);
  EXPECT_EQ("lowercase", config.Ls->at(0).value.text);
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), config.Ignore);

  const std::shared_ptr<const ls> before = config.Ls;
  const Status s = decodeConfig("ls: {c: d}\nignore: 3\n", config);
  EXPECT_EQ("yaml: unmarshal errors:\n  line 2: cannot unmarshal !!int `3` into []string",
            s.message());
  EXPECT_EQ(before, config.Ls);
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), config.Ignore);

  // A document without the keys empties both fields.
  ASSERT_TRUE(decodeConfig("other: 1\n", config).ok());
  EXPECT_EQ(nullptr, config.Ls);
  EXPECT_TRUE(config.Ignore.empty());
}

TEST(ConfigDecodeTest, MalformedInputNeverCrashes) {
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
  // The bound is inclusive, so the cuts run from the empty text to the whole document. Results are
  // discarded: what counts is that each call returns.
  for (std::size_t i = 0; i <= yaml.size(); ++i) {
    Config document;
    (void)decodeConfig(yaml.substr(0, i), document);
  }
  // Byte 0xff occurs in no valid UTF-8 and 0xc3 needs a continuation byte after it; the others are
  // a NUL, a tab and characters with a meaning in YAML syntax.
  const char kBytes[] = {'\0', '\xff', '\xc3', '[', '{', ':', '&', '*', '!', '\'', '"', '\t', '-'};
  for (std::size_t i = 0; i < yaml.size(); ++i) {
    for (char byte : kBytes) {
      std::string changed = yaml;
      changed[i] = byte;
      Config document;
      (void)decodeConfig(changed, document);
    }
  }
}

}  // namespace
}  // namespace quorvel
