// The linter's walk settles the governing rule map and the ignore state once
// per directory; these tests hold it to the answers of getConfig and
// shouldIgnore asked afresh for every entry. (lint_glob_walk_test.cc holds
// its matching of glob keys to their expansion before the walk.)
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "index.h"
#include "linter.h"
#include "os.h"
#include "test_util.h"
#include "walk.h"
#include "yaml_tree.h"

namespace quorvel {
namespace {

// The walk callback without shortcuts: every path is tested and looked up
// on its own, and no directory is passed over.
class PerEntryVisitor : public WalkVisitor {
 public:
  PerEntryVisitor(Linter& linter, const Config& config, const Index& index,
                  const IgnoreIndex& ignoreIndex)
      : linter_(linter), config_(config), index_(index), ignoreIndex_(ignoreIndex) {}

  Status visit(std::string_view path, std::size_t, EntryKind kind) override {
    if (shouldIgnore(ignoreIndex_, path)) return Status();
    const std::string full = getFullPath(path);
    if (kind == EntryKind::kUnknown) return Status::failure(". not found");
    if (kind == EntryKind::kDirectory) return validateDir(linter_, index_, full);
    return validateFile(linter_, index_, full);
  }

 private:
  Linter& linter_;
  const Config& config_;
  const Index& index_;
  const IgnoreIndex& ignoreIndex_;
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

  InDir in(dir.path());
  for (const auto& ignore : ignoreListCases()) {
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

}  // namespace
}  // namespace quorvel
