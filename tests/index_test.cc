#include "index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "config.h"
#include "os.h"
#include "test_util.h"
#include "yaml_tree.h"

namespace quorvel {
namespace {

TEST(IndexTest, GetConfigFindsTheNearestEntry) {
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
TEST(IndexTest, KeysByComponentAgreeWithJoinedTexts) {
  const std::vector<std::string> kNames = {"a", "b",   "ab",    "",   ".",  "a.js",
                                           "*", "a/b", "a/b/c", "/a", "a/", "b/a"};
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

      // Name by name from the first component, as the walk goes; the walk's
      // rule map of each directory on the way is getConfig's.
      if (path != "." && path.compare(0, 2, p("./")) != 0) continue;
      Index::Place place = index.locate(".");
      DirRules dir = DirRules::at(index, ".");
      EXPECT_EQ(getConfig(index, "."), dir.rules);
      std::size_t start = 2;
      while (start <= path.size() && path.size() > 1) {
        const std::size_t sep = std::min(path.find(kSeparator, start), path.size());
        const std::string_view name = std::string_view(path).substr(start, sep - start);
        place = index.child(place, name);
        Index::Place entryPlace;
        const RuleMap* own = dir.ownRules(index, name, &entryPlace);
        dir = DirRules{own != nullptr ? own : dir.rules, entryPlace};
        const std::string prefix = path.substr(0, sep);
        EXPECT_EQ(getConfig(index, prefix), dir.rules) << prefix;
        EXPECT_EQ(want.count(prefix) != 0 ? index.find(prefix) : nullptr, own) << prefix;
        start = sep + 1;
      }
      EXPECT_EQ(want.count(path) != 0 ? index.find(path) : nullptr, Index::rulesAt(place)) << path;
      EXPECT_EQ(index.locate(path).valid(), place.valid()) << path;
    }
  }
}

}  // namespace
}  // namespace quorvel
