#include "config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>

#include "os.h"
#include "rule.h"
#include "rule_regex.h"
#include "test_util.h"
#include "yaml_reader.h"

namespace quorvel {
namespace {

Node null() { return Node(); }

Result<Index> buildIndex(const Node& lsNode) {
  Config config;
  config.Ls = lsNode.map;
  return config.getIndex(*config.getLs());
}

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
  EXPECT_EQ("", static_cast<RuleRegex*>(findRule("regex"))->getRegexPattern());
}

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

// decodeConfig takes both fields of the decoded document, and a failed
// decode passes the reader's message on and leaves the record as it was.
TEST(ConfigTest, DecodeConfigTakesTheDocumentOrNothing) {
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

TEST(ConfigTest, ValuesOfTheWrongKind) {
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
    level.map = entries;
  }
  Result<Index> index = buildIndex(level);
  ASSERT_FALSE(index.ok());
  EXPECT_EQ("ls is too large: its aliases repeat more than 100000 entries",
            index.status().message());
}

TEST(ConfigTest, GetConfigFindsTheNearestEntry) {
  Index index;
  for (const char* key : {".", "./src", "./src/lib/a.js"}) {
    index.set(p(key), std::make_shared<RuleMap>());
  }
  struct Case {
    const char* path;
    const char* want;
  };
  const Case kCases[] = {
      {"./src/lib/b.js", "./src"},
      {"./src", "./src"},
      {"./srcx/a.js", "."},
      {"./a.js", "."},
      {"./.", "."},
      {"./src/lib/a.js", "./src/lib/a.js"},
      {"./src/lib", "./src"},
      {"./src/lib/a.js/x", "./src/lib/a.js"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(index.find(p(c.want)), getConfig(index, p(c.path))) << c.path;
  }
  Index empty;
  EXPECT_EQ(nullptr, getConfig(empty, p("./a.js")));
}

// Keys are kept by component, in runs that split when a later key leaves
// them part way. Random nested mappings, whose keys hold separators, empty
// components and "." among others, must give exactly the keys that joining
// their texts gives, and every lookup must find what a search of those
// texts finds: the nearest key by whole components, the empty text last,
// and, one name at a time, the path's own key.
TEST(ConfigTest, KeysByComponentAgreeWithJoinedTexts) {
  const std::vector<std::string> kNames = {"a", "b", "ab", "", ".", "a.js", "*", "a/b", "a/b/c",
                                           "/a", "a/", "b/a"};
  std::mt19937 rng(20261216);
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  for (int round = 0; round < 300; ++round) {
    // A random mapping below "ls", each mapping a rule list of its own.
    std::map<std::string, int> want;  // Joined key -> mappings that name it.
    int tags = 0;
    std::function<Node(const std::string&, int)> make = [&](const std::string& key, int depth) {
      ++want[key];
      std::vector<std::pair<std::string, Node>> entries = {
          {".t", textNode("regex:t" + std::to_string(tags++))}};
      const int count = depth < 3 ? static_cast<int>(rng() % 4) : 0;
      for (int i = 0; i < count; ++i) {
        const std::string name = p(pick(kNames));
        entries.emplace_back(name, make(key + kSeparator + name, depth + 1));
      }
      return mapNode(std::move(entries));
    };
    // The walk root is "."; other roots reach the empty key too.
    const std::string root = round % 3 == 0 ? "." : round % 3 == 1 ? "" : p("/.");
    const Node list = make(root, 0);
    Index index;
    ASSERT_TRUE(Config().walkIndex(index, root, list.map).ok());

    std::vector<std::string> keys = index.keys();
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> wantKeys;
    for (const auto& [key, count] : want) wantKeys.push_back(key);
    ASSERT_EQ(wantKeys, keys) << round;
    for (const auto& [key, count] : want) {
      ASSERT_NE(nullptr, index.find(key)) << key;
      EXPECT_EQ(static_cast<std::size_t>(count), index.find(key)->at(".t").size()) << key;
    }

    for (int query = 0; query < 50; ++query) {
      std::string path = rng() % 4 == 0 ? root : ".";
      const int depth = static_cast<int>(rng() % 5);
      for (int i = 0; i < depth; ++i) path += kSeparator + p(pick(kNames));
      // The texts that getConfig tries: the path, then each run that ends
      // before a separator, the empty text last.
      const RuleMap* nearest = nullptr;
      for (std::size_t end = path.size();;) {
        if (want.count(path.substr(0, end)) != 0) {
          nearest = index.find(path.substr(0, end));
          break;
        }
        if (end == 0) break;
        const std::size_t sep = path.rfind(kSeparator, end - 1);
        end = sep == std::string::npos ? 0 : sep;
      }
      EXPECT_EQ(nearest, getConfig(index, path)) << path;

      // Name by name from the first component, as the walk goes.
      if (path != "." && path.compare(0, 2, p("./")) != 0) continue;
      Index::Place place = index.locate(".");
      std::size_t start = 2;
      while (start <= path.size() && path.size() > 1) {
        const std::size_t sep = std::min(path.find(kSeparator, start), path.size());
        place = index.child(place, std::string_view(path).substr(start, sep - start));
        start = sep + 1;
      }
      EXPECT_EQ(want.count(path) != 0 ? index.find(path) : nullptr, Index::rulesAt(place)) << path;
      EXPECT_EQ(index.locate(path).valid(), place.valid()) << path;
    }
  }
}

TEST(ConfigTest, ShouldIgnore) {
  struct Case {
    std::vector<std::string> entries;
    const char* path;
    bool want;
  };
  const Case kCases[] = {
      {{}, "a", false},
      {{"node_modules"}, "node_modules", true},
      {{"node_modules"}, "node_modules/x/y.js", true},
      {{"node_modules"}, "src/node_modules", false},
      {{"node_modules"}, "node_modulesx", false},
      {{"./node_modules"}, "node_modules/a", true},
      {{"src/legacy"}, "src/legacy/a/b", true},
      {{"src/legacy"}, "src", false},
      {{"src/legacy"}, "src/legacy.old", false},
      {{"src/index.js"}, "src/index.js", true},
      {{"src/index.js"}, "src/index.jsx", false},
      {{"."}, ".", true},
      {{"."}, "a", false},
      {{""}, ".", true},
      {{""}, "a/b", true},
      {{"./"}, "a", true},
      {{"./"}, ".", true},
      {{"node_modules/"}, "node_modules/a", false},
      {{"/node_modules"}, "node_modules", false},
      {{"*.log"}, "a.log", false},
      {{"*.log"}, "*.log", true},
      {{"Node_Modules"}, "node_modules", false},
      {{"a"}, "/a", false},
  };
  for (const Case& c : kCases) {
    Config config;
    for (const std::string& entry : c.entries) config.Ignore.push_back(p(entry));
    EXPECT_EQ(c.want, shouldIgnore(config.getIgnoreIndex(), p(c.path)))
        << (c.entries.empty() ? "" : c.entries[0]) << " / " << c.path;
  }
}

}  // namespace
}  // namespace quorvel
