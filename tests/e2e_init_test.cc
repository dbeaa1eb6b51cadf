// Runs the built binary with --init in small trees: what it writes, what
// it prints, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
  EXPECT_NE(std::string::npos, written.find("ignore:\n  - .git\n  - node_modules\n")) << written;
  EXPECT_NE(std::string::npos, got.out.find("A run with it reports 1 name now, and exits with status 1:\n"))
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
  std::vector<std::string> tree = {"src/Bad_Name.js", "t\tu/node_modules/p/Bad_Too.js",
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
  EXPECT_NE(std::string::npos, written.find("\n  - 't\tu/node_modules'\n")) << written;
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
  EXPECT_EQ(3u, failing) << written;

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

// In a git work tree what git ignores is left out; a "build" folder that
// git does not ignore is the project's own and is judged.
TEST(E2eInitTest, LeavesOutWhatGitIgnores) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no git on the PATH";
  ScopedTempDir dir;
  writeTree(dir.path(), {"src/main-view.js", "Generated_Output/x.js", "trace.log", "build/make-docs.js"});
  writeFile(dir.join(".gitignore"), "Generated_Output/\n*.log\n");
  const std::string init = "cd '" + dir.path() + "' && git init -q . >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(init.c_str()));

  RunResult got = runQuorvelWith(dir.path(), {"--init"});
  EXPECT_EQ(0, got.status) << got.err;
  const std::string written = readText(dir.join(".quorvel.yml"));
  EXPECT_NE(std::string::npos,
            written.find("ignore:\n  - .git\n  - Generated_Output\n  - trace.log\n")) << written;
  EXPECT_EQ(std::string::npos, written.find("  - build\n")) << written;
  EXPECT_NE(std::string::npos, got.out.find("git: what git ignores is left out too")) << got.out;
  EXPECT_NE(std::string::npos, got.out.find("reports no name now, and exits with status 0.\n")) << got.out;
}

}  // namespace
}  // namespace quorvel
