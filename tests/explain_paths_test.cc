// What --explain PATH... tells for each path, on the memory host: the
// answers, the folders that its walk lists, and its agreement with the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explain.h"
#include "memory_env.h"
#include "os.h"
#include "string_set.h"

namespace quorvel {
namespace {

// What --explain PATH... tells for each path, in the order given.
std::string explainPathsIn(MemoryEnv& env, const std::string& text,
                           const std::vector<std::string>& paths, bool* failed = nullptr) {
  Explanation explanation(env, ".quorvel.yml");
  std::string bytes = text;
  normalizeConfig(bytes.data(), bytes.size(), kUnixSeparator, kSeparator);
  Config config;
  EXPECT_TRUE(decodeConfig(bytes, config).ok()) << text;
  Linter linter(&env);
  const Status s = explanation.explainPaths(config, linter, paths);
  EXPECT_TRUE(s.ok()) << s.message();
  if (failed != nullptr) *failed = explanation.anyPathFailed();
  return explanation.answers();
}

TEST(ExplainTest, Paths) {
  MemoryEnv env;
  env.add({"src/index.js", "src/Bad_Name.js", "src/a.b.c", "src/lib/x.ts", "src/lib/y.js",
           "pkg/one/Up.js", "node_modules/x/Y.js", "gen/out.js", "README", "Docs/", "lnk -> src",
           "bad/a.rx"});
  const std::string config =
      "ls:\n  .dir: kebabcase\n  .js: kebabcase\n  src/lib:\n    .ts: camelcase\n"
      "  'pkg/*':\n    .js: lowercase\n  '**/node_modules': {}\n  bad:\n    .rx: regex:(\n"
      "ignore:\n  - ./gen\n";
  struct Case {
    std::string path;
    std::string want;
    bool failed;
  };
  const Case kCases[] = {
      {"src/index.js",
       "./src/index.js: key `ls` (.quorvel.yml:1:1), ending `.js` (.quorvel.yml:3:3), name "
       "`index`, rules `kebabcase` (.quorvel.yml:3:8): passes",
       false},
      {"src/Bad_Name.js",
       "./src/Bad_Name.js: key `ls` (.quorvel.yml:1:1), ending `.js` (.quorvel.yml:3:3), name "
       "`Bad_Name`, rules `kebabcase` (.quorvel.yml:3:8): fails",
       true},
      {"Docs",
       "./Docs: key `ls` (.quorvel.yml:1:1), ending `.dir` (.quorvel.yml:2:3), name `Docs`, "
       "rules `kebabcase` (.quorvel.yml:2:9): fails",
       true},
      {"pkg/one/Up.js",
       "./pkg/one/Up.js: key `pkg/*` (.quorvel.yml:6:3), ending `.js` (.quorvel.yml:7:5), name "
       "`Up`, rules `lowercase` (.quorvel.yml:7:10): fails",
       true},
      {"src/lib/y.js",
       "./src/lib/y.js: not judged: no ending of its name is an ending of key `src/lib` "
       "(.quorvel.yml:4:3); key `ls` (.quorvel.yml:1:1) above it would judge it by `.js`, but "
       "nested keys replace, they do not add",
       false},
      {"src/lib",
       "./src/lib: not judged: key `src/lib` (.quorvel.yml:4:3) has no `.dir`, which judges the "
       "names of folders; key `ls` (.quorvel.yml:1:1) above it would judge it by `.dir`, but "
       "nested keys replace, they do not add",
       false},
      {"src/a.b.c",
       "./src/a.b.c: not judged: no ending of its name is an ending of key `ls` (.quorvel.yml:1:1)",
       false},
      {"README",
       "./README: not judged: its name has no ending, and key `ls` (.quorvel.yml:1:1) judges only "
       "names with an ending it has",
       false},
      {"node_modules/x/Y.js",
       "./node_modules/x/Y.js: not judged: key `**/node_modules` (.quorvel.yml:8:3) gives it no "
       "rules",
       false},
      {"gen/out.js",
       "./gen/out.js: not judged: the ignore entry `./gen` (.quorvel.yml:12:5) leaves it out",
       false},
      {"bad/a.rx",
       "./bad/a.rx: key `bad` (.quorvel.yml:9:3), ending `.rx` (.quorvel.yml:10:5), name `a`, "
       "rules `regex:(` (.quorvel.yml:10:10): a rule can't judge it, and the run ends with: error "
       "parsing regexp: missing closing ): `^($`",
       true},
      {".", ".: not judged: the root folder never is", false},
      {"./src/",
       "./src: key `ls` (.quorvel.yml:1:1), ending `.dir` (.quorvel.yml:2:3), name `src`, "
       "rules `kebabcase` (.quorvel.yml:2:9): passes",
       false},
      {"/memory/src/index.js",
       "./src/index.js: key `ls` (.quorvel.yml:1:1), ending `.js` (.quorvel.yml:3:3), name "
       "`index`, rules `kebabcase` (.quorvel.yml:3:8): passes",
       false},
      {"/memory", ".: not judged: the root folder never is", false},
      {"/memoryx/a.js",
       "/memoryx/a.js: outside the tree: the walk starts from the working directory `/memory`",
       false},
      {"../memory/src/index.js",
       "../memory/src/index.js: outside the tree: it leaves the working directory through `..`",
       false},
      {"src/lib/../index.js",
       "src/lib/../index.js: it steps back through `..`, which the walk never does: name it by "
       "its path without `..`",
       false},
      {"lnk/index.js",
       "./lnk/index.js: not walked: `./lnk` is a link, which the walk does not follow", false},
      {"src/none.js", "./src/none.js: no such file or folder", false},
      {"src/index.js/x", "./src/index.js/x: no such file or folder", false},
      {"", ": an empty path names nothing", false},
  };
  std::vector<std::string> all;
  std::string wantAll;
  for (const Case& c : kCases) {
    if (kSeparator != '/' && c.path.rfind("/memory", 0) == 0) continue;
    bool failed = false;
    EXPECT_EQ(c.want + "\n", explainPathsIn(env, config, {c.path}, &failed)) << c.path;
    EXPECT_EQ(c.failed, failed) << c.path;
    all.push_back(c.path);
    wantAll += c.want + "\n";
  }
  // Asked together, in the order given.
  EXPECT_EQ(wantAll, explainPathsIn(env, config, all));
}

// The walk for --explain PATH... lists only the folders on the way to the
// paths: the root and the folders above each path, whatever else the tree
// holds, glob keys and ignore entries among them.
TEST(ExplainTest, PathsListOnlyTheFoldersOnTheWay) {
  MemoryEnv env;
  std::vector<std::string> tree = {"src/lib/a.js", "src/lib/deep/b.js", "docs/x.md", "gen/y.js"};
  for (int i = 0; i < 50; ++i) tree.push_back("wide/d" + std::to_string(i) + "/lib/f.js");
  env.add(tree);
  const std::string config =
      "ls:\n  .js: kebabcase\n  '**/lib':\n    .js: camelcase\n  'src/*':\n    .dir: kebabcase\n"
      "ignore:\n  - gen\n";
  struct Case {
    std::vector<std::string> paths;
    std::size_t listings;
  };
  const Case kCases[] = {
      {{"src/lib/a.js"}, 3},  // ".", "src", "src/lib".
      {{"src/lib"}, 2},       // A folder asked about is not listed itself.
      {{"a.js"}, 1},          // Only the root, where "a.js" is missing.
      {{"docs/x.md"}, 2},     // The base of `src/*` is visited, not listed.
      {{"src/lib/deep/b.js", "docs/x.md"}, 5},
      {{"gen/y.js"}, 0},              // An ignored path is told from the ignore list.
      {{"../x", "/elsewhere/y"}, 0},  // Paths outside the tree list nothing.
  };
  for (const Case& c : kCases) {
    const std::size_t before = env.listings();
    (void)explainPathsIn(env, config, c.paths);
    EXPECT_EQ(c.listings, env.listings() - before) << c.paths[0];
  }
}

// What --explain PATH... tells agrees with the run, path by path: a path
// fails exactly where the run reports it, asked alone or with all others.
TEST(ExplainTest, PathsAgreeWithTheRun) {
  MemoryEnv env;
  const std::vector<std::string> tree = {
      "src/Good.js",    "src/bad_name.js",      "src/lib/Up.js",  "src/lib/low.js",
      "src/x*/A.js",    "pkg/One/index.js",     "pkg/two/Bad.ts", "node_modules/Pkg/Index.js",
      "ignored/Bad.js", "lnk -> src",           "a.b.c",          "README",
      "Top_Dir/",       "src/lib/deep/lib/Q.js"};
  env.add(tree);
  std::vector<std::string> paths = {
      ".",       "src",          "src/lib",          "src/x*",  "pkg",          "pkg/One",
      "pkg/two", "node_modules", "node_modules/Pkg", "ignored", "src/lib/deep", "src/lib/deep/lib"};
  for (std::string entry : tree) {
    entry = entry.substr(0, entry.find(" -> "));
    if (entry.back() == '/') entry.pop_back();
    paths.push_back(entry);
  }
  const char* const kConfigs[] = {
      "ls:\n  .dir: kebabcase\n  .js: kebabcase | pascalcase\n  .ts: camelcase\n",
      "ls:\n  .dir: kebabcase\n  .js: camelcase\n  '**/lib':\n    .js: pascalcase\n"
      "    .dir: lowercase\n  'pkg/*':\n    .dir: pascalcase\n    .js: kebabcase\n"
      "  '**/node_modules': {}\nignore:\n  - ignored\n",
      // A folder named like a pattern key: the keys are expanded before the walk.
      "ls:\n  .js: kebabcase\n  'src/x*':\n    .js: camelcase\n  src:\n    .js: pascalcase\n"
      "    lib:\n      .dir: snakecase\n",
      "ls:\n  .c: lowercase\n  .b.c: pascalcase\n  '{src,pkg}/**':\n    .js: snakecase\n"
      "ignore:\n  - ./src/lib\n  - README\n",
  };
  for (const char* text : kConfigs) {
    std::string bytes = text;
    Config config;
    ASSERT_TRUE(decodeConfig(bytes, config).ok()) << text;
    Linter linter(&env);
    ASSERT_TRUE(linter.Run(config).ok()) << text;
    StringSet reported;
    for (const auto& error : linter.getErrors()) reported.insert(error->Path);
    std::string each;
    for (const std::string& path : paths) {
      bool failed = false;
      const std::string answer = explainPathsIn(env, text, {path}, &failed);
      const std::string full = getFullPath(path);
      EXPECT_EQ(reported.count(full) != 0, failed) << text << answer;
      EXPECT_EQ(failed, answer.ends_with(": fails\n")) << text << answer;
      if (reported.count(full) == 0) {
        EXPECT_TRUE(answer.ends_with(": passes\n") || answer.find(": not ") != std::string::npos)
            << text << answer;
      }
      each += answer;
    }
    EXPECT_EQ(each, explainPathsIn(env, text, paths)) << text;
  }
}

}  // namespace
}  // namespace quorvel
