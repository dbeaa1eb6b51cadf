// The governed walk hands each entry to the linter's validation and to an
// observer on the same walk; these tests hold what each of them makes of
// an entry to the other, and both to getConfig and findJudging asked
// afresh for every entry of the expanded index, on random trees and
// configurations, with the glob keys matched during the walk and expanded
// before it.
#include "governed_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "error.h"
#include "explain.h"
#include "linter.h"
#include "log.h"
#include "memory_env.h"
#include "os.h"
#include "test_util.h"
#include "yaml_tree.h"

namespace quorvel {
namespace {

// A rule map told by its endings and the messages of their rules: every
// key of the configurations below has rules of its own tag, so two maps
// tell alike only where one key (one pattern) gave both.
std::string told(const RuleMap* rules) {
  if (rules == nullptr) return "-";
  std::vector<std::string> lists;
  for (const auto& [ending, list] : *rules) {
    std::string text = ending + "=";
    appendRuleMessages(text, list);
    lists.push_back(std::move(text));
  }
  std::sort(lists.begin(), lists.end());
  std::string out;
  for (const std::string& list : lists) out += list + ";";
  return out;
}

// One entry as the observer was handed it.
struct View {
  std::string fullPath;
  std::string name;
  bool directory = false;
  const RuleMap* rules = nullptr;
  const RuleMap* replaced = nullptr;
  const RuleList* list = nullptr;  // The judging list, null: not judged.
  std::string ending;
  std::string judgedName;
  bool failed = false;

  // What can be compared between two runs, which have indexes of their own.
  std::string text() const {
    return fullPath + " rules " + told(rules) + " replaced " + told(replaced) + " ending " +
           ending + " name " + judgedName + (failed ? " failed" : "");
  }
};

class Recorder final : public EntryObserver {
 public:
  void begin(const Index&) override { ++begun; }
  void restart() override {
    views.clear();
    ++restarts;
  }
  void entry(const GovernedEntry& entry, bool failed) override {
    View view;
    view.fullPath = getFullPath(entry.path);
    view.name = std::string(entry.name);
    view.directory = entry.directory();
    view.rules = entry.rules;
    view.replaced = entry.replaced;
    if (entry.judging.list != nullptr) {
      view.list = &entry.judging.list->second;
      view.ending = entry.judging.list->first;
      view.judgedName = std::string(entry.judging.name);
    }
    view.failed = failed;
    views.push_back(std::move(view));
  }

  std::vector<View> views;
  int begun = 0;
  int restarts = 0;
};

// The full path of the directory that holds the full path `path`.
std::string parentOf(const std::string& path) { return path.substr(0, path.rfind(kSeparator)); }

// What would govern the entry `fullPath` without the key that governs it:
// what governs the entries of the directory above that key; null for the
// root's key.
const RuleMap* replacedOf(const Index& index, std::string fullPath) {
  while (fullPath != kRootPath && index.find(fullPath) == nullptr) fullPath = parentOf(fullPath);
  return fullPath == kRootPath ? nullptr : getConfig(index, parentOf(fullPath));
}

// A rule list that passes some names and fails others.
Node lowercase() { return textNode("lowercase"); }

TEST(GovernedWalkTest, ValidationAndObserverAgreeOnEveryEntry) {
  const std::vector<std::string> kNames = {"a",  "b",   "components", "x.d", "Ab",
                                           ".h", "c.d", "e.x.d",      ".git"};
  const std::vector<std::string> kTargets = {"..", "a", "nowhere", "../b"};
  const std::vector<std::string> kKeys = {"a",   "b",    "a/b",     "a/components",
                                          "x.d", "b/Ab", "a/b/c.d", "Ab"};
  const std::vector<std::string> kPatterns = {"**/components", "*",     "a/*", "{a,b}/**",
                                              "**/b*",         "[a-c]", "*.d"};
  const std::vector<std::string> kEndings = {".d", ".x.d", ".dir", ".h", ".git"};
  const std::vector<std::string> kIgnored = {"a/b", "b", "x.d", ".git"};
  std::mt19937 rng(20270102);
  auto pick = [&rng](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  auto chance = [&rng](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
  };
  int failedNames = 0;
  int replacedNames = 0;
  int matchedDuringWalk = 0;
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    MemoryEnv env;
    const std::vector<std::string> entries = addRandomTree(env, rng, kNames, kTargets, 5, 85);
    // Keys by their texts, nested or not, some of them patterns; each
    // with endings of its own tags.
    int tags = 0;
    auto someEndings = [&] {
      std::vector<std::pair<std::string, Node>> endings;
      for (const std::string& ending : kEndings) {
        if (!chance(40)) continue;
        endings.emplace_back(ending,
                             chance(70) ? failing("t" + std::to_string(tags++)) : lowercase());
      }
      return endings;
    };
    std::vector<std::pair<std::string, Node>> top = someEndings();
    const int keys = std::uniform_int_distribution<int>(0, 4)(rng);
    for (int k = 0; k < keys; ++k) {
      std::vector<std::pair<std::string, Node>> own = someEndings();
      if (chance(30)) own.emplace_back(p(pick(kKeys)), mapNode(someEndings()));
      top.emplace_back(p(chance(40) ? pick(kPatterns) : pick(kKeys)), mapNode(std::move(own)));
    }
    Config config;
    config.Ls = mapNode(std::move(top)).map;
    if (chance(30)) config.Ignore.push_back(p(pick(kIgnored)));
    std::string name = "round " + std::to_string(round) + ", tree";
    for (const std::string& entry : entries) name += " [" + entry + "]";

    std::vector<std::string> viewsOfRoute[2];
    for (bool duringWalk : {false, true}) {
      const std::string routeName = name + (duringWalk ? ", during the walk" : ", expanded");
      Linter linter(&env);
      linter.globsDuringWalk = duringWalk;
      Recorder recorder;
      const Status s = linter.Run(config, &recorder);
      EXPECT_EQ(1, recorder.begun) << routeName;
      if (!s.ok()) {
        viewsOfRoute[duringWalk].push_back("error: " + s.message());
        continue;
      }
      matchedDuringWalk += linter.matchedGlobsDuringWalk();
      // A walk that matched the pattern keys and could not stand was
      // taken back.
      EXPECT_GE(linter.matchedGlobsDuringWalk() ? 0 : 1, recorder.restarts) << routeName;
      // The names that the observer was told failed are the linter's
      // Errors, in their order, with the same rule lists.
      std::vector<std::pair<std::string, const RuleList*>> fromObserver;
      std::vector<std::pair<std::string, const RuleList*>> fromLinter;
      for (const View& view : recorder.views) {
        if (view.failed) fromObserver.emplace_back(view.fullPath, view.list);
        viewsOfRoute[duringWalk].push_back(view.text());
        failedNames += view.failed;
        replacedNames += view.replaced != nullptr;
      }
      for (const auto& error : linter.getErrors())
        fromLinter.emplace_back(error->Path, error->Rules);
      EXPECT_EQ(fromLinter, fromObserver) << routeName;
      if (duringWalk) continue;
      // The index of the expanded route holds every key as a path: each
      // entry is governed as asked afresh.
      const Index& index = *linter.index();
      for (const View& view : recorder.views) {
        const RuleMap* rules = getConfig(index, view.fullPath);
        EXPECT_EQ(rules, view.rules) << routeName << ": " << view.fullPath;
        const Judging judging = findJudging(rules, view.name, view.directory);
        EXPECT_EQ(judging.list == nullptr ? nullptr : &judging.list->second, view.list)
            << routeName << ": " << view.fullPath;
        EXPECT_EQ(std::string(judging.name), view.judgedName) << routeName << ": " << view.fullPath;
        EXPECT_EQ(replacedOf(index, view.fullPath), view.replaced)
            << routeName << ": " << view.fullPath;
      }
    }
    // Both routes govern every entry alike.
    EXPECT_EQ(viewsOfRoute[0], viewsOfRoute[1]) << name;

    // The explanation tells each failing name by the ending and the name
    // that its own handler was handed on the same walk.
    Explanation explanation(env, ".quorvel.yml");
    Linter linter(&env);
    if (!explanation.explainTree(config, linter).ok()) continue;
    std::istringstream text(explanation.text(false));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
      if (line.rfind(".quorvel.yml:", 0) != 0) lines.push_back(line);
    }
    std::vector<std::string> want;
    Linter reference(&env);
    Recorder recorder;
    ASSERT_TRUE(reference.Run(config, &recorder).ok()) << name;
    for (const View& view : recorder.views) {
      if (!view.failed) continue;
      std::string line;
      appendEscaped(line, view.fullPath);
      want.push_back(line);
    }
    ASSERT_EQ(want.size(), lines.size()) << name << ":\n" << explanation.text(false);
    for (std::size_t i = 0, failed = 0; i < recorder.views.size(); ++i) {
      const View& view = recorder.views[i];
      if (!view.failed) continue;
      const std::string& line = lines[failed++];
      const std::string start = want[failed - 1] + ": key `";
      EXPECT_EQ(start, line.substr(0, start.size())) << name;
      std::string ending = ", ending `";
      appendEscaped(ending, view.ending);
      std::string judged = ", name `";
      appendEscaped(judged, view.judgedName);
      EXPECT_NE(std::string::npos, line.find(ending + "`")) << name << ": " << line;
      EXPECT_NE(std::string::npos, line.find(judged + "`: failed ")) << name << ": " << line;
    }
  }
  // The comparisons mean something only where names fail, keys replace
  // others, and the walk's matching mostly stands.
  EXPECT_GT(failedNames, kRounds);
  EXPECT_GT(replacedNames, kRounds);
  EXPECT_GT(matchedDuringWalk, kRounds / 4);
}

// --explain tells the tree's counts from the run's own walk: with a glob
// key matched during it, each folder is listed once, as by a plain run.
TEST(GovernedWalkTest, ExplanationListsEachFolderOnce) {
  const std::vector<std::string> tree = {"src/a/b.js", "src/components/Button.tsx", "lib/c.js",
                                         "docs/d.md", "Bad_Name.js"};
  const std::string text =
      "ls:\n  .js: kebabcase\n  .dir: kebabcase\n  src:\n    .js: camelcase\n"
      "    '**/components':\n      .tsx: PascalCase\n";
  Config config;
  std::string bytes = text;
  normalizeConfig(bytes.data(), bytes.size(), kUnixSeparator, kSeparator);
  ASSERT_TRUE(decodeConfig(bytes, config).ok());

  MemoryEnv plainEnv;
  plainEnv.add(tree);
  Linter plain(&plainEnv);
  ASSERT_TRUE(plain.Run(config).ok());
  EXPECT_TRUE(plain.matchedGlobsDuringWalk());
  // ".", "src", "src/a", "src/components", "lib", "docs".
  EXPECT_EQ(6u, plainEnv.listings());

  MemoryEnv env;
  env.add(tree);
  Explanation explanation(env, ".quorvel.yml");
  explanation.checkText(text);
  Linter linter(&env);
  ASSERT_TRUE(explanation.explainTree(config, linter).ok());
  EXPECT_TRUE(linter.matchedGlobsDuringWalk());
  EXPECT_EQ(plainEnv.listings(), env.listings());
  EXPECT_EQ(1u, linter.getErrors().size());
  EXPECT_NE(std::string::npos, explanation.text().find("Bad_Name.js: key `ls`"))
      << explanation.text();
}

}  // namespace
}  // namespace quorvel
