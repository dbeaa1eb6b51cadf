// The linter's walk matches glob keys as it goes; these tests hold it to the
// glob keys expanded before the walk, on trees in memory and on disk, and
// to the reports in full.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "linter.h"
#include "memory_env.h"
#include "os.h"
#include "test_util.h"
#include "yaml_tree.h"

namespace quorvel {
namespace {

// A configuration whose root fails every directory and every ".d" file, and
// each of whose `keys` does the same under a tag of its own; each of
// `emptyKeys` is written `{}`.
void setGlobConfig(const std::vector<std::string>& keys, const std::vector<std::string>& ignore,
                   Config* config, const std::vector<std::string>& emptyKeys = {}) {
  std::vector<std::pair<std::string, Node>> entries = {{".dir", failing("root")},
                                                       {".d", failing("root-d")}};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string tag = "k" + std::to_string(i);
    entries.emplace_back(p(keys[i]),
                         mapNode({{".dir", failing(tag)}, {".d", failing(tag + "-d")}}));
  }
  for (const std::string& key : emptyKeys) entries.emplace_back(p(key), mapNode({}));
  config->Ls = mapNode(std::move(entries)).map;
  config->Ignore.clear();
  for (const std::string& entry : ignore) config->Ignore.push_back(p(entry));
}

// The run's error, or its report.
std::vector<std::string> outcome(Linter& linter, const Config& config) {
  const Status s = linter.Run(config);
  if (!s.ok()) return {"error: " + s.message()};
  return report(linter);
}

// Runs `config` on the tree of `env` (the working directory, by default)
// with the glob keys expanded before the walk and matched during it; the two must agree. Returns
// whether the walk's matching stood.
bool expectSameWithGlobsDuringWalk(const Config& config, const std::string& name,
                                   Env* env = Env::Default()) {
  Linter before(env);
  before.globsDuringWalk = false;
  Linter during(env);
  const std::vector<std::string> want = outcome(before, config);
  EXPECT_EQ(want, outcome(during, config)) << name;
  EXPECT_FALSE(before.matchedGlobsDuringWalk());
  return during.matchedGlobsDuringWalk();
}

// The glob keys `keys` on the tree of `entries` in memory, with listings
// that tell the kinds and with listings that don't: matched during the walk,
// they give what their expansion gives.
void expectSameInMemory(const std::vector<std::string>& entries,
                        const std::vector<std::string>& keys, const std::string& name) {
  for (bool listsKinds : {true, false}) {
    MemoryEnv env;
    env.add(entries);
    env.setListsKinds(listsKinds);
    Config config;
    setGlobConfig(keys, {}, &config);
    EXPECT_TRUE(expectSameWithGlobsDuringWalk(config, name, &env))
        << name << ", kinds listed: " << listsKinds;
  }
}

struct GlobWalkCase {
  const char* name;
  std::vector<std::string> entries;
  std::vector<std::string> keys;
  std::vector<std::string> ignore;
  bool duringWalk;  // Whether the walk's matching stands.
};

const std::vector<GlobWalkCase>& globWalkCases() {
  static const std::vector<GlobWalkCase> cases = {
      {"double star, a literal key replaced, a link followed",
       {"src/a/components/x.d", "src/a/b/components/y.d", "src/components/", "src/w -> a",
        "src/a/Components/z.d", "lib/components/"},
       {"src/**/components", "src/a/components"},
       {},
       true},
      {"a dangling link that a last component matches ends the run",
       {"src/a/", "src/dead -> nowhere"},
       {"src/*"},
       {},
       false},
      {"a trailing double star passes over a dangling link",
       {"src/a/b/", "src/dead -> nowhere", "src/a/c.d"},
       {"src/**"},
       {},
       true},
      {"an ignored directory is matched below for its errors",
       {"src/vendor/x/components -> nowhere", "src/a/components/"},
       {"src/**/components"},
       {"src/vendor"},
       false},
      {"an ignored directory without errors below",
       {"src/vendor/x/components/", "src/a/components/"},
       {"src/**/components"},
       {"src/vendor"},
       true},
      {"a link below a link is followed for its errors",
       {"src/a/", "src/l -> ../other", "other/components -> nowhere"},
       {"src/**/components"},
       {},
       false},
      {"link cycles end",
       {"src/a/up -> ..", "src/a/self -> .", "src/a/x/", "src/b/x/"},
       {"src/**/x", "{src,lib}/**"},
       {},
       true},
      {"links into one store, links to links, a link back up from the store",
       {"app/p1/dep -> ../../store", "app/p2/dep -> ../../store/m/lib", "app/p3/dep -> ../p1/dep",
        "app/p4/dep -> ../../store/m", "store/m/lib/x.d", "store/m/up -> ../../app", "store/lib/",
        "store/self -> ."},
       {"**/lib", "app/**", "**/m/*"},
       {},
       true},
      {"a dangling link in a store that many links lead to ends the run",
       {"app/p1/dep -> ../../store", "app/p2/dep -> ../../store", "app/p3/dep -> ../../store/m",
        "store/m/lib -> nowhere", "store/m/up -> ../../app"},
       {"**/lib"},
       {},
       false},
      {"a dangling link reached only through an ignored store",
       {"app/p1/dep -> ../../store", "app/p2/dep -> ../../store/m", "store/m/lib -> nowhere"},
       {"app/**/lib"},
       {"store"},
       false},
      {"the pattern that comes last in byte order wins",
       {"src/a/", "src/b/", "src/c/"},
       {"src/*", "src/{a,b}", "src/{b,c}"},
       {},
       true},
      {"a link to a directory gets the pattern's rules as a file",
       {"src/a/", "src/l.d -> a", "src/f.d -> a/../../x.d", "x.d"},
       {"src/*"},
       {},
       true},
      {"alternatives across components",
       {"src/a/b/", "src/c/", "lib/x/"},
       {"{src/a,lib}/*", "src/{a/b,c}"},
       {},
       true},
      {"a walked path equal to a pattern key", {"src/*/x.d", "src/a/"}, {"src/*"}, {}, false},
      {"a malformed component", {"src/a/"}, {"src/[a-"}, {}, false},
      {"a malformed component never reached", {"src/"}, {"src/*/[a-"}, {}, false},
      {"a base reached through a link", {"src/a/", "lnk -> src"}, {"lnk/*"}, {}, false},
      {"a missing base and a base that is a file",
       {"src/a/", "file.d"},
       {"nope/*", "file.d/*"},
       {},
       true},
      {"an ignored base", {"vendor/a/", "src/a/"}, {"vendor/*", "src/*"}, {"vendor"}, false},
      {"a cleaned base", {"src/a/b/"}, {"./src/../src/a/*"}, {}, true},
  };
  return cases;
}

// On trees in memory whose listings tell the kinds or not.
TEST(LintWalkTest, GlobKeysMatchedDuringTheWalkAgreeWithTheirExpansion) {
  for (const GlobWalkCase& c : globWalkCases()) {
    Config config;
    setGlobConfig(c.keys, c.ignore, &config);
    for (bool listsKinds : {true, false}) {
      const std::string name = std::string(c.name) + (listsKinds ? "" : ", no kinds listed");
      MemoryEnv env;
      env.add(c.entries);
      env.setListsKinds(listsKinds);
      EXPECT_EQ(c.duringWalk, expectSameWithGlobsDuringWalk(config, name, &env)) << name;
    }
  }
}

// Many links into one store of directories, as package managers lay out
// their dependencies: below the links, a pattern enters each directory of
// the store once for each place in it, for the whole walk, so the listings
// that the patterns add grow with the store alone, not with the links times
// the store. The report is the expansion's.
TEST(LintWalkTest, LinksIntoOneStoreAreListedOnce) {
  constexpr int kLinks = 50;
  constexpr int kPackages = 20;  // Each a directory with a "lib" below it.
  std::vector<std::string> entries;
  for (int i = 0; i < kPackages; ++i) {
    const std::string package = "store/m" + std::to_string(i);
    entries.insert(entries.end(), {package + "/lib/x.d", package + "/Bad.d"});
  }
  const std::size_t storeDirs = 1 + 2 * kPackages;
  for (int i = 0; i < kLinks; ++i) {
    const std::string at = "app/p" + std::to_string(i);
    // Into the store, into one of its packages, and a link to a link.
    entries.push_back(at + "/dep -> ../../store" +
                      (i % 2 == 0 ? "" : "/m" + std::to_string(i % kPackages)));
    if (i % 5 == 0) entries.push_back(at + "/alias -> dep");
  }
  // A link back to the patterns' base, which "**" never enters again.
  entries.push_back("store/m0/top -> ../..");
  // The listings of the walk alone.
  MemoryEnv plain;
  plain.add(entries);
  Config plainConfig;
  setGlobConfig({"app"}, {}, &plainConfig);
  Linter walkOnly(&plain);
  ASSERT_TRUE(walkOnly.Run(plainConfig).ok());
  const std::size_t walked = plain.listings();

  for (const char* key : {"**/lib", "**", "*/*/dep/**/lib", "{app,store}/**"}) {
    Config config;
    setGlobConfig({key}, {}, &config);
    MemoryEnv env;
    env.add(entries);
    Linter linter(&env);
    ASSERT_TRUE(linter.Run(config).ok()) << key;
    EXPECT_TRUE(linter.matchedGlobsDuringWalk()) << key;
    EXPECT_LE(env.listings(), walked + storeDirs + 2) << key;

    MemoryEnv same;
    same.add(entries);
    EXPECT_TRUE(expectSameWithGlobsDuringWalk(config, key, &same)) << key;
  }
}

// Many keys: a directory with more pattern states than a few finds them by
// name, and sets of many child states drop repeats by hash. The outcome
// must be the expansion's, over keys of every kind: literal bases, literal
// components after "**", wildcards, classes and alternatives.
TEST(LintWalkTest, ManyGlobKeysAgreeWithTheirExpansion) {
  std::vector<std::string> entries;
  std::vector<std::string> keys;
  for (int i = 0; i < 30; ++i) {
    const std::string d = "d" + std::to_string(i);
    entries.insert(entries.end(), {d + "/x/", d + "/y.d", d + "/x" + std::to_string(i) + "/z/"});
    keys.push_back(d + "/*");
    keys.push_back("**/x" + std::to_string(i));
    if (i % 3 == 0) keys.push_back("{" + d + ",d" + std::to_string(i + 1) + "}/x*");
    if (i % 5 == 0) keys.push_back("d[" + std::to_string(i % 10) + "-9]*/**");
  }
  entries.push_back("lnk -> d3");
  expectSameInMemory(entries, keys, "many keys");
}

// The states of "**" components are shared by every directory below the
// one that reached them, in groups that chain as more "**" are reached
// further down, and a "**" that a directory reaches by name as well as from
// above is one state. Many keys of each kind, so that large groups are
// found by name. A link below them leads to a directory that the walk also
// reaches without a link: the expansion enters it there too, also where
// listings tell no kinds and only a status read shows what is a link.
TEST(LintWalkTest, DoubleStarKeysReachedAtManyDepthsAgreeWithTheirExpansion) {
  std::vector<std::string> entries;
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    entries.insert(entries.end(), {"d" + n + "/x" + n + "/d" + n + "/z/", "d" + n + "/q.d",
                                   "a/d" + n + "/x" + n + "/w.d", "a/b/x" + n + "/x" + n + "/"});
    keys.push_back("**/d" + n);
    keys.push_back("**/x" + n + "/**");
    keys.push_back("d" + n + "/**/z");
    if (i % 4 == 0) keys.push_back("**/d" + n + "/**/z");
  }
  keys.push_back("a/**");
  entries.push_back("a/b/l -> ../../d3");
  expectSameInMemory(entries, keys, "double star groups");
}

#ifndef _WIN32
// The same cases on disk, where links can be made: the outcome, and
// whether the walk's matching stands, are those in memory.
TEST(LintWalkTest, GlobKeysOnDiskAsInMemory) {
  for (const GlobWalkCase& c : globWalkCases()) {
    Config config;
    setGlobConfig(c.keys, c.ignore, &config);
    MemoryEnv env;
    env.add(c.entries);
    Linter inMemory(&env);
    const std::vector<std::string> want = outcome(inMemory, config);
    ScopedTempDir dir;
    InDir in(dir.path());
    writeTree(".", c.entries);
    EXPECT_EQ(c.duringWalk, expectSameWithGlobsDuringWalk(config, c.name)) << c.name;
    Linter onDisk;
    EXPECT_EQ(want, outcome(onDisk, config)) << c.name;
  }
}
#endif

// A small tree with a pattern key below a base and one without: the report
// in full, whether the listings tell the kinds or not, and whether the keys
// are matched during the walk or expanded before it.
TEST(LintWalkTest, GlobReportInMemory) {
  Config config;
  setGlobConfig({"src/*", "**/components"}, {}, &config);
  // The link "src/ui" matches "src/*" as a directory, but is linted as a
  // file without an extension: no rule applies to it.
  const std::vector<std::string> want = {
      "./src failed for rules: regex (a^root)",
      "./src/app failed for rules: regex (a^k0)",
      "./src/app/components failed for rules: regex (a^k1)",
      "./src/app/components/button.d failed for rules: regex (a^k1-d)",
      "./src/lib failed for rules: regex (a^k0)",
      "./src/main.d failed for rules: regex (a^root-d)",
      "./top.d failed for rules: regex (a^root-d)",
      "./web failed for rules: regex (a^root)",
      "./web/components failed for rules: regex (a^k1)",
      "./web/components/x failed for rules: regex (a^k1)",
      "./web/components.d failed for rules: regex (a^root-d)",
      "./web/static failed for rules: regex (a^root)",
  };
  for (bool listsKinds : {true, false}) {
    for (bool globsDuringWalk : {true, false}) {
      const std::string name = std::string(listsKinds ? "kinds listed" : "no kinds") +
                               (globsDuringWalk ? ", during the walk" : ", expanded");
      MemoryEnv env;
      env.add({"src/app/components/button.d", "src/lib/", "src/main.d", "src/ui -> app/components",
               "web/components/x/", "web/static/", "web/components.d", "top.d"});
      env.setListsKinds(listsKinds);
      Linter linter(&env);
      linter.globsDuringWalk = globsDuringWalk;
      EXPECT_EQ(hostLines(want), outcome(linter, config)) << name;
      EXPECT_EQ(globsDuringWalk, linter.matchedGlobsDuringWalk()) << name;
    }
  }
}

// A key with groups gives what the texts that it spells out give as keys
// of one rule map, each read as written, on both routes: an optional
// folder ("{apps,}/*") leaves none out, and a group that leaves a
// component of the base empty or folds it away is cleaned like the text.
TEST(LintWalkTest, GroupKeysAsTheirTextsOnBothRoutes) {
  const std::vector<std::string> tree = {"ab/x.d",   "apps/a1/y.d", "apps/ab/",
                                         "x/ab/ac/", "x/y/ab/z.d",  "lib/a2/"};
  const struct {
    const char* key;
    std::vector<std::string> texts;
  } cases[] = {
      {"{apps,}/*", {"apps/*", "/*"}},
      {"{x,}/a*", {"x/a*", "/a*"}},
      {"{}/a*", {"/a*"}},
      {"{,}/a*", {"/a*"}},
      {"{x}//a*", {"x//a*"}},
      {"{x/}/a*", {"x//a*"}},
      {"{x/..}/*", {"x/../*"}},
      {"{x,}/{y,}/a*", {"x/y/a*", "x//a*", "/y/a*", "//a*"}},
      {"*/{y,}/a*", {"*/y/a*", "*//a*"}},
  };
  const auto configure = [](const std::vector<std::string>& keys, Config* config) {
    std::vector<std::pair<std::string, Node>> entries = {{".dir", failing("root")}};
    for (const std::string& key : keys) {
      entries.emplace_back(p(key), mapNode({{".dir", failing("key")}, {".d", failing("key-d")}}));
    }
    config->Ls = mapNode(std::move(entries)).map;
  };
  for (const auto& c : cases) {
    Config grouped;
    configure({c.key}, &grouped);
    Config spelled;
    configure(c.texts, &spelled);
    Config none;
    configure({}, &none);
    for (bool globsDuringWalk : {true, false}) {
      const std::string name = std::string(c.key) + (globsDuringWalk ? ", during the walk" : "");
      MemoryEnv env;
      env.add(tree);
      Linter byKey(&env);
      byKey.globsDuringWalk = globsDuringWalk;
      Linter byTexts(&env);
      byTexts.globsDuringWalk = globsDuringWalk;
      const std::vector<std::string> want = outcome(byTexts, spelled);
      EXPECT_EQ(want, outcome(byKey, grouped)) << name;
      EXPECT_EQ(globsDuringWalk, byKey.matchedGlobsDuringWalk()) << name;
      Linter without(&env);
      EXPECT_NE(want, outcome(without, none)) << name;  // The key does something.
    }
  }
}

// Matches below links, the report in full. Nothing below a link is walked,
// so what a pattern matches there governs no reported path; only a match
// whose status can't be read changes the outcome: the expansion fails on
// it. (Comparing the walk's matching with the expansion can't catch a fault
// that both share, and below links both run the expansion.)
TEST(LintWalkTest, GlobReportsWithLinks) {
  struct Case {
    const char* name;
    std::vector<std::string> tree;
    std::vector<std::string> keys;
    std::vector<std::string> ignore;
    std::vector<std::string> want;
    GlobFallback fallback;  // Of the walk that matches the keys.
  };
  const std::vector<Case> cases = {
      {"a link to a directory that a pattern matches is linted as a file by its rules",
       {"src/a/", "src/l.d -> a"},
       {"src/*"},
       {},
       {"./src failed for rules: regex (a^root)", "./src/a failed for rules: regex (a^k0)",
        "./src/l.d failed for rules: regex (a^k0-d)"},
       GlobFallback::kNone},
      {"a link to a file is no directory key",
       {"src/f.d -> ../x.d", "x.d"},
       {"src/*"},
       {},
       {"./src failed for rules: regex (a^root)", "./src/f.d failed for rules: regex (a^root-d)",
        "./x.d failed for rules: regex (a^root-d)"},
       GlobFallback::kNone},
      {"matches through a link give their rules to no walked path",
       {"app/p1/dep -> ../../store", "app/p3/dep -> ../p1/dep", "store/m/lib/x.d"},
       {"app/**/lib"},
       {},
       {"./app failed for rules: regex (a^root)", "./app/p1 failed for rules: regex (a^root)",
        "./app/p3 failed for rules: regex (a^root)", "./store failed for rules: regex (a^root)",
        "./store/m failed for rules: regex (a^root)",
        "./store/m/lib failed for rules: regex (a^root)",
        "./store/m/lib/x.d failed for rules: regex (a^root-d)"},
       GlobFallback::kNone},
      {"the walked directory that a link leads to gets its own matches",
       {"app/dep -> ../store", "store/lib/x.d", "store/m/"},
       {"**/lib"},
       {},
       {"./app failed for rules: regex (a^root)", "./store failed for rules: regex (a^root)",
        "./store/lib failed for rules: regex (a^k0)",
        "./store/lib/x.d failed for rules: regex (a^k0-d)",
        "./store/m failed for rules: regex (a^root)"},
       GlobFallback::kNone},
      {"a link back up to the base is not entered again",
       {"src/a/up -> ..", "src/a/x/"},
       {"src/**/x"},
       {},
       {"./src failed for rules: regex (a^root)", "./src/a failed for rules: regex (a^root)",
        "./src/a/x failed for rules: regex (a^k0)"},
       GlobFallback::kNone},
      {"a dangling match below a link fails the run",
       {"src/a/", "src/l -> ../other", "other/components -> nowhere"},
       {"src/**/components"},
       {},
       {"error: stat ./src/l/components: No such file or directory"},
       GlobFallback::kUnreadableMatch},
      {"a dangling match below a link into an ignored directory fails the run",
       {"app/dep -> ../store", "store/lib -> nowhere"},
       {"app/**/lib"},
       {"store"},
       {"error: stat ./app/dep/lib: No such file or directory"},
       GlobFallback::kUnreadableMatch},
      {"a malformed part reached through a link, whichever link comes first",
       {"ab/c.d/y", "x/a -> .."},
       {"*/*/**/c.d/["},
       {},
       {"error: syntax error in pattern"},
       GlobFallback::kMalformed},
      {"a malformed part reached through a link, after a link back to the root",
       {"ab/c.d/y", "x/a -> ..", "ab/x -> .."},
       {"*/*/**/c.d/["},
       {},
       {"error: syntax error in pattern"},
       GlobFallback::kMalformed},
      {"a dangling match reached through a link, after a link back to the root",
       {"ab/c.d/y -> nowhere", "x/a -> ..", "ab/x -> .."},
       {"*/*/**/c.d/*"},
       {},
       {"error: stat ./ab/x/ab/c.d/y: No such file or directory"},
       GlobFallback::kUnreadableMatch},
      {"a dangling link that only a trailing double star reaches is passed over",
       {"src/l -> ../other", "other/dead -> nowhere", "other/x.d"},
       {"src/**"},
       {},
       {"./other failed for rules: regex (a^root)",
        "./other/x.d failed for rules: regex (a^root-d)", "./src failed for rules: regex (a^root)"},
       GlobFallback::kNone},
  };
  for (const Case& c : cases) {
    Config config;
    setGlobConfig(c.keys, c.ignore, &config);
    for (bool listsKinds : {true, false}) {
      for (bool globsDuringWalk : {true, false}) {
        const std::string name = std::string(c.name) + (listsKinds ? "" : ", no kinds listed") +
                                 (globsDuringWalk ? ", during the walk" : ", expanded");
        MemoryEnv env;
        env.add(c.tree);
        env.setListsKinds(listsKinds);
        Linter linter(&env);
        linter.globsDuringWalk = globsDuringWalk;
        EXPECT_EQ(hostLines(c.want), outcome(linter, config)) << name;
        if (globsDuringWalk) EXPECT_EQ(c.fallback, linter.globFallback()) << name;
      }
    }
  }
}

// An entry whose status can't be read ends the run with the message of a
// vanished entry, unless it is ignored; a pattern that reaches it sends the
// run back to the expansion, which fails on the match's status. ("@" in a
// wanted line stands for the entry.)
TEST(LintWalkTest, UnreadableStatusInMemory) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::string> ignore;
    GlobFallback fallback;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"plain keys", {"src"}, {}, GlobFallback::kNone, "error: . not found"},
      {"ignored",
       {},
       {"src/a.d", "src/b.d"},
       GlobFallback::kNone,
       "./src failed for rules: regex (a^root)"},
      {"a pattern reaches it",
       {"src/*"},
       {},
       GlobFallback::kUnreadableEntry,
       "error: stat ./@: No such file or directory"},
  };
  // "a.d" comes first in "src", so even a walk that trusts the listed
  // kinds reads its status; "b.d" only without kinds.
  const std::vector<std::pair<std::string, bool>> failures = {
      {"src/a.d", true}, {"src/a.d", false}, {"src/b.d", false}};
  for (const Case& c : cases) {
    for (const auto& [failing, listsKinds] : failures) {
      const std::string name =
          std::string(c.name) + ", " + failing + (listsKinds ? ", kinds listed" : ", no kinds");
      MemoryEnv env;
      env.add({"src/a.d", "src/b.d"});
      env.failStatus(failing);
      env.setListsKinds(listsKinds);
      Config config;
      setGlobConfig(c.keys, c.ignore, &config);
      Linter linter(&env);
      std::string want = c.want;
      if (const std::size_t at = want.find('@'); at != std::string::npos) {
        want.replace(at, 1, failing);
      }
      EXPECT_EQ(std::vector<std::string>{p(want)}, outcome(linter, config)) << name;
      EXPECT_EQ(c.fallback, linter.globFallback()) << name;
    }
  }
}

// On a host that ignores case, a pattern whose base is spelled in another
// case than on disk expands to keys in its own spelling ("SRC/a"), which no
// walked path ("src/a") meets, so its rules govern nothing; the walk never
// enters the base by that name and leaves the keys to the expansion.
TEST(LintWalkTest, BaseSpelledInAnotherCaseInMemory) {
  MemoryEnv env;
  env.setIgnoresCase(true);
  env.add({"src/a/x.d", "src/b/", "lib/"});
  Result<std::vector<std::string>> expanded = expandGlob(p("SRC/*"), env);
  ASSERT_TRUE(expanded.ok());
  EXPECT_EQ(hostLines({"SRC/a", "SRC/b"}), expanded.value());

  Config config;
  setGlobConfig({"SRC/*"}, {}, &config);
  const std::vector<std::string> rootOnly = hostLines({
      "./lib failed for rules: regex (a^root)",
      "./src failed for rules: regex (a^root)",
      "./src/a failed for rules: regex (a^root)",
      "./src/a/x.d failed for rules: regex (a^root-d)",
      "./src/b failed for rules: regex (a^root)",
  });
  Linter linter(&env);
  EXPECT_EQ(rootOnly, outcome(linter, config));
  EXPECT_EQ(GlobFallback::kBaseNotReached, linter.globFallback());
  EXPECT_FALSE(linter.matchedGlobsDuringWalk());
  EXPECT_FALSE(expectSameWithGlobsDuringWalk(config, "SRC/*", &env));

  // Spelled as on disk, the key's rules apply, and the walk matches it.
  setGlobConfig({"src/*"}, {}, &config);
  Linter spelled(&env);
  const std::vector<std::string> report = outcome(spelled, config);
  EXPECT_NE(rootOnly, report);
  EXPECT_TRUE(spelled.matchedGlobsDuringWalk());
}

// Random small trees with links of every sort, random patterns, keys
// written `{}` and ignore lists: matching during the walk must always give
// what the expansion before it gives, in memory, and on disk where links
// can be made; and listing every folder, where nothing below a folder that
// no rule judges fails the run, gives the same report.
TEST(LintWalkTest, RandomGlobKeysAgreeWithTheirExpansion) {
  const std::vector<std::string> kNames = {"a", "b", "components", "x.d", "Ab", ".h", "c.d"};
  const std::vector<std::string> kTargets = {
      "..", ".", "a", "../b", "nowhere", "x.d", "../../components"};
  const std::vector<std::string> kBases = {"", "a/", "./a/", "a/b/", "b/../a/", "lnk/", "zz/"};
  const std::vector<std::string> kComponents = {
      "*",          "**",  "a",       "b*",    "?",       "[a-c]", "{a,b}", "{b,components}",
      "components", "*.d", "{a/b,c}", "[^a]*", "{,a}x.d", "[a-"};
  const std::vector<std::string> kIgnored = {"a/b", "b", "a/components", "x.d"};
  const std::vector<std::string> kEmpty = {"**/a", "**/b", "**/components", "a", "a/b", "b/*"};
  std::mt19937 rng(20261215);
  std::mt19937 emptyRng(20270102);
  auto pick = [&rng](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  auto chance = [&rng](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
  };
  int during = 0;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    MemoryEnv env;
    std::vector<std::string> entries = addRandomTree(env, rng, kNames, kTargets, 4, 75);
    if (chance(30)) {
      entries.push_back("lnk -> a");
      env.add({entries.back()});
    }
    std::vector<std::string> keys;
    const int patterns = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int k = 0; k < patterns; ++k) {
      std::string key = pick(kBases);
      const int components = std::uniform_int_distribution<int>(1, 3)(rng);
      for (int j = 0; j < components; ++j) key += (j > 0 ? "/" : "") + pick(kComponents);
      keys.push_back(key);
    }
    if (chance(30)) keys.push_back(pick(kNames));
    std::vector<std::string> ignore;
    if (chance(30)) ignore.push_back(pick(kIgnored));
    // Drawn apart, so that the trees and keys stay those of the rounds
    // without keys written `{}`.
    std::vector<std::string> empty;
    while (std::uniform_int_distribution<int>(0, 99)(emptyRng) < 40) {
      empty.push_back(
          kEmpty[std::uniform_int_distribution<std::size_t>(0, kEmpty.size() - 1)(emptyRng)]);
    }
    std::string name = "round " + std::to_string(round) + ", keys";
    for (const std::string& key : keys) name += " [" + key + "]";
    for (const std::string& key : empty) name += " [" + key + ": {}]";
    name += ", tree";
    for (const std::string& entry : entries) name += " [" + entry + "]";
    Config config;
    setGlobConfig(keys, ignore, &config, empty);
    if (expectSameWithGlobsDuringWalk(config, name, &env)) ++during;
    Linter pruned(&env);
    Linter listed(&env);
    listed.prunesUnjudged = false;
    const std::vector<std::string> prunedOutcome = outcome(pruned, config);
    const std::vector<std::string> listedOutcome = outcome(listed, config);
    const auto failed = [](const std::vector<std::string>& lines) {
      return lines.size() == 1 && lines[0].rfind("error: ", 0) == 0;
    };
    // Where listing every folder fails the run, the fault may lie below a
    // folder that no rule judges, which the run does not read.
    if (!failed(listedOutcome)) {
      EXPECT_EQ(listedOutcome, prunedOutcome) << name << ", every folder listed";
    }
    EXPECT_TRUE(!failed(prunedOutcome) || failed(listedOutcome)) << name;
#ifndef _WIN32
    ScopedTempDir dir;
    InDir in(dir.path());
    writeTree(".", entries);
    // Links lead out of the tree on disk, into a folder where other runs
    // come and go: keys added there would only add to what may vanish.
    Config onDisk;
    setGlobConfig(keys, ignore, &onDisk);
    expectSameWithGlobsDuringWalk(onDisk, name + ", on disk");
#endif
  }
  // The comparison means something only if the walk's matching mostly
  // stands.
  EXPECT_GT(during, kRounds / 3);
}

}  // namespace
}  // namespace quorvel
