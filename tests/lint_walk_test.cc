// The linter's walk settles the governing rule map and the ignore state once
// per directory; these tests hold it to the answers of getConfig and
// shouldIgnore asked afresh for every entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "linter.h"
#include "os.h"
#include "rule.h"
#include "test_util.h"
#include "walk.h"

namespace quorvel {
namespace {

Node text(const std::string& value) { return textNode(value); }

Node map(std::vector<std::pair<std::string, Node>> entries) { return mapNode(std::move(entries)); }

// A rule list that fails every name and tells in the report which key it
// came from: "a^" matches nothing.
Node failing(const std::string& tag) { return text("regex:a^" + tag); }

std::vector<std::string> report(const Linter& linter) {
  std::vector<std::string> lines;
  for (const auto& error : linter.getErrors()) {
    std::string line = error->getPath() + ":";
    for (Rule* rule : *error->getRules()) line += " " + rule->GetErrorMessage();
    lines.push_back(line);
  }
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
  config.Ls = map({
                      {".dir", failing("root-dir")},
                      {".js", failing("root-js")},
                      {".test.js", failing("root-test")},
                      {".eslintrc", failing("root-eslintrc")},
                      {"src", map({
                                  {".js", failing("src-js")},
                                  {".dir", failing("src-dir")},
                                  {"a", map({{".js", failing("src-a-js")}})},
                                  // A key that is a file's full path governs that file.
                                  {"index.js", map({{".js", failing("src-index")}})},
                              })},
                      {"lib/sub", map({{".js", failing("lib-sub")}})},
                      {"docs", map({{".md", failing("docs-md")}, {".dir", failing("docs-dir")}})},
                      {"docs/deep/b.md", map({{".md", failing("docs-b")}})},
                      // Never formed by a lookup.
                      {"lib/", map({{".js", failing("lib-slash")}})},
                  })
                  .map;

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

}  // namespace
}  // namespace quorvel
