#include "config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "index.h"
#include "os.h"
#include "rule.h"
#include "rule_regex.h"
#include "test_util.h"
#include "yaml_tree.h"

namespace quorvel {
namespace {

Node null() { return Node(); }

// Callers use the Index after `config` is gone, so it must not depend on that object staying
// alive.
Result<Index> buildIndex(const Node& lsNode) {
  Config config;
  config.Ls = lsNode.map;
  return config.getIndex(*config.getLs());
}

// Identifies rules by their messages, since a regex rule's message includes its pattern; order and
// repeats are kept.
std::vector<std::string> names(const RuleList& list) {
  std::vector<std::string> out;
  for (Rule* rule : list) out.push_back(rule->GetErrorMessage());
  return out;
}

TEST(ConfigTest, RuleListsResolveThroughTheRegistry) {
  struct Case {
    const char* list;
    std::vector<std::string> want;
  };
  // Items are split at "|" and trimmed, including the Unicode spaces U+00A0 and U+3000. The first
  // colon ends the name and the rest is kept as it stands: "regex:a:b" has the pattern "a:b", and
  // "regex: x" keeps its space. Text after "lowercase:" has no effect.
  const Case kCases[] = {
      {"kebabcase", {"kebabcase"}},
      {"camelCase | regex:^[a-z]+$", {"camelcase", "regex (^[a-z]+$)"}},
      {"lowercase|kebabcase", {"lowercase", "kebabcase"}},
      {" \t lowercase |\u00a0kebab-case\u3000", {"lowercase", "kebabcase"}},
      {"regex:a:b", {"regex (a:b)"}},
      {"regex: x", {"regex ( x)"}},
      {"lowercase:anything", {"lowercase"}},
      {"lowercase | lowercase", {"lowercase", "lowercase"}},
      {"PascalCase|snake_case|point.case", {"pascalcase", "snakecase", "pointcase"}},
  };
  for (const Case& c : kCases) {
    Result<Index> index = buildIndex(mapNode({{".js", textNode(c.list)}}));
    ASSERT_TRUE(index.ok()) << c.list << ": " << index.status().message();
    const RuleMap& root = *index.value().find(".");
    EXPECT_EQ(c.want, names(root.at(".js"))) << c.list;
  }
}

TEST(ConfigTest, RuleListErrors) {
  struct Case {
    const char* list;
    const char* want;
  };
  // An empty item is looked up as a rule with an empty name, hence the two spaces in its message.
  // The name before a colon is not trimmed, so "regex : x" looks for "regex" with a trailing
  // space. One bad item fails the whole list.
  const Case kCases[] = {
      {"", "rule  not exists"},
      {"lowercase |", "rule  not exists"},
      {"Lowercase", "rule Lowercase not exists"},
      {"snake-case", "rule snake-case not exists"},
      {"regex : x", "rule regex  not exists"},
      {"regex", "rule regex failed with regex pattern not exists"},
      {"lowercase | regex:", "rule regex failed with regex pattern is empty"},
  };
  for (const Case& c : kCases) {
    Result<Index> index = buildIndex(mapNode({{".js", textNode(c.list)}}));
    ASSERT_FALSE(index.ok()) << c.list;
    EXPECT_EQ(c.want, index.status().message()) << c.list;
  }
}

TEST(ConfigTest, SharedAndCopiedInstances) {
  Result<Index> index =
      buildIndex(mapNode({{".js", textNode("lowercase | regex:a | camelCase | regex:a")},
                          {".ts", textNode("camelcase")}}));
  ASSERT_TRUE(index.ok());
  const RuleMap& root = *index.value().find(".");
  const RuleList& js = root.at(".js");
  ASSERT_EQ(4u, js.size());
  EXPECT_EQ(findRule("lowercase"), js[0]);
  EXPECT_EQ(findRule("camelcase"), js[2]);
  EXPECT_EQ(js[2], root.at(".ts")[0]);
  // Every regex item has an instance of its own, never the registry's.
  EXPECT_NE(js[1], js[3]);
  EXPECT_NE(findRule("regex"), js[1]);
  // The registry's own regex rule must still have no pattern: setting one there would leak it into
  // every later lookup.
  EXPECT_EQ("", static_cast<RuleRegex*>(findRule("regex"))->getRegexPattern());
}

// A mapping below a name makes a directory, even when it is empty or holds only subdirectories, as
// "only" does; a null makes none, so "gone" and "nothing" are absent from the keys.
TEST(ConfigTest, WalkIndexBuildsDirectoryKeys) {
  Result<Index> index = buildIndex(mapNode({
      {".dir", textNode("kebabcase")},
      {"src", mapNode({{"lib", mapNode({{".js", textNode("camelcase")}})},
                       {"empty", mapNode({})},
                       {"gone", null()}})},
      {p("src/lib"), mapNode({{".js", textNode("lowercase")}})},
      {"only", mapNode({{"sub", mapNode({{".js", textNode("lowercase")}})}})},
      {"nothing", null()},
  }));
  ASSERT_TRUE(index.ok()) << index.status().message();
  const Index& dirs = index.value();
  std::vector<std::string> keys = dirs.keys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ((std::vector<std::string>{".", p("./only"), p("./only/sub"), p("./src"),
                                      p("./src/empty"), p("./src/lib")}),
            keys);
  // Two ways of naming one directory fill one list, in visiting order.
  EXPECT_EQ((std::vector<std::string>{"camelcase", "lowercase"}),
            names(dirs.find(p("./src/lib"))->at(".js")));
  EXPECT_TRUE(dirs.find(p("./src/empty"))->empty());
  EXPECT_TRUE(dirs.find(p("./only"))->empty());
}

TEST(ConfigTest, EmptyConfigurationHasOnlyTheRoot) {
  Config config;
  Result<Index> index = config.getIndex(*config.getLs());
  ASSERT_TRUE(index.ok());
  ASSERT_EQ(1u, index.value().size());
  EXPECT_TRUE(index.value().find(".")->empty());
}

TEST(ConfigTest, ValuesOfTheWrongKind) {
  // The text alone would pass for a rule name; it is the kind that must be rejected.
  Node number;
  number.kind = NodeKind::kInt;
  number.text = "12";
  Node list;
  list.kind = NodeKind::kList;
  list.list = std::make_shared<NodeList>();
  Result<Index> index = buildIndex(mapNode({{"src", mapNode({{".js", number}})}}));
  ASSERT_FALSE(index.ok());
  EXPECT_EQ("rule list of .js in " + p("./src") + " is not a text", index.status().message());
  index = buildIndex(mapNode({{".ts", list}}));
  ASSERT_FALSE(index.ok());
  EXPECT_EQ("rule list of .ts in . is not a text", index.status().message());
}

TEST(ConfigTest, AliasExpansionIsBounded) {
  // Ten levels that each name the level below ten times: 10^10 keys.
  Node level = mapNode({{".js", textNode("lowercase")}});
  for (int i = 0; i < 10; ++i) {
    auto entries = std::make_shared<ls>();
    for (int j = 0; j < 10; ++j) entries->push_back({textNode("d" + std::to_string(j)), level});
    // Assigned only after the entries have copied `level`, so that they hold the level below; set
    // earlier, the mapping would contain itself. The copies share their mappings, so the tree
    // stores just 101 entries while a full walk would meet 10^10 leaves.
    level.map = entries;
  }
  Result<Index> index = buildIndex(level);
  ASSERT_FALSE(index.ok());
  EXPECT_EQ("ls is too large: its aliases repeat more than 100000 entries",
            index.status().message());
}

}  // namespace
}  // namespace quorvel
