// What --init leaves out: what git ignores, the folders that the tools of
// the tree's ecosystems fill, and what the .gitignore files name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "init.h"
#include "init_test_util.h"
#include "log.h"
#include "memory_env.h"

namespace quorvel {
namespace {

// In a git work tree, what git ignores is left out too; git absent or
// failing leaves the rest as it is.
TEST(InitTest, AsksGitWhatItIgnores) {
  const std::vector<std::string> tree = {"src/main.js", "Generated_Code/x.js", "debug.log",
                                         "build/keep-me.js", "tmp/Out.js"};
  MemoryEnv env;
  env.add(tree);
  env.setProgram("git", ProgramOutput{0, std::string("Generated_Code/\0debug.log\0tmp/\0", 31)});
  Result<Inference> inferred = inferConfig(env);
  ASSERT_TRUE(inferred.ok());
  // The options before ls-files keep the tree's settings from running
  // anything (E2eInitTest.GitRunsNothingTheTreeNames).
  const std::vector<std::string> query = {
      "ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"};
  // Then where the work tree's root is, with the same options.
  const std::vector<std::string> where = {"rev-parse", "--show-toplevel", "--show-prefix"};
  const std::vector<std::vector<std::string>> runs = env.programRuns();
  ASSERT_EQ(2u, runs.size());
  const std::vector<std::string>& run = runs[0];
  EXPECT_EQ("git", run[0]);
  ASSERT_GE(run.size(), query.size());
  EXPECT_EQ(query, std::vector<std::string>(run.end() - query.size(), run.end()));
  ASSERT_EQ(run.size() - query.size() + where.size(), runs[1].size());
  EXPECT_EQ(std::vector<std::string>(run.begin(), run.end() - query.size()),
            std::vector<std::string>(runs[1].begin(), runs[1].end() - where.size()));
  EXPECT_EQ(where, std::vector<std::string>(runs[1].end() - where.size(), runs[1].end()));
  // build is tracked here: git decides, and it is judged.
  EXPECT_EQ(
      "ls:\n"
      "  .dir: kebabcase  # 2 of 2 names, one word each\n"
      "  .js: kebabcase  # 2 of 2 names\n"
      "ignore:\n  - .git\n  - Generated_Code\n  - debug.log\n  - tmp\n",
      body(inferred.value().config));
  EXPECT_EQ("git: what git ignores is left out too (3 paths).", inferred.value().gitNote);

  // Below the work tree's root, --init says where the root is; an answer
  // that is not git's two lines says nothing.
  struct RootCase {
    std::string answer;
    std::string note;
  };
  const std::string kIgnores = "git: what git ignores is left out too (3 paths).";
  const std::vector<RootCase> roots = {
      {"/home/u/repo\nweb/app/\n",
       kIgnores +
           "\ngit: this folder is below the root of its git work tree, /home/u/repo; quorvel "
           "reads only the .quorvel.yml of the folder it runs in, so run it from here."},
      {"/home/u/re\x1bpo\nweb/\n",
       kIgnores +
           "\ngit: this folder is below the root of its git work tree, /home/u/re\\x1bpo; "
           "quorvel reads only the .quorvel.yml of the folder it runs in, so run it from here."},
      {"/home/u/repo\n\n", kIgnores},
      {"/home/u/repo\n", kIgnores},
      {"/home/u/repo\nweb/\nmore\n", kIgnores},
      {std::string("/home/u/repo\nweb\0/\n", 19), kIgnores},
      {"", kIgnores},
  };
  for (const RootCase& c : roots) {
    SCOPED_TRACE(escapeControls(c.answer));
    MemoryEnv below;
    below.add(tree);
    below.setProgram("git",
                     ProgramOutput{0, std::string("Generated_Code/\0debug.log\0tmp/\0", 31)});
    below.setProgram("git rev-parse", ProgramOutput{0, c.answer});
    inferred = inferConfig(below);
    ASSERT_TRUE(inferred.ok());
    EXPECT_EQ(c.note, inferred.value().gitNote);
  }

  MemoryEnv notARepository;
  notARepository.add(tree);
  notARepository.setProgram("git", ProgramOutput{128, ""});
  inferred = inferConfig(notARepository);
  ASSERT_TRUE(inferred.ok());
  EXPECT_NE(std::string::npos, inferred.value().config.find("  - build\n"));
  EXPECT_EQ(std::string::npos, inferred.value().config.find("  - Generated_Code\n"));
  EXPECT_NE(std::string::npos, inferred.value().gitNote.find("no git work tree"))
      << inferred.value().gitNote;

  // A git that waits on what the tree gives it to read is stopped; the
  // tree is walked as where git can't run.
  MemoryEnv blocked;
  blocked.add(tree);
  blocked.setSilentProgram("git");
  inferred = inferConfig(blocked);
  ASSERT_TRUE(inferred.ok());
  EXPECT_NE(std::string::npos, inferred.value().config.find("  - build\n"));
  EXPECT_EQ(std::string::npos, inferred.value().config.find("  - Generated_Code\n"));
  EXPECT_EQ("git: not run (run git: no answer within 60 s); only the usual folders are left out.",
            inferred.value().gitNote);
}

// The folders that the tools of the tree's ecosystems fill are left out
// wherever they appear, or beside the files that make them; the ignore
// entries of folders that such a key leaves out are not written.
TEST(InitTest, LeavesOutTheFoldersOfTheTreesEcosystems) {
  const std::string kNode =
      "  '**/node_modules': {}\n  '**/.pnpm-store': {}\n  '**/.next': {}\n  '**/.nuxt': {}\n"
      "  '**/.turbo': {}\n  '**/.parcel-cache': {}\n";
  const std::string kPython =
      "  '**/__pycache__': {}\n  '**/.venv': {}\n  '**/.tox': {}\n  '**/*.egg-info': {}\n"
      "  '**/.mypy_cache': {}\n  '**/.pytest_cache': {}\n";
  const std::string kKeys =
      "# The folders that the tools of the tree's ecosystems fill, wherever they appear:\n";
  const std::string kBeside =
      "# The folders that the tools of the tree's ecosystems fill beside their files:\n";
  struct Case {
    const char* name;
    std::vector<std::string> tree;
    std::string keys;    // After the root's keys.
    std::string ignore;  // After "ignore:\n  - .git\n".
    std::string gitignore = "";
  };
  const Case kCases[] = {
      {"no ecosystem", {"src/main.c", "third_party/z/Z.c"}, "", "  - third_party\n"},
      {"a marker in a package below the root, and an installed folder of its own",
       {"src/main.c", "web/app/package.json", "web/app/.svelte-kit/X.js", "pkg/node_modules/y.js",
        "third_party/Z.c"},
       kKeys + kNode + "  '**/.svelte-kit': {}\n",
       "  - third_party\n"},
      {"no marker, but a folder the ecosystem's tools fill",
       {"src/main.py", "src/__pycache__/main.pyc", "x.egg-info/PKG-INFO"},
       kKeys + kPython,
       ""},
      {"markers of the ecosystems whose folders stand beside them",
       {"Cargo.toml", "crates/a-b/Cargo.toml", "crates/a-b/src/lib.rs", "web/composer.json",
        "web/vendor/Pkg/X.php", "src/main.rs"},
       "",
       "  - web/vendor\n" + kBeside + "  - target\n  - crates/a-b/target\n"},
      {"what packaging builds beside its file, where the tree has no such folder yet",
       {"pyproject.toml", "src/pkg/mod.py", "app/build.gradle", "app/src/Main.java"},
       kKeys + kPython + "  '**/.gradle': {}\n",
       kBeside + "  - app/build\n  - build\n  - dist\n"},
      {"paths below a folder that a key or an entry leaves out need no entry",
       {"package.json", "src/index.js", "fixtures/node_modules/Bad_Pkg/x.js",
        "fixtures/node_modules/a-b/Bad_File.js"},
       kKeys + kNode,
       "# What the .gitignore files name by its path, before it exists:\n  - out\n",
       "/fixtures/node_modules/a-b/Bad_File.js\n/out\n/out/deeper/x\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryEnv env;
    env.add(c.tree);
    if (!c.gitignore.empty()) env.addFile(".gitignore", c.gitignore);
    Result<Inference> inferred = inferConfig(env);
    ASSERT_TRUE(inferred.ok()) << inferred.status().message();
    const std::string& config = inferred.value().config;
    const std::size_t ignore = config.find("ignore:\n  - .git\n");
    ASSERT_NE(std::string::npos, ignore) << config;
    const std::size_t comment = config.find("\n# The folders");
    const std::size_t keys = std::min(ignore, comment == std::string::npos ? ignore : comment + 1);
    EXPECT_EQ(c.keys, config.substr(keys, ignore - keys)) << config;
    EXPECT_EQ(c.ignore, config.substr(ignore + 17)) << config;
    expectCountsAddUp(env, config);
  }
}

// A .gitignore is the tree's and may hold any bytes: what can't be
// carried over is named in comments that read back, escaped, and a
// .gitignore that is a link is not read, as git reads none.
TEST(InitTest, ReadsAnyGitignore) {
  MemoryEnv env;
  env.add({"src/main.c", "deep/a/b/c/d/e/f/g/h/x.c"});
  env.addFile(".gitignore",
              std::string("\x1b[2J/\n\xff\xfe/\na\tb/\n\0nul/\n!\xe2\x80\xae/\n", 27));
  env.addFile("elsewhere", "linked/\n");
  env.addLink("src/.gitignore", "../elsewhere");
  env.addFile("deep/a/b/c/d/e/f/g/h/.gitignore", "out/\n!keep\n");
  Result<Inference> inferred = inferConfig(env);
  ASSERT_TRUE(inferred.ok()) << inferred.status().message();
  const std::string& config = inferred.value().config;
  const std::string tail = config.substr(config.find("ignore:\n"));
  EXPECT_EQ(
      "ignore:\n"
      "  - .git\n"
      "# Not carried over from the .gitignore files: what these lines name is judged\n"
      "# wherever it is not left out above.\n"
      "#   .gitignore, line 1, `\"\\x1B[2J/\"`: a class that a glob key reads otherwise\n"
      "#   .gitignore, line 2, `\"\\xFF\\xFE/\"`: the configuration can't hold its path\n"
      "#   .gitignore, line 4, `\"\\x00nul/\"`: the configuration can't hold its path\n"
      "#   .gitignore, line 5, `\"!\\u202E/\"`: a negation, which no key or ignore entry can say\n"
      "#   deep/a/b/c/d/e/f/g/h/.gitignore, line 2, `!keep`: a negation, which no key or ignore "
      "entry can say\n",
      tail);
  // "!keep" takes back no folder named "out".
  EXPECT_NE(std::string::npos,
            config.find("\n  '**/a\tb': {}\n  'deep/a/b/c/d/e/f/g/h/**/out': {}\n"))
      << config;
  EXPECT_EQ(std::string::npos, config.find("linked")) << config;
  EXPECT_EQ(5u, inferred.value().notCarried);
  expectCountsAddUp(env, config);
}

// A generated .gitignore that leaves out all but a list of names takes a
// comment line per reason, not one per negation.
TEST(InitTest, GroupsManyGitignoreLinesOfOneReason) {
  MemoryEnv env;
  env.add({"lib/index.js", "test/index.js"});
  env.addFile("pkg/.gitignore", "# generated\n/*\n!/lib/\n!/test/\n!/bin/\n!/docs/\n\n!/map.js\n");
  Result<Inference> inferred = inferConfig(env);
  ASSERT_TRUE(inferred.ok()) << inferred.status().message();
  const std::string& config = inferred.value().config;
  EXPECT_NE(std::string::npos,
            config.find("#   pkg/.gitignore, line 2, `/*`: it may name files, which only an entry "
                        "of their own paths leaves out\n"
                        "#   pkg/.gitignore, 5 lines (3-6, 8): a negation, which no key or ignore "
                        "entry can say\n"))
      << config;
  EXPECT_EQ(6u, inferred.value().notCarried);
}

}  // namespace
}  // namespace quorvel
