// The linter's walk settles the governing rule map and the ignore state once
// per directory, and matches glob keys as it goes; these tests hold it to
// the answers of getConfig and shouldIgnore asked afresh for every entry,
// and to the glob keys expanded before the walk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <random>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "error.h"
#include "linter.h"
#include "os.h"
#include "rule.h"
#include "test_util.h"
#include "walk.h"
#include "yaml_reader.h"

namespace quorvel {
namespace {

// A rule list that fails every name and tells in the report which key it
// came from: "a^" matches nothing.
Node failing(const std::string& tag) { return textNode("regex:a^" + tag); }

std::vector<std::string> report(const Linter& linter) {
  std::vector<std::string> lines;
  for (const auto& error : linter.getErrors()) lines.push_back(reportLine(*error));
  return lines;
}

// The walk callback without shortcuts: every path is tested and looked up
// on its own, and no directory is passed over.
class PerEntryVisitor : public WalkVisitor {
 public:
  PerEntryVisitor(Linter& linter, const Config& config, const Index& index,
                  const IgnoreIndex& ignoreIndex)
      : linter_(linter), config_(config), index_(index), ignoreIndex_(ignoreIndex) {}

  Status visit(std::string_view path, std::size_t, const EntryInfo* info, bool*) override {
    if (shouldIgnore(ignoreIndex_, path)) return Status();
    const std::string full = getFullPath(path);
    if (info == nullptr) return Status::failure(". not found");
    if (info->isDir) return linter_.validateDir(config_, index_, full);
    return linter_.validateFile(config_, index_, full);
  }

 private:
  Linter& linter_;
  const Config& config_;
  const Index& index_;
  const IgnoreIndex& ignoreIndex_;
};

class InDir {
 public:
  explicit InDir(const std::string& dir) {
    EXPECT_NE(nullptr, ::getcwd(cwd_, sizeof cwd_));
    EXPECT_EQ(0, ::chdir(dir.c_str()));
  }
  ~InDir() { EXPECT_EQ(0, ::chdir(cwd_)); }

 private:
  char cwd_[4096];
};

TEST(LintWalkTest, PerDirectoryLookupsAgreeWithPerEntryLookups) {
  ScopedTempDir dir;
  writeTree(dir.path(),
            {"src/index.js", "src/a/b.js", "src/a/c/d.js", "src/legacy/x.js", "src/legacy/y/z.js",
             "lib/x.js", "lib/y.js", "lib/sub/x.js", "docs/a.md", "docs/deep/b.md", "x.js",
             "Y.test.js", ".eslintrc", "srcx/a.js", "notes.dir", "vendor/p/q.js", "vendor/r.js"});
  Config config;
  const Node tree = mapNode({
      {".dir", failing("root-dir")},
      {".js", failing("root-js")},
      {".test.js", failing("root-test")},
      {".eslintrc", failing("root-eslintrc")},
      {"src", mapNode({
                  {".js", failing("src-js")},
                  {".dir", failing("src-dir")},
                  {"a", mapNode({{".js", failing("src-a-js")}})},
                  // A key that is a file's full path governs that file.
                  {"index.js", mapNode({{".js", failing("src-index")}})},
              })},
      {"lib/sub", mapNode({{".js", failing("lib-sub")}})},
      {"docs", mapNode({{".md", failing("docs-md")}, {".dir", failing("docs-dir")}})},
      {"docs/deep/b.md", mapNode({{".md", failing("docs-b")}})},
      // Never formed by a lookup.
      {"lib/", mapNode({{".js", failing("lib-slash")}})},
  });
  config.Ls = tree.map;

  const std::vector<std::vector<std::string>> kIgnoreLists = {
      {},
      {"src/legacy", "./lib/x.js", "vendor", "docs/deep/b.md"},
      {"."},
      {"./."},
      {""},
      {"./"},
      {"./src", "lib/sub/x.js", "srcx/", "/docs", "x.js"},
      {"src/a/c", "src/a/c/d.js", "./vendor/p", "notes.dir", ".eslintrc"},
  };
  InDir in(dir.path());
  for (const auto& ignore : kIgnoreLists) {
    std::string name;
    for (const std::string& entry : ignore) name += "[" + entry + "]";
    config.Ignore = ignore;

    Linter linter;
    ASSERT_TRUE(linter.Run(config).ok()) << name;

    Linter reference;
    Result<Index> index = config.getIndex(*config.getLs());
    ASSERT_TRUE(index.ok());
    const IgnoreIndex ignoreIndex = config.getIgnoreIndex();
    PerEntryVisitor visitor(reference, config, index.value(), ignoreIndex);
    WalkOptions plain;
    plain.readAhead = false;
    plain.useListedTypes = false;
    ASSERT_TRUE(walkTree(".", visitor, plain).ok()) << name;

    EXPECT_EQ(report(reference), report(linter)) << name;
  }
}


// Makes `entries` below the working directory: "path/" a directory,
// "path -> target" a symbolic link, anything else an empty file.
void makeEntries(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    const std::size_t arrow = entry.find(" -> ");
    if (arrow == std::string::npos) {
      writeTree(".", {entry});
      continue;
    }
    const std::string path = entry.substr(0, arrow);
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) writeTree(".", {path.substr(0, slash + 1)});
    ASSERT_EQ(0, ::symlink(entry.substr(arrow + 4).c_str(), path.c_str())) << entry;
  }
}

// A configuration whose root fails every directory and every ".d" file, and
// each of whose `keys` does the same under a tag of its own.
void setGlobConfig(const std::vector<std::string>& keys, const std::vector<std::string>& ignore,
                   Config* config) {
  std::vector<std::pair<std::string, Node>> entries = {{".dir", failing("root")},
                                                       {".d", failing("root-d")}};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string tag = "k" + std::to_string(i);
    entries.emplace_back(keys[i], mapNode({{".dir", failing(tag)}, {".d", failing(tag + "-d")}}));
  }
  config->Ls = mapNode(std::move(entries)).map;
  config->Ignore = ignore;
}

// The run's error, or its report.
std::vector<std::string> outcome(Linter& linter, const Config& config) {
  const Status s = linter.Run(config);
  if (!s.ok()) return {"error: " + s.message()};
  return report(linter);
}

// Runs `config` in the working directory with the glob keys expanded before
// the walk and matched during it; the two must agree. Returns whether the
// walk's matching stood.
bool expectSameWithGlobsDuringWalk(const Config& config, const std::string& name) {
  Linter before;
  before.globsDuringWalk = false;
  Linter during;
  const std::vector<std::string> want = outcome(before, config);
  EXPECT_EQ(want, outcome(during, config)) << name;
  EXPECT_FALSE(before.matchedGlobsDuringWalk());
  return during.matchedGlobsDuringWalk();
}

struct GlobWalkCase {
  const char* name;
  std::vector<std::string> entries;
  std::vector<std::string> keys;
  std::vector<std::string> ignore;
  bool duringWalk;  // Whether the walk's matching stands.
};

TEST(LintWalkTest, GlobKeysMatchedDuringTheWalkAgreeWithTheirExpansion) {
  const std::vector<GlobWalkCase> cases = {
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
      {"a walked path equal to a pattern key",
       {"src/*/x.d", "src/a/"},
       {"src/*"},
       {},
       false},
      {"a malformed component",
       {"src/a/"},
       {"src/[a-"},
       {},
       false},
      {"a malformed component never reached",
       {"src/"},
       {"src/*/[a-"},
       {},
       false},
      {"a base reached through a link",
       {"src/a/", "lnk -> src"},
       {"lnk/*"},
       {},
       false},
      {"a missing base and a base that is a file",
       {"src/a/", "file.d"},
       {"nope/*", "file.d/*"},
       {},
       true},
      {"an ignored base", {"vendor/a/", "src/a/"}, {"vendor/*", "src/*"}, {"vendor"}, false},
      {"a cleaned base", {"src/a/b/"}, {"./src/../src/a/*"}, {}, true},
  };
  for (const GlobWalkCase& c : cases) {
    ScopedTempDir dir;
    InDir in(dir.path());
    makeEntries(c.entries);
    Config config;
    setGlobConfig(c.keys, c.ignore, &config);
    EXPECT_EQ(c.duringWalk, expectSameWithGlobsDuringWalk(config, c.name)) << c.name;
  }
}

// Random small trees with links of every sort, random patterns and ignore
// lists: matching during the walk must always give what the expansion
// before it gives.
TEST(LintWalkTest, RandomGlobKeysAgreeWithTheirExpansion) {
  const std::vector<std::string> kNames = {"a", "b", "components", "x.d", "Ab", ".h", "c.d"};
  const std::vector<std::string> kTargets = {"..", ".", "a", "../b", "nowhere", "x.d",
                                             "../../components"};
  const std::vector<std::string> kBases = {"", "a/", "./a/", "a/b/", "b/../a/", "lnk/", "zz/"};
  const std::vector<std::string> kComponents = {
      "*", "**", "a", "b*", "?", "[a-c]", "{a,b}", "{b,components}", "components", "*.d",
      "{a/b,c}", "[^a]*", "{,a}x.d", "[a-"};
  const std::vector<std::string> kIgnored = {"a/b", "b", "a/components", "x.d"};
  std::mt19937 rng(20261215);
  auto pick = [&rng](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  auto chance = [&rng](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
  };
  int during = 0;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    ScopedTempDir dir;
    InDir in(dir.path());
    std::vector<std::string> entries;
    std::vector<std::string> dirs = {""};
    for (std::size_t i = 0; i < dirs.size() && entries.size() < 40; ++i) {
      const int children = std::uniform_int_distribution<int>(0, 4)(rng);
      for (int k = 0; k < children; ++k) {
        const std::string path = dirs[i] + pick(kNames);
        if (std::find(entries.begin(), entries.end(), path + "/") != entries.end()) continue;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0) continue;
        const int kind = std::uniform_int_distribution<int>(0, 99)(rng);
        if (kind < 45 && std::count(path.begin(), path.end(), '/') < 4) {
          entries.push_back(path + "/");
          dirs.push_back(path + "/");
        } else if (kind < 75) {
          entries.push_back(path);
        } else {
          entries.push_back(path + " -> " + pick(kTargets));
        }
        makeEntries({entries.back()});
      }
    }
    if (chance(30)) makeEntries({"lnk -> a"});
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
    std::string name = "round " + std::to_string(round) + ", keys";
    for (const std::string& key : keys) name += " [" + key + "]";
    name += ", tree";
    for (const std::string& entry : entries) name += " [" + entry + "]";
    Config config;
    setGlobConfig(keys, ignore, &config);
    if (expectSameWithGlobsDuringWalk(config, name)) ++during;
  }
  // The comparison means something only if the walk's matching mostly
  // stands.
  EXPECT_GT(during, kRounds / 3);
}

}  // namespace
}  // namespace quorvel
