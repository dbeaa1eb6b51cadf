// Runs the Windows build (QUORVEL_WINDOWS_EXE) under wine (QUORVEL_WINE, a
// program that takes the executable and runs it) on trees made here, for
// what exists only where the separator is a backslash: report and error
// paths, the configuration's "/" before the first ":" of a line, glob keys
// without escapes, ignore entries compared byte for byte on a file system
// that ignores case, the host's own error texts, names that the Win32 path
// rules would change, the system's time zone, the recipes' reports, and the
// first-run modes: --init's new file and its run of git (never one of the
// tree's), and --explain.
// Without both variables every case is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace quorvel {
namespace {

bool haveWindowsBuild() {
  const char* exe = std::getenv("QUORVEL_WINDOWS_EXE");
  const char* wine = std::getenv("QUORVEL_WINE");
  if (exe == nullptr || *exe == '\0' || wine == nullptr || *wine == '\0') return false;
  setQuorvelCommand({wine, exe});
  return true;
}

class WindowsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveWindowsBuild()) GTEST_SKIP() << "QUORVEL_WINDOWS_EXE and QUORVEL_WINE not set";
  }
};

TEST_F(WindowsE2eTest, ReportsAndErrorsNamePathsWithBackslashes) {
  runE2eCases({
      {"walk order and paths",
       "ls:\n  .dir: kebabcase\n  .js: kebabcase\n",
       {"Bad/X.js", "Y.js", "ok/fine.js", "ok/deep/Er_r.js"},
       1,
       ".\\Bad failed for rules: kebabcase\n.\\Bad\\X.js failed for rules: kebabcase\n"
       ".\\Y.js failed for rules: kebabcase\n.\\ok\\deep\\Er_r.js failed for rules: kebabcase\n"},
      {"names beyond ASCII as UTF-8",
       "ls:\n  .js: lowercase\n",
       {"Über.js", "straße.js", "日記.js"},
       1,
       ".\\Über.js failed for rules: lowercase\n.\\日記.js failed for rules: lowercase\n"},
      {"a rule list of the wrong kind names its directory",
       "ls:\n  src:\n    .js: [lowercase]\n",
       {"src/x.js"},
       1,
       "rule list of .js in .\\src is not a text\n"},
      {"a directory key's rules",
       "ls:\n  src/a:\n    .js: lowercase\n",
       {"src/a/B.js", "src/B.js"},
       1,
       ".\\src\\a\\B.js failed for rules: lowercase\n"},
  });
}

TEST_F(WindowsE2eTest, SlashesBeforeTheFirstColonOfALineAreSeparators) {
  runE2eCases({
      {"block list ignore entry of two components",
       "ls:\n  .js: lowercase\nignore:\n  - a/b\n",
       {"a/b/X.js", "a/Y.js"},
       1,
       ".\\a\\Y.js failed for rules: lowercase\n"},
      {"an entry with a colon keeps the slashes after it",
       "ls:\n  .js: lowercase\nignore:\n  - a/b:c/d\n",
       {"a/X.js"},
       1,
       ".\\a\\X.js failed for rules: lowercase\n"},
      {"flow list on the key's line keeps its slashes and matches nothing",
       "ls:\n  .js: lowercase\nignore: [a/b]\n",
       {"a/b/X.js"},
       1,
       ".\\a\\b\\X.js failed for rules: lowercase\n"},
      {"flow list entry of one component still works",
       "ls:\n  .js: lowercase\nignore: [a]\n",
       {"a/X.js", "Y.js"},
       1,
       ".\\Y.js failed for rules: lowercase\n"},
      {"flow mapping on the key's line names no directory",
       "ls: {src/a: {.js: lowercase}}\n",
       {"src/a/X.js"},
       0,
       ""},
      {"a regular expression after the colon keeps its slash",
       "ls:\n  .js: regex:^[a-z/]+$\n",
       {"ok.js", "No.js"},
       1,
       ".\\No.js failed for rules: regex (^[a-z/]+$)\n"},
      {"a backslash written in a single-quoted key separates too",
       "ls:\n  'src\\a':\n    .js: lowercase\n",
       {"src/a/X.js"},
       1,
       ".\\src\\a\\X.js failed for rules: lowercase\n"},
  });
}

TEST_F(WindowsE2eTest, GlobKeysSeparateAtBackslashesAndNeverEscape) {
  runE2eCases({
      {"double star",
       "ls:\n  src/**/components:\n    .js: pascalcase\n",
       {"src/x/components/bad.js", "src/components/Good.js", "src/x/other.js"},
       1,
       ".\\src\\x\\components\\bad.js failed for rules: pascalcase\n"},
      {"a backslash before a class is a separator, not an escape",
       "ls:\n  'src\\[ab]*':\n    .js: pascalcase\n",
       {"src/a/bad.js", "src/c/bad.js"},
       1,
       ".\\src\\a\\bad.js failed for rules: pascalcase\n"},
      {"alternatives with a backslash inside",
       "ls:\n  '{lib\\x,src}':\n    .js: pascalcase\n",
       {"lib/x/bad.js", "src/bad.js", "bad.js"},
       1,
       ".\\lib\\x\\bad.js failed for rules: pascalcase\n.\\src\\bad.js failed for rules: "
       "pascalcase\n"},
  });
}

TEST_F(WindowsE2eTest, IgnoreEntriesAreComparedByteForByte) {
  // The file system finds SRC as src, but ignore entries are literal.
  runE2eCases({
      {"other case ignores nothing",
       "ls:\n  .js: lowercase\nignore:\n  - SRC\n",
       {"src/X.js"},
       1,
       ".\\src\\X.js failed for rules: lowercase\n"},
      {"same bytes ignore", "ls:\n  .js: lowercase\nignore:\n  - src\n", {"src/X.js"}, 0, ""},
  });
}

// The host's descriptions: Windows' own texts, or wine's where it has
// others.
TEST_F(WindowsE2eTest, ConfigurationFileErrorsCarryTheHostsDescription) {
  ScopedTempDir dir;
  RunResult got = runQuorvel(dir.path());
  EXPECT_EQ(1, got.status);
  EXPECT_TRUE(got.err == "open .quorvel.yml: The system cannot find the file specified.\n" ||
              got.err == "open .quorvel.yml: File not found.\n")
      << got.err;

  writeTree(dir.path(), {".quorvel.yml/"});
  got = runQuorvel(dir.path());
  EXPECT_EQ(1, got.status);
  EXPECT_TRUE(got.err == "read .quorvel.yml: Incorrect function.\n" ||
              got.err == "read .quorvel.yml: Invalid function.\n")
      << got.err;
  EXPECT_EQ("", got.out);
}

TEST_F(WindowsE2eTest, NamesThatAreNoTextAreReportedWithReplacementCharacters) {
  // Wine shows the bytes of a name that is no UTF-8 as U+FFFD; the
  // directory is still entered by its real name.
  runE2eCases({
      {"replacement characters",
       "ls:\n  .js: lowercase\n  .dir: lowercase\n",
       {"D\xed\xa0\x80/z.js", "D\xed\xa0\x80/Z.js", "x\xff.js"},
       1,
       ".\\D\xEF\xBF\xBD\xEF\xBF\xBD failed for rules: lowercase\n"
       ".\\D\xEF\xBF\xBD\xEF\xBF\xBD\\Z.js failed for rules: lowercase\n"},
  });
}

TEST_F(WindowsE2eTest, LinesEndInALineFeedAlone) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"A.js", "B.js"});
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .js: lowercase\n");
  RunResult got = runQuorvel(dir.path());
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(".\\A.js failed for rules: lowercase\n.\\B.js failed for rules: lowercase\n", got.err);
  EXPECT_EQ(std::string::npos, got.err.find('\r'));
}

TEST_F(WindowsE2eTest, DeepTreeBeyondTheWholePathLimit) {
  // 30 levels of 120 bytes, far beyond the 260 characters of a whole
  // Windows path without the \\?\ prefix (wine itself stops at this host's 4096
  // bytes), and a bad name at the bottom.
  ScopedTempDir dir;
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .js: lowercase\n");
  const std::string name(120, 'd');
  std::string shown = ".";
  for (int i = 0; i < 30; ++i) shown += "\\" + name;
  writeChain(dir.path(), std::vector<std::string>(30, name), [](std::size_t depth) {
    return depth == 30 ? std::vector<std::string>{"X.js"} : std::vector<std::string>{};
  });
  RunResult got = runQuorvel(dir.path());
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(shown + "\\X.js failed for rules: lowercase\n", got.err);
}

// wine shows a link made here as what it leads to: a link back up is a
// directory already on its own way down. The run judges its name, does not
// go down from it again, and ends with the report; a link to a folder
// beside the way down is gone down like the folder.
TEST_F(WindowsE2eTest, LinksBackUpShownAsDirectoriesEndWithTheReport) {
  ScopedTempDir dir;
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .dir: kebabcase\n  .js: kebabcase\n");
  writeTree(dir.path(), {"a/b/up -> ..", "a/b/Up_Top -> ../..", "a/b/Bad_X.js", "c/side -> ../a"});
  RunResult got = runQuorvel(dir.path());
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(
      ".\\a\\b\\Bad_X.js failed for rules: kebabcase\n"
      ".\\a\\b\\Up_Top failed for rules: kebabcase\n"
      ".\\c\\side\\b\\Bad_X.js failed for rules: kebabcase\n"
      ".\\c\\side\\b\\Up_Top failed for rules: kebabcase\n",
      got.err);
}

// Names that the Win32 path rules would change: a final dot or blank is
// dropped, and CON, NUL or aux.d name devices. The walk opens them relative
// to their folder; a glob key's matches and literal base are read by paths
// from the working directory, where the walk matches the keys and where
// they are expanded before the walk (forced here by a key whose base is
// ignored).
TEST_F(WindowsE2eTest, NamesThatWin32PathsWouldChangeKeepTheirRules) {
  const std::string expandFirst = "  other/*:\n    .js: lowercase\nignore:\n  - other\n";
  const struct {
    const char* name;
    std::string config;
    std::vector<std::string> files;
    std::string wantErr;
  } cases[] = {
      {"matches of a key",
       "ls:\n  pkgs/*:\n    .js: lowercase\n",
       {"pkgs/CON/X.js", "pkgs/Dot_Dir./X.js", "pkgs/NUL/X.js", "pkgs/Space_Dir /X.js",
        "pkgs/aux.d/X.js", "pkgs/ok/X.js", "other/x/"},
       ".\\pkgs\\CON\\X.js failed for rules: lowercase\n"
       ".\\pkgs\\Dot_Dir.\\X.js failed for rules: lowercase\n"
       ".\\pkgs\\NUL\\X.js failed for rules: lowercase\n"
       ".\\pkgs\\Space_Dir \\X.js failed for rules: lowercase\n"
       ".\\pkgs\\aux.d\\X.js failed for rules: lowercase\n"
       ".\\pkgs\\ok\\X.js failed for rules: lowercase\n"},
      {"literal bases",
       "ls:\n  CON/*:\n    .js: lowercase\n  Dot_Dir./*:\n    .js: lowercase\n"
       "  NUL/*:\n    .js: lowercase\n  Space_Dir /*:\n    .js: lowercase\n"
       "  aux.d/*:\n    .js: lowercase\n",
       {"CON/a/X.js", "Dot_Dir./a/X.js", "NUL/a/X.js", "Space_Dir /a/X.js", "aux.d/a/X.js",
        "other/x/"},
       ".\\CON\\a\\X.js failed for rules: lowercase\n"
       ".\\Dot_Dir.\\a\\X.js failed for rules: lowercase\n"
       ".\\NUL\\a\\X.js failed for rules: lowercase\n"
       ".\\Space_Dir \\a\\X.js failed for rules: lowercase\n"
       ".\\aux.d\\a\\X.js failed for rules: lowercase\n"},
  };
  for (const auto& c : cases) {
    for (const bool before : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (before ? ", expanded before the walk" : ", in the walk"));
      const RunResult got = lintTree(c.config + (before ? expandFirst : ""), c.files);
      EXPECT_EQ(1, got.status);
      EXPECT_EQ(c.wantErr, got.err);
      EXPECT_EQ("", got.out);
    }
  }
  // A base in other letter case is found on this file system, so that its
  // matches are read; the key names none of the walked paths, which keep
  // their case.
  const RunResult got = lintTree("ls:\n  PKGS/*:\n    .js: lowercase\n",
                                 {"pkgs/CON/X.js", "pkgs/Dot_Dir./X.js", "pkgs/aux.d/X.js"});
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("", got.err);
}

// Wine takes the system's time zone from the TZ of the Linux side, where
// the C runtime reads the same variable and understands only forms such as
// "JST-9" of it: a zone's name must still give the zone's wall clock.
TEST_F(WindowsE2eTest, TheLogsTimeIsTheSystemZones) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved != nullptr ? saved : "";
  ::setenv("TZ", "Asia/Tokyo", 1);
  ::tzset();
  const auto stamp = [](std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local));
  };
  ScopedTempDir dir;
  const std::time_t before = std::time(nullptr);
  const RunResult got = runQuorvel(dir.path());
  const std::time_t after = std::time(nullptr);
  const bool zoneKnown = ::timezone != 0;
  const std::string first = stamp(before);
  const std::string last = stamp(after);
  if (saved != nullptr) {
    ::setenv("TZ", previous.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  if (!zoneKnown) GTEST_SKIP() << "this host has no Asia/Tokyo zone";
  EXPECT_EQ(1, got.status);
  const std::string shown = got.stampedErr.substr(0, 19);
  EXPECT_LE(first, shown) << got.stampedErr;
  EXPECT_GE(last, shown) << got.stampedErr;
}

// Each recipe gives on Windows the report that it gives on Linux, with
// backslashes in its paths.
TEST_F(WindowsE2eTest, EachRecipeGivesTheLinuxReport) {
  const std::vector<Recipe> recipes = readRecipes(std::string(QUORVEL_SOURCE_DIR) + "/examples");
  ASSERT_FALSE(recipes.empty());
  for (const Recipe& recipe : recipes) {
    SCOPED_TRACE(recipe.name);
    // The paths are what stands before the report's text on each line.
    std::string expected = recipe.expected;
    for (std::size_t line = 0; line < expected.size();) {
      const std::size_t end = expected.find('\n', line);
      const std::size_t text = expected.find(" failed for rules: ", line);
      for (std::size_t i = line; i < std::min(end, text); ++i) {
        if (expected[i] == '/') expected[i] = '\\';
      }
      line = end + 1;
    }
    const RunResult run = runQuorvel(recipe.dir);
    EXPECT_EQ(expected, run.err);
    EXPECT_EQ(expected.empty() ? 0 : 1, run.status);
    EXPECT_EQ("", run.out);
  }
}

// --init makes its file with the host's own "create new", looks for git on
// the search path alone (wine has none there: it says so and goes on),
// never in the tree, and refuses a second time with the host's
// description; --explain then tells the failing name with its key's place.
TEST_F(WindowsE2eTest, InitWritesOnceAndExplainTellsWhy) {
  ScopedTempDir dir;
  std::vector<std::string> tree = {"src/Bad_Name.js"};
  for (int i = 0; i < 12; ++i) tree.push_back("src/user-list-" + std::to_string(i) + ".js");
  writeTree(dir.path(), tree);
  // A program named git in the working directory, which Windows' own
  // search would run first.
  {
    std::ifstream exe(std::getenv("QUORVEL_WINDOWS_EXE"), std::ios::binary);
    std::ofstream copy(dir.join("git.exe"), std::ios::binary);
    copy << exe.rdbuf();
  }
  const auto withoutCarriageReturns = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  };
  const auto readConfig = [&] {
    std::ifstream in(dir.join(".quorvel.yml"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };

  RunResult got = runQuorvelWith(dir.path(), {"--init"});
  EXPECT_EQ(0, got.status) << got.err;
  EXPECT_EQ("", got.err);
  const std::string written = readConfig();
  const std::string out = withoutCarriageReturns(got.out);
  EXPECT_EQ(0u, out.find("Wrote .quorvel.yml:\n\n" + written + "\n")) << out;
  EXPECT_NE(std::string::npos, written.find("  .js: kebabcase  # 12 of 13 names\n")) << written;
  EXPECT_NE(std::string::npos, out.find("\ngit: not run (run git: ")) << out;
  EXPECT_NE(std::string::npos, out.find(" .\\src\\Bad_Name.js failed for rules: kebabcase\n"))
      << out;

  got = runQuorvelWith(dir.path(), {"--init"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(0u, got.err.find("create .quorvel.yml: ")) << got.err;
  EXPECT_EQ("", got.out);
  EXPECT_EQ(written, readConfig());

  got = runQuorvelWith(dir.path(), {"--explain"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("", got.err);
  EXPECT_NE(std::string::npos,
            withoutCarriageReturns(got.out).find(".\\src\\Bad_Name.js: key `ls` (.quorvel.yml:"))
      << got.out;
  // A path asked about may be written with either separator.
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .js: kebabcase\n");
  got = runQuorvelWith(dir.path(), {"--explain", "src\\Bad_Name.js", "./src/user-list-0.js"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("", got.err);
  EXPECT_EQ(
      ".\\src\\Bad_Name.js: key `ls` (.quorvel.yml:1:1), ending `.js` (.quorvel.yml:2:3), name "
      "`Bad_Name`, rules `kebabcase` (.quorvel.yml:2:8): fails\n"
      ".\\src\\user-list-0.js: key `ls` (.quorvel.yml:1:1), ending `.js` (.quorvel.yml:2:3), "
      "name `user-list-0`, rules `kebabcase` (.quorvel.yml:2:8): passes\n",
      withoutCarriageReturns(got.out));

  // The same program in a folder on the search path is run: quorvel as
  // git lints, finds no configuration and fails, as git outside a work
  // tree would.
  ScopedTempDir again;
  writeTree(again.path(), tree);
  ScopedTempDir bin;
  {
    std::ifstream exe(std::getenv("QUORVEL_WINDOWS_EXE"), std::ios::binary);
    std::ofstream copy(bin.join("git.exe"), std::ios::binary);
    copy << exe.rdbuf();
  }
  std::string winePath = "Z:" + bin.path();
  std::replace(winePath.begin(), winePath.end(), '/', '\\');
  ::setenv("WINEPATH", winePath.c_str(), 1);
  got = runQuorvelWith(again.path(), {"--init"});
  ::unsetenv("WINEPATH");
  EXPECT_EQ(0, got.status) << got.err;
  EXPECT_NE(std::string::npos, withoutCarriageReturns(got.out).find(
                                   "\ngit: no git work tree here (git ls-files failed)"))
      << got.out;
}

// --init runs no git that the tree holds in a folder of the search path
// (npm scripts put node_modules\.bin first), however the path names it:
// without the tree's, wine has no git, and says so. A git that ran would be
// quorvel as git, which finds no git work tree.
TEST_F(WindowsE2eTest, InitRunsNoGitFromTheTreesFolders) {
  const std::vector<std::string> kFolders = {"node_modules\\.bin", "src\\..\\node_modules\\.bin",
                                             "NODE_MODULES\\.BIN"};
  for (const std::string& folder : kFolders) {
    SCOPED_TRACE(folder);
    ScopedTempDir dir;
    writeTree(dir.path(), {"src/user-list.js", "node_modules/.bin/"});
    {
      std::ifstream exe(std::getenv("QUORVEL_WINDOWS_EXE"), std::ios::binary);
      std::ofstream copy(dir.join("node_modules/.bin/git.exe"), std::ios::binary);
      copy << exe.rdbuf();
    }
    for (const char* batch : {"git.bat", "git.cmd"}) {
      writeFile(dir.join("node_modules/.bin/") + batch, "@echo ran\r\n");
    }
    std::string winePath = "Z:" + dir.path();
    std::replace(winePath.begin(), winePath.end(), '/', '\\');
    winePath += "\\" + folder;
    ::setenv("WINEPATH", winePath.c_str(), 1);
    const RunResult got = runQuorvelWith(dir.path(), {"--init"});
    ::unsetenv("WINEPATH");
    EXPECT_EQ(0, got.status) << got.err;
    EXPECT_NE(std::string::npos, got.out.find("\ngit: not run (run git: ")) << got.out;
  }
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
