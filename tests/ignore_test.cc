#include "ignore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config.h"
#include "os.h"
#include "test_util.h"

namespace quorvel {
namespace {

TEST(IgnoreTest, ShouldIgnore) {
  struct Case {
    std::vector<std::string> entries;
    const char* path;
    bool want;
  };
  // Entries match by whole components from the root, byte for byte: "src/legacy" covers
  // "src/legacy/a/b" but not "src/legacy.old". A leading "./" makes no difference, but
  // "node_modules/" does not cover "node_modules/a". "." covers the root path alone, while "" and
  // "./" cover the paths below it too.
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

// The walk tests a path against the ignore set once per directory and
// skips ignored directories whole; what it keeps must be exactly what
// shouldIgnore, asked for every path of the tree, keeps.
TEST(IgnoreTest, WalkIgnoreAgreesWithShouldIgnore) {
  // The walked paths below the root, each directory (ending in "/") before
  // its entries.
  const std::vector<std::string> kTree = {
      "src/",          "src/index.js", "src/a/",          "src/a/b.js",    "src/a/c/",
      "src/a/c/d.js",  "src/legacy/",  "src/legacy/x.js", "src/legacy/y/", "src/legacy/y/z.js",
      "lib/",          "lib/x.js",     "lib/sub/",        "lib/sub/x.js",  "docs/",
      "docs/a.md",     "docs/deep/",   "docs/deep/b.md",  "x.js",          ".eslintrc",
      "srcx/",         "srcx/a.js",    "notes.dir",       "vendor/",       "vendor/p/",
      "vendor/p/q.js", "vendor/r.js",  "*.log",           "a.log"};
  for (const auto& list : ignoreListCases()) {
    std::string name;
    for (const std::string& entry : list) name += "[" + entry + "]";
    Config config;
    for (const std::string& entry : list) config.Ignore.push_back(p(entry));
    const IgnoreIndex ignoreIndex = config.getIgnoreIndex();

    std::vector<std::string> want;
    if (!shouldIgnore(ignoreIndex, ".")) want.push_back(".");
    for (const std::string& entry : kTree) {
      const std::string path = p(entry.back() == '/' ? entry.substr(0, entry.size() - 1) : entry);
      if (!shouldIgnore(ignoreIndex, path)) want.push_back(path);
    }

    const WalkIgnore walk(ignoreIndex, ".");
    std::vector<std::string> kept;
    if (!walk.rootIgnored()) kept.push_back(".");
    std::vector<std::string> skipped;  // Directories whose entries are not read.
    if (walk.skipsEntries(".")) skipped.push_back("");
    for (const std::string& entry : kTree) {
      const bool isDir = entry.back() == '/';
      const std::string path = p(isDir ? entry.substr(0, entry.size() - 1) : entry);
      const std::size_t sep = path.rfind(kSeparator);
      const std::string parent = sep == std::string::npos ? "." : path.substr(0, sep);
      bool below = false;
      for (const std::string& dir : skipped) {
        below = below || dir.empty() || path.compare(0, dir.size() + 1, dir + kSeparator) == 0;
      }
      if (below) continue;
      if (!(walk.holdsIgnoredEntries(parent) && walk.ignored(path))) kept.push_back(path);
      if (isDir && walk.skipsEntries(path)) skipped.push_back(path);
    }
    EXPECT_EQ(want, kept) << name;
  }
}
}  // namespace
}  // namespace quorvel
