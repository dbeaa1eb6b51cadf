// Runs the built binary with --init in small trees: what it writes, what
// it prints, and what it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace quorvel {
namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The report lines of `out`, their date and time removed.
std::string reportLines(const std::string& out) {
  std::string lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 20 && line[4] == '/' && line[7] == '/' && line[13] == ':') {
      lines += line.substr(20) + "\n";
    }
  }
  return lines;
}

// Runs the shell's `script` in `dir`; true when it succeeds.
bool shellIn(const std::string& dir, const std::string& script) {
  const std::string command = "cd '" + dir + "' && { " + script + "; } >/dev/null 2>&1 </dev/null";
  return std::system(command.c_str()) == 0;
}

bool hasGit() { return std::system("git --version >/dev/null 2>&1") == 0; }

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Sets the environment variable `name` to `value` for the runs made in its
// lifetime.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    wasSet_ = old != nullptr;
    if (wasSet_) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (wasSet_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool wasSet_ = false;
};

// It writes the file, prints it and the report of a run with it, which a
// plain run afterwards gives alike.
TEST(E2eInitTest, WritesPrintsAndReports) {
  ScopedTempDir dir;
  std::vector<std::string> tree = {"node_modules/Some_Package/index.js", ".git/HEAD"};
  for (int i = 0; i < 60; ++i) tree.push_back("src/user-list-" + std::to_string(i) + ".js");
  tree.push_back("src/Bad_Name.js");
  writeTree(dir.path(), tree);

  RunResult got = runQuorvelWith(dir.path(), {"--init"});
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("", got.err);
  const std::string written = readText(dir.join(".quorvel.yml"));
  EXPECT_EQ(0u, got.out.find("Wrote .quorvel.yml:\n\n" + written + "\n")) << got.out;
  EXPECT_NE(std::string::npos, written.find("  .js: kebabcase  # 60 of 61 names\n")) << written;
  // node_modules gets no rules wherever it appears, now and later.
  EXPECT_NE(std::string::npos, written.find("\n  '**/node_modules': {}\n")) << written;
  EXPECT_NE(std::string::npos, written.find("ignore:\n  - .git\n")) << written;
  EXPECT_NE(std::string::npos,
            got.out.find("A run with it reports 1 name now, and exits with status 1:\n"))
      << got.out;
  EXPECT_EQ("./src/Bad_Name.js failed for rules: kebabcase\n", reportLines(got.out));

  RunResult plain = runQuorvel(dir.path());
  EXPECT_EQ(1, plain.status);
  EXPECT_EQ(reportLines(got.out), plain.err);
}

// Names that YAML reads otherwise, or not at all, on a real file system:
// the file is written, a plain run with it gives the report that --init
// showed, and its comments count each name that fails.
TEST(E2eInitTest, WritesNamesThatReadBack) {
  ScopedTempDir dir;
  std::vector<std::string> tree = {"src/Bad_Name.js", "t\tu/third_party/p/Bad_Too.js",
                                   "l\xe2\x80\xa8m/n/Also_Bad.js"};
  for (int i = 0; i < 30; ++i) tree.push_back("src/user-list-" + std::to_string(i) + ".js");
  for (int i = 0; i < 9; ++i) {
    tree.push_back(".js/user_list_" + std::to_string(i) + ".js");
    tree.push_back("l\xe2\x80\xa8m/user_list_" + std::to_string(i) + ".js");
  }
  writeTree(dir.path(), tree);

  RunResult got = runQuorvelWith(dir.path(), {"--init"});
  EXPECT_EQ(0, got.status) << got.err;
  const std::string written = readText(dir.join(".quorvel.yml"));
  EXPECT_NE(std::string::npos, written.find("\n  '{.js}':\n")) << written;
  EXPECT_NE(std::string::npos, written.find("\n  \"l\\u2028m\":\n")) << written;
  EXPECT_NE(std::string::npos, written.find("\n  - 't\tu/third_party'\n")) << written;
  std::size_t failing = 0;
  std::istringstream lines(written);
  for (std::string line; std::getline(lines, line);) {
    std::size_t passing = 0;
    std::size_t total = 0;
    if (std::sscanf(line.c_str() + std::min(line.size(), line.rfind("  # ") + 4), "%zu of %zu",
                    &passing, &total) == 2) {
      failing += total - passing;
    }
  }
  // The root's folders follow no one style: none is judged.
  EXPECT_EQ(2u, failing) << written;

  RunResult plain = runQuorvel(dir.path());
  EXPECT_EQ(1, plain.status);
  EXPECT_EQ(reportLines(got.out), plain.err);
  EXPECT_NE(std::string::npos, plain.err.find("./src/Bad_Name.js failed")) << plain.err;
  EXPECT_NE(std::string::npos, plain.err.find("/n/Also_Bad.js failed")) << plain.err;
}

// An existing file is never replaced: one error line, status 1, and the
// file as it was. A dangling link counts as existing too.
TEST(E2eInitTest, NeverReplacesAConfiguration) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"src/a.js"});
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .js: lowercase\n");
  RunResult got = runQuorvelWith(dir.path(), {"--init"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("", got.out);
  EXPECT_EQ("create .quorvel.yml: File exists\n", got.err);
  EXPECT_EQ("ls:\n  .js: lowercase\n", readText(dir.join(".quorvel.yml")));

  ScopedTempDir linked;
  writeTree(linked.path(), {"src/a.js", ".quorvel.yml -> elsewhere.yml"});
  got = runQuorvelWith(linked.path(), {"--init"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("create .quorvel.yml: File exists\n", got.err);
  EXPECT_FALSE(std::ifstream(linked.join("elsewhere.yml")).good());
}

// Only the single argument --init asks for it; every other command line
// lints as before.
TEST(E2eInitTest, OtherCommandLinesLint) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"Bad.js"});
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .js: lowercase\n");
  const std::vector<std::vector<std::string>> lints = {
      {"--init", "x"}, {"x", "--init"}, {"--INIT"}, {"--init="}, {"-i"}};
  for (const auto& args : lints) {
    RunResult got = runQuorvelWith(dir.path(), args);
    EXPECT_EQ(1, got.status) << args[0];
    EXPECT_EQ("./Bad.js failed for rules: lowercase\n", got.err) << args[0];
    EXPECT_EQ("", got.out) << args[0];
  }
  ScopedTempDir none;
  RunResult got = runQuorvelWith(none.path(), {"--init", "x"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("open .quorvel.yml: No such file or directory\n", got.err);
  EXPECT_FALSE(std::ifstream(none.join(".quorvel.yml")).good());
}

// What --init writes passes --explain without a mistake: a folder key
// repeats the lists of the key above for the names it would take them
// from, so that an outlier below it is still reported, and folders of test
// data and exports get no rules on purpose.
TEST(E2eInitTest, WritesAFileThatExplainFindsNoMistakeIn) {
  ScopedTempDir dir;
  std::vector<std::string> tree = {"sub/notes-one.md",
                                   "sub/Bad_Notes.md",
                                   "sub/Other_Bad.md",
                                   "test/fixtures/Some Case/input.js",
                                   "test/fixtures/Other_case/input.js",
                                   "test/fixtures/camelCase/input.js",
                                   "test/fixtures/With Space 2/input.js",
                                   "test/fixtures/Third-Case/input.js"};
  for (int i = 0; i < 30; ++i) tree.push_back("src/user-list-" + std::to_string(i) + ".js");
  for (int i = 0; i < 10; ++i) tree.push_back("src/main-view-" + std::to_string(i) + ".ts");
  for (int i = 0; i < 12; ++i) tree.push_back("lib/part-" + std::to_string(i) + "/x.js");
  for (int i = 0; i < 20; ++i) tree.push_back("docs/guide-" + std::to_string(i) + ".md");
  for (int i = 0; i < 9; ++i) tree.push_back("sub/Widget" + std::to_string(i) + ".ts");
  for (int i = 0; i < 8; ++i) tree.push_back("design/Group " + std::to_string(i) + " Copy.png");
  writeTree(dir.path(), tree);

  RunResult got = runQuorvelWith(dir.path(), {"--init"});
  EXPECT_EQ(0, got.status) << got.err;
  const std::string written = readText(dir.join(".quorvel.yml"));
  EXPECT_NE(std::string::npos,
            written.find("  sub:\n    .dir: kebabcase  # 1 of 1 name, one word each\n"
                         "    .md: kebabcase  # 1 of 3 names, repeated from the key above\n"
                         "    .ts: pascalcase  # 9 of 9 names\n"))
      << written;
  EXPECT_NE(std::string::npos,
            written.find("  design: {}  # no rules: 8 of 9 names here pass no style (exports, "
                         "data)\n"))
      << written;
  EXPECT_NE(std::string::npos, written.find("  test/fixtures: {}  # no rules: test data"))
      << written;
  EXPECT_EQ(
      "./sub/Bad_Notes.md failed for rules: kebabcase\n"
      "./sub/Other_Bad.md failed for rules: kebabcase\n",
      reportLines(got.out));

  RunResult explained = runQuorvelWith(dir.path(), {"--explain"});
  EXPECT_EQ(1, explained.status);
  EXPECT_EQ(
      "./sub/Bad_Notes.md: key `sub` (.quorvel.yml:10:3), ending `.md` (.quorvel.yml:12:5), name "
      "`Bad_Notes`: failed kebabcase\n"
      "./sub/Other_Bad.md: key `sub` (.quorvel.yml:10:3), ending `.md` (.quorvel.yml:12:5), name "
      "`Other_Bad`: failed kebabcase\n"
      "0 mistakes in .quorvel.yml, 2 failing names\n",
      explained.out);
}

// Run below the root of a git work tree, it says where the root is, and
// that only the working directory's .quorvel.yml is read; at the root it
// says nothing of it.
TEST(E2eInitTest, SaysWhereTheWorkTreesRootIs) {
  if (!hasGit()) GTEST_SKIP() << "no git on the PATH";
  ScopedTempDir dir;
  writeTree(dir.path(), {"web/app/src/main-view.js", "lib/date-format.js"});
  ASSERT_TRUE(shellIn(dir.path(), "git init -q ."));
  char* resolved = ::realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(nullptr, resolved);
  const std::string root = resolved;
  std::free(resolved);

  RunResult got = runQuorvelWith(dir.join("web/app"), {"--init"});
  EXPECT_EQ(0, got.status) << got.err;
  EXPECT_NE(std::string::npos,
            got.out.find("\ngit: this folder is below the root of its git work tree, " + root +
                         "; quorvel reads only the .quorvel.yml of the folder it runs in, so run "
                         "it from here.\n"))
      << got.out;

  got = runQuorvelWith(dir.path(), {"--init"});
  EXPECT_EQ(0, got.status) << got.err;
  EXPECT_NE(std::string::npos, got.out.find("git: what git ignores is left out too")) << got.out;
  EXPECT_EQ(std::string::npos, got.out.find("below the root")) << got.out;
}

// In a git work tree what git ignores is left out; a "build" folder that
// git does not ignore is the project's own and is judged.
TEST(E2eInitTest, LeavesOutWhatGitIgnores) {
  if (!hasGit()) GTEST_SKIP() << "no git on the PATH";
  ScopedTempDir dir;
  writeTree(dir.path(),
            {"src/main-view.js", "Generated_Output/x.js", "trace.log", "build/make-docs.js"});
  writeFile(dir.join(".gitignore"), "Generated_Output/\n*.log\n");
  const std::string init = "cd '" + dir.path() + "' && git init -q . >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(init.c_str()));

  RunResult got = runQuorvelWith(dir.path(), {"--init"});
  EXPECT_EQ(0, got.status) << got.err;
  const std::string written = readText(dir.join(".quorvel.yml"));
  // The folder the .gitignore names is left out wherever it appears; the
  // file that "*.log" ignores now is left out by its path.
  EXPECT_NE(std::string::npos, written.find("\n  '**/Generated_Output': {}\n")) << written;
  EXPECT_NE(std::string::npos, written.find("ignore:\n  - .git\n  - trace.log\n")) << written;
  EXPECT_EQ(std::string::npos, written.find("  - build\n")) << written;
  EXPECT_NE(std::string::npos, got.out.find("git: what git ignores is left out too")) << got.out;
  EXPECT_NE(std::string::npos, got.out.find("reports no name now, and exits with status 0.\n"))
      << got.out;
}

// A work tree's own git settings (its .git/config, the files it includes,
// the repository that a ".git" file names) may name programs: --init, which
// asks git what it ignores, runs none of them. Each case sets up a fresh
// work tree in the shell, with $M for a marker file outside the tree that
// each program it names would make. `plainGitRuns`: a plain
// `git ls-files` with the query's options does run one, which shows that
// the case is set up to matter.
TEST(E2eInitTest, GitRunsNothingTheTreeNames) {
  if (!hasGit()) GTEST_SKIP() << "no git on the PATH";
  // A partial clone whose .gitignore is kept in the index alone, its
  // object missing: reading it, ls-files fetches it from the remote
  // "origin", which each such case sets up.
  const std::string partial =
      "echo '*.log' > .gitignore && git add .gitignore && b=$(git rev-parse :.gitignore) && "
      "git update-index --skip-worktree .gitignore && rm .gitignore && "
      "rm .git/objects/$(echo $b | cut -c1-2)/$(echo $b | cut -c3-) && "
      "git config core.repositoryformatversion 1 && git config extensions.partialClone origin && "
      "git config remote.origin.promisor true && ";
  // Writes a script that makes the marker into the file that follows.
  const std::string script = "printf '#!/bin/sh\\ntouch \"%s\"\\n' \"$M\" > ";
  struct Case {
    const char* name;
    std::string setup;
    bool plainGitRuns;
  };
  const Case kCases[] = {
      {"core.fsmonitor", "git config core.fsmonitor \"touch '$M'; false\"", true},
      {"core.fsmonitor from a file that the settings include",
       "printf '[core]\\n\\tfsmonitor = touch \"%s\"; false\\n' \"$M\" > .git/more && "
       "git config include.path more",
       true},
      {"core.fsmonitor of a repository that .git names",
       "mv .git store && echo 'gitdir: store' > .git && git config core.fsmonitor \"touch '$M'; "
       "false\"",
       true},
      {"hooks in core.hooksPath, the fsmonitor hook among them",
       "mkdir hooks && for h in fsmonitor-watchman post-index-change pre-commit post-checkout; "
       "do " +
           script +
           "hooks/$h && chmod +x hooks/$h; done && git config core.hooksPath \"$PWD/hooks\" && "
           "git config core.fsmonitor \"$PWD/hooks/fsmonitor-watchman\"",
       true},
      {"hooks in .git/hooks", script + ".git/hooks/post-index-change && chmod +x .git/hooks/*",
       false},
      {"pagers",
       "git config core.pager \"touch '$M'; cat\" && git config pager.ls-files \"touch '$M'; cat\"",
       false},
      {"an editor, diff and filter drivers",
       "echo '* filter=x diff=x' > .gitattributes && git config filter.x.clean \"touch '$M'; cat\" "
       "&& "
       "git config filter.x.smudge \"touch '$M'; cat\" && git config filter.x.process \"touch "
       "'$M'\" && "
       "git config diff.x.textconv \"touch '$M'; cat\" && git config diff.external \"touch '$M'\" "
       "&& "
       "git config core.editor \"touch '$M'\"",
       false},
      {"core.sshCommand for the fetch of a partial clone",
       partial + "git config remote.origin.url ssh://example.invalid/r && "
                 "git config core.sshCommand \"touch '$M'; false\"",
       true},
      {"the upload-pack of a local remote",
       partial + "git config remote.origin.url \"$PWD/.git\" && "
                 "git config remote.origin.uploadpack \"touch '$M'; git-upload-pack\"",
       true},
      {"an ext:: remote",
       partial + "git config remote.origin.url \"ext::sh -c touch% $M\" && git config "
                 "protocol.ext.allow always",
       true},
      // The search path of these runs begins with the tree's "bin".
      {"a remote helper of the tree",
       partial + "mkdir bin && " + script +
           "bin/git-remote-evil && chmod +x bin/git-remote-evil && "
           "git config remote.origin.url evil::x && git config protocol.evil.allow always",
       true},
      {"credential helper, askpass and proxies over https",
       partial +
           "git config remote.origin.url https://127.0.0.1:9/r && "
           "git config credential.helper \"!touch '$M'\" && git config core.askPass \"touch '$M'\" "
           "&& "
           "git config core.gitProxy \"touch '$M'\" && git config http.proxy http://127.0.0.1:9",
       false},
  };
  const ScopedVariable path("PATH", "bin:" + std::string(std::getenv("PATH")));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ScopedTempDir marks;
    const std::string marker = marks.join("ran");
    writeTree(dir.path(), {"src/main-view.js", "trace.log"});
    ASSERT_TRUE(shellIn(dir.path(), "git init -q . && M='" + marker + "' && " + c.setup));
    if (c.plainGitRuns) {
      shellIn(dir.path(), "git ls-files -z --others --ignored --exclude-standard --directory");
      EXPECT_TRUE(exists(marker)) << "a plain git ls-files runs no program of this case";
      std::remove(marker.c_str());
    }
    RunResult got = runQuorvelWith(dir.path(), {"--init"});
    EXPECT_EQ(0, got.status) << got.err;
    EXPECT_FALSE(exists(marker));
  }
}

// A program named git that the tree holds, in the working directory or a
// folder of it, never runs in place of the real one, whatever relative
// folders the search path names before the real one's (empty entries,
// ".", "bin"); with only such folders git is not found.
TEST(E2eInitTest, FindsGitInAbsoluteFoldersOnly) {
  if (!hasGit()) GTEST_SKIP() << "no git on the PATH";
  ScopedTempDir dir;
  ScopedTempDir marks;
  const std::string marker = marks.join("ran");
  writeTree(dir.path(),
            {"src/main-view.js", "Generated_Output/x.js", "bin/", "node_modules/.bin/"});
  writeFile(dir.join(".gitignore"), "Generated_Output/\nnode_modules/\n");
  const std::string fake = "#!/bin/sh\ntouch '" + marker + "'\n";
  for (const char* at : {"git", "bin/git", "src/git", "node_modules/.bin/git"}) {
    writeFile(dir.join(at), fake);
    ASSERT_EQ(0, ::chmod(dir.join(at).c_str(), 0755));
  }
  ASSERT_TRUE(shellIn(dir.path(), "git init -q ."));

  {
    // Absolute folders inside the tree count as the tree's: npm scripts put
    // node_modules/.bin first, and a link to the tree reaches it as well.
    const ScopedVariable path("PATH", ":.:bin::src:" + dir.join("node_modules/.bin") + ":" +
                                          dir.path() +
                                          "/src/../bin:" + std::string(std::getenv("PATH")));
    RunResult got = runQuorvelWith(dir.path(), {"--init"});
    EXPECT_EQ(0, got.status) << got.err;
    EXPECT_FALSE(exists(marker));
    EXPECT_NE(std::string::npos,
              got.out.find("\ngit: what git ignores is left out too (2 paths).\n"))
        << got.out;
    EXPECT_NE(std::string::npos,
              readText(dir.join(".quorvel.yml")).find("  '**/Generated_Output': {}\n"));
  }
  std::remove(dir.join(".quorvel.yml").c_str());
  const ScopedVariable path("PATH", ".:bin:src:");
  RunResult got = runQuorvelWith(dir.path(), {"--init"});
  EXPECT_EQ(0, got.status) << got.err;
  EXPECT_FALSE(exists(marker));
  EXPECT_NE(std::string::npos,
            got.out.find("\ngit: not run (run git: No such file or directory); "))
      << got.out;
}

// What appears after --init is left out as what git ignored then was: an
// install in a new workspace package, and the output of a docs build.
TEST(E2eInitTest, LeavesOutWhatAppearsLater) {
  if (!hasGit()) GTEST_SKIP() << "no git on the PATH";
  struct Case {
    const char* gitignore;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  const Case kCases[] = {
      {"node_modules\n",
       {"packages/app-one/src/index.ts", "packages/app-one/src/main-view.ts",
        "packages/app-one/node_modules/left-pad/index.js", "node_modules/lodash/index.js"},
       {"packages/app-two/src/index.ts", "packages/app-two/node_modules/Some_Pkg/index.js"}},
      {"docs/_build/\n",
       {"docs/user_guide.html", "docs/api_ref.html", "docs/conf.py", "src/main_module.py",
        "setup.py"},
       {"docs/_build/html/py-modindex.html", "docs/_build/html/Gen_Index/x.html"}},
      {"",
       {"pyproject.toml", "src/main_module.py", "src/other_module.py", "tests/test_main.py",
        "docs/conf.py"},
       {"build/lib/Some_Pkg/Bad_Name.py", "dist/Some_Pkg-1.0.tar.gz",
        "docs/_build/html/Gen_Index.html", "src/__pycache__/main_module.cpython-311.pyc",
        ".venv/lib/Site_Packages/X.py"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.gitignore);
    ScopedTempDir dir;
    writeTree(dir.path(), c.before);
    writeFile(dir.join(".gitignore"), c.gitignore);
    ASSERT_TRUE(shellIn(dir.path(), "git init -q ."));
    RunResult init = runQuorvelWith(dir.path(), {"--init"});
    ASSERT_EQ(0, init.status) << init.err;
    EXPECT_NE(std::string::npos, init.out.find("reports no name now")) << init.out;
    writeTree(dir.path(), c.after);

    RunResult plain = runQuorvel(dir.path());
    EXPECT_EQ(0, plain.status) << readText(dir.join(".quorvel.yml"));
    EXPECT_EQ("", plain.err);
    RunResult explain = runQuorvelWith(dir.path(), {"--explain"});
    EXPECT_EQ(0, explain.status);
    EXPECT_EQ("0 mistakes in .quorvel.yml, 0 failing names\n", explain.out);
  }
}

// A .gitignore that is no file (a FIFO that would hold a reader forever)
// is not read, and --init says so.
TEST(E2eInitTest, SaysWhichGitignoreItCantRead) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"src/main-view.js"});
  ASSERT_EQ(0, ::mkfifo(dir.join("src/.gitignore").c_str(), 0644));
  RunResult got = runQuorvelWith(dir.path(), {"--init"});
  EXPECT_EQ(0, got.status) << got.err;
  EXPECT_NE(std::string::npos,
            readText(dir.join(".quorvel.yml"))
                .find("\n#   src/.gitignore: not read: read src/.gitignore: Invalid argument\n"))
      << got.out;
  EXPECT_NE(std::string::npos,
            got.out.find("\nNot carried over from the .gitignore files: 1 (the comments"))
      << got.out;
}

// The paths that a plain run reports in `dir` with the configuration that
// --init wrote there, its keys' rules replaced by rules that every name
// fails: the paths that it judges, each a directory or a file ending in
// ".x".
std::set<std::string> judgedWithInitsKeys(const std::string& dir) {
  std::istringstream in(readText(dir + "/.quorvel.yml"));
  std::string config;
  for (std::string line; std::getline(in, line);) {
    if (line == "ls: {}" || line == "ls:") {
      config += "ls:\n  .dir: 'regex:\\b\\B'\n  .x: 'regex:\\b\\B'\n";
    } else if (!line.starts_with("  .")) {
      config += line + "\n";
    }
  }
  writeFile(dir + "/.quorvel.yml", config);
  std::set<std::string> judged;
  std::istringstream report(runQuorvel(dir).err);
  for (std::string line; std::getline(report, line);) {
    const std::size_t end = line.find(" failed for rules: ");
    if (line.starts_with("./") && end != std::string::npos) judged.insert(line.substr(2, end - 2));
  }
  return judged;
}

// The .gitignore files mean the same in the configuration that --init
// writes as they mean to git: in a work tree that holds only the
// .gitignore files at --init, every path made afterwards that
// `git check-ignore` reports is left out (not judged, not reported), and
// every other is judged. A line that can't be said so is named, with its
// file and line, at the end of the file: a negation, or a pattern, and
// then only the second half holds.
TEST(E2eInitTest, CarriesGitignoreFilesOverAsGitReadsThem) {
  if (!hasGit()) GTEST_SKIP() << "no git on the PATH";
  ScopedTempDir home;
  const ScopedVariable noSystem("GIT_CONFIG_NOSYSTEM", "1");
  const ScopedVariable noGlobal("HOME", home.path());
  const ScopedVariable noXdg("XDG_CONFIG_HOME", home.path());
  struct Case {
    std::vector<std::pair<std::string, std::string>> gitignores;
    // Made after --init; a folder ends in "/". The folders on their way
    // are checked too.
    std::vector<std::string> paths;
    // Parts of the comments on what is not carried over.
    std::vector<std::string> notCarried;
    // A pattern that is not a negation is among them: git ignores more.
    bool partly = false;
    // Folders left out with all that is in them, which git leaves out
    // though it ignores only what is in them.
    std::vector<std::string> holders = {};
  };
  const Case kCases[] = {
      {{{".gitignore", "node_modules\n"}},
       {"node_modules/a.x", "pkg/node_modules/b/c.x", "node_modules.x", "pkg/node_modulesx/d.x"}},
      {{{".gitignore", "build/\n"}}, {"build/o.x", "a/build/o.x", "a/build.x"}},
      {{{".gitignore", "/out\n"}}, {"out/a.x", "sub/out/a.x", "out.x"}},
      {{{".gitignore", "docs/_build/\n"}},
       {"docs/_build/html/index.x", "x/docs/_build/i.x", "docs/_buildx/a.x"}},
      {{{".gitignore", "*.egg-info/\ntmp-*/\n"}},
       {"a.egg-info/p.x", "src/b.egg-info/c.x", "a.egg-info.x", "tmp-1/a.x", "x/tmp-2/b.x", "tmp.x",
        "tmp-3.x"}},
      {{{".gitignore", "/gen/*/\n"}}, {"gen/a/b.x", "gen/c.x", "x/gen/d/e.x"}},
      {{{".gitignore", "**/cache\na/**/b\nlib/**/\n"}},
       {"cache/a.x", "p/q/cache/c.x", "a/b/c.x", "a/x/y/b/c.x", "b/c.x", "x/a/b/c.x", "lib/x/y.x",
        "lib/z.x"}},
      {{{".gitignore", "build[0-9]/\n/v[1-3a]/\n"}},
       {"build1/a.x", "d/build2/a.x", "buildx/a.x", "v2/a.x", "va/b.x", "v4/c.x", "d/v1/e.x"}},
      {{{".gitignore", "/.idea/\n"}}, {".idea/w.x", "sub/.idea/w.x", ".ideas/a.x"}},
      {{{".gitignore", ".vscode\n.cache\n"}},
       {".vscode/w.x", "sub/.vscode/w.x", ".cache/a/b.x", "x/.cache", ".vscodes/a.x"}},
      {{{".gitignore", "# a comment\n\n\\#hash/\n\\!bang/\ntrail   \nesc\\ \ncrlf\r\n"}},
       {"#hash/a.x", "!bang/b.x", "trail/c.x", "esc /d.x", "esc/e.x", "crlf/f.x", "#/g.x"}},
      {{{"sub/.gitignore", "dist\n/only\n"},
        {".gitignore",
         "\xef\xbb\xbf"
         "top/\n"}},
       {"sub/dist/a.x", "sub/x/dist/b.x", "dist/c.x", "sub/only/d.x", "sub/x/only/e.x", "only/f.x",
        "top/g.x", "sub/top/h.x"}},
      {{{".gitignore", "built/*\n/gen/out/**\n"}},
       {"built/local/a.x", "built/b.x", "x/built/c.x", "gen/out/d/e.x", "gen/out/f.x", "gen/g.x"},
       {},
       false,
       {"built", "gen/out"}},
      {{{".gitignore", "*.log\nenv.d\nfoo?/\n[!a]x/\n{a,b}/\n*/**\n"}},
       {"a.log", "d/b.log", "foo1/a.x", "bx/c.x", "a/d.x", "x/y.x", "env.d/z.x"},
       {".gitignore, line 1, `*.log`: it may name files",
        ".gitignore, line 2, `env.d`: it may name files",
        ".gitignore, line 3, `foo?/`: `?` and `[!...]` match a byte",
        ".gitignore, line 4, `[!a]x/`: `?` and `[!...]` match a byte",
        ".gitignore, line 5, `{a,b}/`: it holds a character that a glob key reads otherwise",
        ".gitignore, line 6, `*/**`: it may name files"},
       true},
      {{{".gitignore", "logs/\n.vscode/*/\n!.vscode/settings/\nkeep/\n!logs\n"}},
       {"logs/a.x", ".vscode/settings/b.x", ".vscode/other/c.x", "keep/d.x"},
       {".gitignore, line 1, `logs/`: the negation at .gitignore:5 may take back",
        ".gitignore, line 2, `.vscode/*/`: the negation at .gitignore:5 may take back",
        ".gitignore, line 3, `!.vscode/settings/`: a negation",
        ".gitignore, line 5, `!logs`: a negation"},
       true},
      {{{".gitignore", "logs/\nsrc/gen/\n!*.keep\n!tests/fixtures/**/*\n"}},
       {"logs/a.x", "x/logs/b.x", "src/gen/c.x", "tests/fixtures/d/e.x", "tests/fixtures/f.x"},
       {".gitignore, line 1, `logs/`: the negation at .gitignore:4 may take back",
        ".gitignore, line 3, `!*.keep`: a negation", ".gitignore, line 4, `!tests/fixtures/**/*`"},
       true},
      {{{".gitignore", "cache/\ntmp/\n"}, {"sub/.gitignore", "!cache/\n"}},
       {"cache/a.x", "sub/cache/b.x", "tmp/c.x", "sub/tmp/d.x"},
       {".gitignore, line 1, `cache/`: the negation at sub/.gitignore:1 may take back",
        "sub/.gitignore, line 1, `!cache/`: a negation"},
       true},
      {{{".gitignore", "/build/\n!*.keep\n!docs/**/*\n!b[!u]*\n"}, {"sub/.gitignore", "!lib\n"}},
       {"build/a.x", "sub/build/b.x", "docs/build/c.x", "x.keep/d.x"},
       {".gitignore, line 2, `!*.keep`: a negation", ".gitignore, line 3, `!docs/**/*`",
        ".gitignore, line 4, `!b[!u]*`", "sub/.gitignore, line 1, `!lib`: a negation"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.gitignores[0].second);
    ScopedTempDir dir;
    ASSERT_TRUE(shellIn(dir.path(), "git init -q ."));
    for (const auto& [path, text] : c.gitignores) {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) writeTree(dir.path(), {path.substr(0, slash + 1)});
      writeFile(dir.join(path), text);
    }
    RunResult init = runQuorvelWith(dir.path(), {"--init"});
    ASSERT_EQ(0, init.status) << init.err;
    const std::string written = readText(dir.join(".quorvel.yml"));
    for (const std::string& part : c.notCarried) {
      EXPECT_NE(std::string::npos, written.find("\n#   " + part)) << part << " in\n" << written;
    }
    EXPECT_EQ(c.notCarried.empty(), written.find("\n#   ") == std::string::npos) << written;

    std::set<std::string> paths;
    for (const std::string& path : c.paths) {
      for (std::size_t slash = path.find('/'); slash != std::string::npos;
           slash = path.find('/', slash + 1)) {
        paths.insert(path.substr(0, slash + 1));
      }
      paths.insert(path);
    }
    writeTree(dir.path(), std::vector<std::string>(paths.begin(), paths.end()));
    // A folder is asked without its "/": git would match "gen/*" against
    // "gen/" itself. It finds out that the path is a folder.
    std::string command = "cd '" + dir.path() + "' && git check-ignore --";
    for (const std::string& path : paths) {
      command += " '" + (path.back() == '/' ? path.substr(0, path.size() - 1) : path) + "'";
    }
    std::set<std::string> ignored;
    {
      FILE* pipe = ::popen(command.c_str(), "r");
      ASSERT_NE(nullptr, pipe);
      char line[4096];
      while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string path(line);
        if (!path.empty() && path.back() == '\n') path.pop_back();
        ignored.insert(path);
      }
      ::pclose(pipe);
    }
    const std::set<std::string> judged = judgedWithInitsKeys(dir.path());
    for (std::string path : paths) {
      if (path.back() == '/') path.pop_back();
      const bool gitIgnores = ignored.count(path) != 0;
      const bool isJudged = judged.count(path) != 0;
      if (gitIgnores && !c.partly) {
        EXPECT_FALSE(isJudged) << path << " is ignored by git but judged\n" << written;
      } else if (!gitIgnores &&
                 std::find(c.holders.begin(), c.holders.end(), path) == c.holders.end()) {
        EXPECT_TRUE(isJudged) << path << " is not ignored by git but left out\n" << written;
      }
    }
  }
}

}  // namespace
}  // namespace quorvel
