// A folder below which no rule can judge anything is not listed: by the
// walk, nor by the glob keys' matching, on either route. These tests hold
// such runs to the same runs with every folder listed (the report is the
// same), count the listings to show which folders were not read, and pin
// what changes: nothing below such a folder can fail the run.
#include "unjudged.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config.h"
#include "error.h"
#include "explain.h"
#include "linter.h"
#include "memory_env.h"
#include "os.h"
#include "test_util.h"

namespace quorvel {
namespace {

// Decodes the configuration `text`, written with "/", into `config`.
void configure(const std::string& text, Config* config) {
  std::string bytes = text;
  normalizeConfig(bytes.data(), bytes.size(), kUnixSeparator, kSeparator);
  EXPECT_TRUE(decodeConfig(bytes, *config).ok()) << text;
}

// Each of `lines` with every "/" turned into the host's separator.
std::vector<std::string> hostLines(std::vector<std::string> lines) {
  for (std::string& line : lines) line = p(std::move(line));
  return lines;
}

struct Linted {
  std::vector<std::string> outcome;  // The report, or the run's error.
  std::size_t listings = 0;
};

Linted lint(const std::vector<std::string>& tree, const Config& config, bool prunes,
            bool duringWalk, bool listsKinds = true,
            const std::vector<std::string>& failStatus = {}) {
  MemoryEnv env;
  env.add(tree);
  env.setListsKinds(listsKinds);
  for (const std::string& path : failStatus) env.failStatus(path);
  Linter linter(&env);
  linter.prunesUnjudged = prunes;
  linter.globsDuringWalk = duringWalk;
  Linted run;
  if (Status s = linter.Run(config); !s.ok()) {
    run.outcome.push_back("error: " + s.message());
  } else {
    for (const auto& error : linter.getErrors()) run.outcome.push_back(reportLine(*error));
  }
  run.listings = env.listings();
  return run;
}

// The folders of `tree` at or below any of `tops`.
std::size_t foldersBelow(const std::vector<std::string>& tree,
                         const std::vector<std::string>& tops) {
  std::set<std::string> folders;
  for (const std::string& entry : tree) {
    const std::string path = entry.substr(0, entry.find(" -> "));
    for (std::size_t sep = path.find('/'); sep != std::string::npos;
         sep = path.find('/', sep + 1)) {
      folders.insert(path.substr(0, sep));
    }
  }
  std::size_t count = 0;
  for (const std::string& folder : folders) {
    for (const std::string& top : tops) {
      if (folder == top || folder.rfind(top + "/", 0) == 0) {
        ++count;
        break;
      }
    }
  }
  return count;
}

// The root fails every folder and every ".d" file, so that the report shows
// every name that is judged; each case adds its keys and ignore entries.
std::string withRoot(const std::string& keys, const std::string& ignore = "") {
  return "ls:\n  .dir: regex:a^root\n  .d: regex:a^root-d\n" + keys +
         (ignore.empty() ? "" : "ignore:\n" + ignore);
}

TEST(UnjudgedTest, FoldersNotListedAndTheSameReport) {
  struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> tree;
    std::vector<std::string> unlisted;  // The folders whose listings are not read.
  };
  const std::vector<std::string> tree = {
      "x/a/b.d",   "x/c/",    "x/x/d.d",     "src/x/y/z.d", "src/a/x/w.d",
      "src/k.d/",  "src/z.d", "lib/x.d/e.d", "keep/x/k.d",  "vendor/v/v.d",
      "vendor/x/", "top.d",   "a/q/b/r.d",   "a/b/s.d",
  };
  const std::vector<Case> cases = {
      {"a glob key '**/NAME' without rules, at every depth",
       withRoot("  '**/x': {}\n"),
       tree,
       {"x", "src/x", "src/a/x", "keep/x", "vendor/x"}},
      {"the same key written as a folder key inside '**'",
       withRoot("  '**':\n    x: {}\n"),
       tree,
       {"x", "src/x", "src/a/x", "keep/x", "vendor/x"}},
      {"a literal key with rules below one folder keeps it listed",
       withRoot("  '**/x': {}\n  keep/x/k.d:\n    .d: regex:a^k\n"),
       tree,
       {"x", "src/x", "src/a/x", "vendor/x"}},
      {"a glob key with rules that can match below keeps all listed",
       withRoot("  '**/x': {}\n  '**/y':\n    .d: regex:a^y\n"),
       tree,
       {}},
      {"a glob key with rules that matches a folder so named keeps that one listed",
       withRoot("  '**/x': {}\n  src/*:\n    .dir: regex:a^s\n"),
       tree,
       {"x", "src/a/x", "keep/x", "vendor/x"}},
      {"a glob key with rules whose base lies below",
       withRoot("  '**/x': {}\n  x/*/x:\n    .d: regex:a^xx\n"),
       tree,
       {"src/x", "src/a/x", "keep/x", "vendor/x"}},
      {"a glob key with rules below another folder",
       withRoot("  '**/x': {}\n  'a/**/b':\n    .d: regex:a^ab\n"),
       tree,
       {"x", "src/x", "src/a/x", "keep/x", "vendor/x"}},
      {"beside ignore entries",
       withRoot("  '**/x': {}\n", "  - x\n  - src/a\n  - vendor/x\n"),
       tree,
       // Without pruning, the glob key lists the ignored folders for its
       // errors; a key without rules is not matched inside them.
       {"x", "src/x", "src/a", "keep/x", "vendor/x"}},
      {"a literal key written {}", withRoot("  vendor: {}\n"), tree, {"vendor"}},
      {"a literal key written {} with a key with rules below it",
       withRoot("  vendor: {}\n  vendor/v:\n    .d: regex:a^v\n"),
       tree,
       {}},
      {"a key without rules that is not written {} is listed",
       withRoot("  vendor:\n    v: {}\n"),
       tree,
       {"vendor/v"}},
      // Only a key that names the folder by its name, or by its path, is
      // told from the path alone.
      {"other glob keys without rules are listed",
       withRoot("  'a/**/b': {}\n  '*.d': {}\n  '**/*.d': {}\n  '**/{x,y}': {}\n"),
       tree,
       {}},
      {"rules for names that no file has",
       "ls:\n  .md: regex:a^\n  '**/x': {}\n",
       tree,
       {"x", "src/x", "src/a/x", "keep/x", "vendor/x"}},
  };
  for (const Case& c : cases) {
    Config config;
    configure(c.config, &config);
    for (bool listsKinds : {true, false}) {
      const std::string name = std::string(c.name) + (listsKinds ? "" : ", no kinds listed");
      const Linted all = lint(c.tree, config, false, true, listsKinds);
      const Linted pruned = lint(c.tree, config, true, true, listsKinds);
      EXPECT_EQ(all.outcome, pruned.outcome) << name;
      EXPECT_EQ(all.listings - foldersBelow(c.tree, c.unlisted), pruned.listings) << name;
      // The keys expanded before the walk give the same.
      EXPECT_EQ(all.outcome, lint(c.tree, config, true, false, listsKinds).outcome) << name;
    }
  }
}

// Below a folder that is not listed nothing can fail the run: an entry
// whose status can't be read, or a link that a key without rules matches
// but that leads nowhere. Outside such folders both still fail it; and the
// glob keys' matching, on either route, does not look below one either,
// nor does a key without rules look inside an ignored folder.
TEST(UnjudgedTest, NothingBelowAnUnlistedFolderFailsTheRun) {
  struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> tree;
    std::vector<std::string> failStatus;
    std::vector<std::string> want;  // With pruning; without, the run fails.
  };
  const std::string keys = withRoot("  '**/x': {}\n");
  const std::vector<Case> cases = {
      {"an unreadable status",
       keys,
       {"x/a/b.d", "src/c.d"},
       {"x/a/b.d"},
       {"./src failed for rules: regex (a^root)", "./src/c.d failed for rules: regex (a^root-d)"}},
      {"a dangling link that the key without rules matches",
       keys,
       {"x/a/x -> nowhere", "src/c.d"},
       {},
       {"./src failed for rules: regex (a^root)", "./src/c.d failed for rules: regex (a^root-d)"}},
      {"below an unlisted folder inside an ignored one",
       withRoot("  '**/x': {}\n", "  - src\n"),
       {"src/x/a/x -> nowhere"},
       {},
       {}},
      {"inside an ignored folder, for a key without rules",
       withRoot("  '**/x': {}\n", "  - vendor\n"),
       {"vendor/x -> nowhere", "top.d"},
       {},
       {"./top.d failed for rules: regex (a^root-d)"}},
      {"below a link",
       keys,
       {"src/l -> ../other", "other/x/a/x -> nowhere"},
       {},
       {"./other failed for rules: regex (a^root)", "./src failed for rules: regex (a^root)"}},
  };
  for (const Case& c : cases) {
    Config config;
    configure(c.config, &config);
    for (bool duringWalk : {true, false}) {
      const std::string name = std::string(c.name) + (duringWalk ? "" : ", expanded");
      EXPECT_EQ(hostLines(c.want),
                lint(c.tree, config, true, duringWalk, true, c.failStatus).outcome)
          << name;
      const Linted all = lint(c.tree, config, false, duringWalk, true, c.failStatus);
      ASSERT_EQ(1u, all.outcome.size()) << name;
      EXPECT_EQ(0u, all.outcome[0].rfind("error: ", 0)) << name;
    }
  }
  // Outside such a folder, the same faults still end the run.
  Config config;
  configure(keys, &config);
  EXPECT_EQ(std::vector<std::string>{"error: . not found"},
            lint({"y/a/b.d"}, config, true, true, true, {"y/a/b.d"}).outcome);
  EXPECT_EQ(std::vector<std::string>{"error: stat " + p("./y/x") + ": No such file or directory"},
            lint({"y/x -> nowhere"}, config, true, true).outcome);
}

// --explain counts what the run judges, and nothing below a folder that is
// not listed is judged: it says the same with and without the folders
// listed.
TEST(UnjudgedTest, ExplanationAsWithEveryFolderListed) {
  const std::string text =
      "ls:\n  .dir: kebabcase\n  .ts: kebabcase\n  packages/*:\n    .ts: camelcase\n"
      "  '**/node_modules': {}\n  docs:\n    .md: kebabcase\n  gen: {}\n"
      "ignore:\n  - .git\n";
  const std::vector<std::string> tree = {"packages/app-one/src/index.ts",
                                         "packages/app-one/node_modules/left-pad/Index.js",
                                         "packages/app-two/node_modules/Some_Pkg/x.ts",
                                         "node_modules/lodash/index.js",
                                         "node_modules/.git/HEAD",
                                         "gen/Out_Put.ts",
                                         "src/Bad_Name.ts",
                                         "docs/a.md"};
  std::string want;
  for (bool prunes : {false, true}) {
    MemoryEnv env;
    env.add(tree);
    Explanation explanation(env, ".quorvel.yml");
    explanation.checkText(text);
    Config config;
    configure(text, &config);
    Linter linter(&env);
    linter.prunesUnjudged = prunes;
    ASSERT_TRUE(explanation.explainTree(config, linter).ok());
    if (!prunes) {
      want = explanation.text();
      continue;
    }
    EXPECT_EQ(want, explanation.text());
  }
}

}  // namespace
}  // namespace quorvel
