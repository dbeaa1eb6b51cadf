// Runs the built binary on small trees and compares its standard error (log
// prefixes removed), its standard output (always empty) and its status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "config_check.h"
#include "test_util.h"

namespace quorvel {
namespace {

TEST(E2eTest, ConfigurationFile) {
  runE2eCases({
      {"empty file", "", {"Bad Name/"}, 0, ""},
      {"comments only", "# nothing\n\n   # here\n", {"X.js"}, 0, ""},
      {"null document", "---\n...\n", {"X.js"}, 0, ""},
      {"tilde document", "~\n", {"X.js"}, 0, ""},
      {"ls null", "ls:\n", {"X.js"}, 0, ""},
      {"other keys ignored", "LS:\n  .js: nonsense\nIgnore: 3\nx: [1]\n", {"X.js"}, 0, ""},
      {"second document not read",
       "ls:\n  .js: lowercase\n---\nls: [\n",
       {"X.js"},
       1,
       "./X.js failed for rules: lowercase\n"},
      {"ls given twice adds entries",
       "ls:\n  .js: lowercase\nls:\n  .ts: lowercase\n",
       {"A.js", "B.ts"},
       1,
       "./A.js failed for rules: lowercase\n./B.ts failed for rules: lowercase\n"},
      {"repeated key replaces",
       "ls:\n  .js: lowercase\n  .js: pascalcase\n",
       {"A.js", "b.js"},
       1,
       "./b.js failed for rules: pascalcase\n"},
      {"numeric directory key",
       "ls:\n  2021:\n    .md: lowercase\n",
       {"2021/A.md", "A.md"},
       1,
       "./2021/A.md failed for rules: lowercase\n"},
      {"float extension key",
       "ls:\n  .5: lowercase\n",
       {"A.5", "B.6"},
       1,
       "./A.5 failed for rules: lowercase\n"},
      {"wrong value kind",
       "ls:\n  src:\n    .js: [lowercase]\n",
       {"x.js"},
       1,
       "rule list of .js in ./src is not a text\n"},
      {"unknown rule", "ls:\n  .js: Lowercase\n", {"x.js"}, 1, "rule Lowercase not exists\n"},
      {"empty rule list", "ls:\n  .js: ''\n", {"x.js"}, 1, "rule  not exists\n"},
      {"merge keys",
       "base: &b\n  .js: lowercase\nls:\n  <<: *b\n  .ts: lowercase\n",
       {"A.js", "B.ts"},
       1,
       "./A.js failed for rules: lowercase\n./B.ts failed for rules: lowercase\n"},
  });
}

TEST(E2eTest, ReportOrderAndRuleLists) {
  runE2eCases({
      {"walk order",
       "ls:\n  .dir: kebabcase\n  .js: kebabcase\n",
       {"Bad/X.js", "Y.js", "ok/fine.js"},
       1,
       "./Bad failed for rules: kebabcase\n./Bad/X.js failed for rules: kebabcase\n"
       "./Y.js failed for rules: kebabcase\n"},
      {"one passing rule is enough",
       "ls:\n  .js: kebabcase | camelcase\n",
       {"fooBar.js", "foo-bar.js", "Foo_Bar.js"},
       1,
       "./Foo_Bar.js failed for rules: kebabcase | camelcase\n"},
      {"alias reported under canonical name",
       "ls:\n  .js: PascalCase | snake_case | point.case\n",
       {"a-b.js"},
       1,
       "./a-b.js failed for rules: pascalcase | snakecase | pointcase\n"},
      {"nearest directory, no inheritance",
       "ls:\n  .js: kebabcase\n  .ts: kebabcase\n  src:\n    .js: camelcase\n",
       {"src/lib/BadName.js", "src/Bad_Name.ts", "src/fooBar.js", "Root_Bad.ts"},
       1,
       "./Root_Bad.ts failed for rules: kebabcase\n"
       "./src/lib/BadName.js failed for rules: camelcase\n"},
      {"longest extension",
       "ls:\n  .js: kebabcase\n  .test.js: camelcase\n",
       {"fooBar.test.js", "foo-bar.test.js", "fooBar.spec.js"},
       1,
       "./foo-bar.test.js failed for rules: camelcase\n./fooBar.spec.js failed for rules: "
       "kebabcase\n"},
      {"root never validated, dot-files",
       "ls:\n  .dir: snakecase\n  .eslintrc: lowercase\n",
       {".eslintrc", ".Git/"},
       1,
       "./.Git failed for rules: snakecase\n"},
  });
}

// Names, patterns and configuration values reach a line with their control
// characters escaped: no name can split a report line, rewrite it, send the
// terminal a sequence or turn the line around. Other invalid UTF-8 and every
// other byte stay as they are, and the line feeds of the decoder's own list
// of errors stay too.
TEST(E2eTest, ControlCharactersAreEscaped) {
  runE2eCases({
      {"escape sequences",
       "ls:\n  .js: kebabcase\n",
       {"ok\x1b[2K\r.js", "A\x1b[31mRed.js", "Tab\tName.js", "Line\nFeed.js", "Del\x7f.js",
        "Csi\xc2\x9b"
        "2J.js",
        "Bad\xff.js", "\xc3\xa9t\xc3\xa9.js",
        "Lone\x9b"
        "2J.js",
        "Rev\xe2\x80\xae"
        "sj.js"},
       1,
       "./A\\x1b[31mRed.js failed for rules: kebabcase\n"
       "./Bad\xff.js failed for rules: kebabcase\n"
       "./Csi\\u009b2J.js failed for rules: kebabcase\n"
       "./Del\\x7f.js failed for rules: kebabcase\n"
       "./Line\\nFeed.js failed for rules: kebabcase\n"
       "./Lone\\x9b2J.js failed for rules: kebabcase\n"
       "./Rev\\u202esj.js failed for rules: kebabcase\n"
       "./Tab\\tName.js failed for rules: kebabcase\n"
       "./ok\\x1b[2K\\r.js failed for rules: kebabcase\n"},
      {"directory names and rule texts",
       "ls:\n  .dir: \"regex:^[a-z]+\\e?$\"\n",
       {"Sub\r\n/", "fine\x1b/"},
       1,
       "./Sub\\r\\n failed for rules: regex (^[a-z]+\\x1b?$)\n"},
      {"fatal error of the walk",
       "ls:\n  .js: \"regex:[\\e\"\n",
       {"x.js"},
       1,
       "error parsing regexp: missing closing ]: `[\\x1b$`\n"},
      {"decoder messages keep their own line feeds",
       "ls: \"\\e]0;x\\a\"\nignore: {\"\\r\": 1}\n",
       {"x.js"},
       1,
       "yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!str `\\x1b]0;x\\x07` into ls\n"
       "  line 2: cannot unmarshal !!map into []string\n"},
  });
}

TEST(E2eTest, FatalErrors) {
  ScopedTempDir dir;
  RunResult got = runQuorvel(dir.path());
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("open .quorvel.yml: No such file or directory\n", got.err);

  ASSERT_EQ(0, ::mkdir(dir.join(".quorvel.yml").c_str(), 0755));
  got = runQuorvel(dir.path());
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("read .quorvel.yml: Is a directory\n", got.err);
  EXPECT_EQ("", got.out);
}

// A configuration file that is no regular file, or one too large for any
// real configuration, is refused at once: a FIFO would block the open and
// a link to /dev/zero would be read until memory runs out.
TEST(E2eTest, ConfigurationFileThatIsNoRegularFile) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* want;
  };
  const Case cases[] = {
      {"fifo", [](const std::string& path) { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644)); },
       "read .quorvel.yml: Invalid argument\n"},
      {"link to /dev/zero",
       [](const std::string& path) { ASSERT_EQ(0, ::symlink("/dev/zero", path.c_str())); },
       "read .quorvel.yml: Invalid argument\n"},
      {"more than 64 MiB",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(0, ::ftruncate(fd, (off_t{64} << 20) + 1));
         ::close(fd);
       },
       "read .quorvel.yml: File too large\n"},
      {"a link to a regular file",
       [](const std::string& path) {
         writeFile(path + ".real", "ls:\n  .js: lowercase\n");
         ASSERT_EQ(0, ::symlink(".quorvel.yml.real", path.c_str()));
       },
       ""},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    c.make(dir.join(".quorvel.yml"));
    RunResult got = runQuorvel(dir.path());
    EXPECT_EQ(c.want[0] == '\0' ? 0 : 1, got.status) << c.name;
    EXPECT_EQ(c.want, got.err) << c.name;
  }
}

// "--version" and "--help", each as the one argument, print on standard
// output without reading the configuration ("--explain" alone explains,
// and "--explain" first with paths after it explains them); any other
// command line is ignored and the whole tree is linted.
TEST(E2eTest, CommandLine) {
  ScopedTempDir empty;
  RunResult got = runQuorvelWith(empty.path(), {"--version"});
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("quorvel " QUORVEL_VERSION "\n", got.out);
  EXPECT_EQ("", got.err);
  got = runQuorvelWith(empty.path(), {"--help"});
  EXPECT_EQ(0, got.status);
  EXPECT_EQ(0u, got.out.rfind("Usage: quorvel\n", 0)) << got.out;
  EXPECT_NE(std::string::npos, got.out.find(".quorvel.yml")) << got.out;
  EXPECT_NE(std::string::npos, got.out.find("Exit status")) << got.out;
  EXPECT_EQ("", got.err);

  ScopedTempDir dir;
  writeTree(dir.path(), {"Bad.js", "good.js"});
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .js: lowercase\n");
  const std::vector<std::vector<std::string>> ignored = {
      {"Bad.js"},
      {"good.js", "Bad.js"},
      {"--version", "--help"},
      {"--help", "x"},
      {"-h"},
      {"-v"},
      {"--VERSION"},
      {"--version="},
      {""},
      {"x", "--version"},
      {"x", "--explain"},
      {"x", "--explain", "Bad.js"},
      {"--init", "Bad.js"},
      {"--Explain"},
  };
  for (const auto& args : ignored) {
    got = runQuorvelWith(dir.path(), args);
    EXPECT_EQ(1, got.status) << args[0];
    EXPECT_EQ("./Bad.js failed for rules: lowercase\n", got.err) << args[0];
    EXPECT_EQ("", got.out) << args[0];
  }
}

// Standard error closed by its reader (as in `quorvel 2>&1 | head -1`):
// the lines that can't be written are dropped, and the status stays 1.
TEST(E2eTest, ClosedStandardErrorIsNoDeath) {
  ScopedTempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 2000; ++i) files.push_back("Bad" + std::to_string(i) + ".js");
  writeTree(dir.path(), files);
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .js: lowercase\n");
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  ::close(fds[0]);
  const Command command = quorvelCommand(QUORVEL_BINARY);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // An ignored signal stays ignored across exec: start from the default.
    std::signal(SIGPIPE, SIG_DFL);
    ::dup2(fds[1], STDERR_FILENO);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    ::execv(command.path(), command.argv());
    ::_exit(127);
  }
  ::close(fds[1]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << WTERMSIG(wstatus);
  EXPECT_EQ(1, WEXITSTATUS(wstatus));
}

TEST(E2eTest, LinksAreNamesNotDirectories) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"real-dir/Inner.js", "Link.js -> real-dir", "LinkDir -> real-dir"});
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .dir: kebabcase\n  .js: kebabcase\n");
  RunResult got = runQuorvel(dir.path());
  EXPECT_EQ(1, got.status);
  // Link.js is judged as a file; LinkDir has no configured ending.
  EXPECT_EQ(
      "./Link.js failed for rules: kebabcase\n./real-dir/Inner.js failed for rules: kebabcase\n",
      got.err);
}

TEST(E2eTest, IgnoreList) {
  runE2eCases({
      {"ignored directories are passed over",
       "ls:\n  .dir: kebabcase\n  .js: kebabcase\nignore:\n  - node_modules\n  - src/Legacy\n  - "
       "./Vendor\n",
       {"node_modules/Bad/X.js", "src/Legacy/Y.js", "src/Z.js", "Vendor/A.js", "sub/node_modules/"},
       1,
       "./src/Z.js failed for rules: kebabcase\n./sub/node_modules failed for rules: kebabcase\n"},
      {"flow list",
       "ls:\n  .js: kebabcase\nignore: [Bad.js, 'x/Y.js']\n",
       {"Bad.js", "x/Y.js"},
       0,
       ""},
      {"everything", "ls:\n  .js: kebabcase\nignore:\n  -\n", {"A.js", "d/B.js"}, 0, ""},
      {"dot ignores only the root",
       "ls:\n  .js: kebabcase\nignore: ['.']\n",
       {"A.js"},
       1,
       "./A.js failed for rules: kebabcase\n"},
      {"whole components only",
       "ls:\n  .js: kebabcase\nignore:\n  - src\n",
       {"srcx/A.js"},
       1,
       "./srcx/A.js failed for rules: kebabcase\n"},
      {"items are text",
       "ls:\n  .js: kebabcase\nignore:\n  - 2021\n  - yes\n",
       {"2021/A.js", "yes/B.js"},
       0,
       ""},
  });
}

// A directory that cannot be read is judged by its name and its entries are
// skipped; a directory that can be listed but not searched makes its
// entries' status unreadable, which ends the run.
TEST(E2eTest, PermissionsOfDirectories) {
  if (!canRunUnprivileged()) GTEST_SKIP() << "running as root and no user nobody to drop to";
  ScopedTempDir dir;
  writeTree(dir.path(), {"closed/Bad.js", "listed/x.js", "Top.js"});
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .dir: kebabcase\n  .js: kebabcase\n");
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  ASSERT_EQ(0, ::chmod(dir.join("closed").c_str(), 0));
  RunResult got = runQuorvel(dir.path(), true);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("./Top.js failed for rules: kebabcase\n", got.err);
  // With the failing name gone, an unreadable directory still ends in 0.
  ASSERT_EQ(0, ::rename(dir.join("Top.js").c_str(), dir.join("top.js").c_str()));
  got = runQuorvel(dir.path(), true);
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("", got.err);

  ASSERT_EQ(0, ::chmod(dir.join("listed").c_str(), 0644));
  got = runQuorvel(dir.path(), true);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(". not found\n", got.err);

  // An ignored entry never causes an error.
  writeFile(dir.join(".quorvel.yml"),
            "ls:\n  .dir: kebabcase\n  .js: kebabcase\nignore:\n  - listed/x.js\n");
  got = runQuorvel(dir.path(), true);
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("", got.err);
}

// An entry whose status can't be read ends the run with the walk root's
// name, also deep in the tree, whatever the listing says of its type.
TEST(E2eTest, UnsearchableDirectoryDeepInTheTree) {
  if (!canRunUnprivileged()) GTEST_SKIP() << "running as root and no user nobody to drop to";
  ScopedTempDir dir;
  writeTree(dir.path(), {"a/b/c/listed/x", "a/b/c/listed/y/", "z"});
  writeFile(dir.join(".quorvel.yml"), "");
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  ASSERT_EQ(0, ::chmod(dir.join("a/b/c/listed").c_str(), 0644));
  RunResult got = runQuorvel(dir.path(), true);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(". not found\n", got.err);
  EXPECT_EQ("", got.out);
}

// Glob keys meet the same permissions before the walk as the walk does,
// and their errors come first.
TEST(E2eTest, PermissionsUnderGlobKeys) {
  if (!canRunUnprivileged()) GTEST_SKIP() << "running as root and no user nobody to drop to";
  ScopedTempDir dir;
  writeTree(dir.path(), {"closed/b/dead -> nowhere", "listed/components/", "Top.js"});
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  // "closed" can be searched but not listed: the walk never sees its
  // entries, yet the expansion lists closed/b and meets the dangling link.
  ASSERT_EQ(0, ::chmod(dir.join("closed").c_str(), 0711));
  writeFile(dir.join(".quorvel.yml"),
            "ls:\n  .js: kebabcase\n  closed/b/*:\n    .dir: kebabcase\n");
  RunResult got = runQuorvel(dir.path(), true);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("stat ./closed/b/dead: No such file or directory\n", got.err);
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .js: kebabcase\n  closed/*:\n    .dir: kebabcase\n");
  got = runQuorvel(dir.path(), true);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("./Top.js failed for rules: kebabcase\n", got.err);

  // "listed" can be listed but not searched: the match's status can't be
  // read, which the expansion reports before the walk would.
  ASSERT_EQ(0, ::chmod(dir.join("listed").c_str(), 0644));
  writeFile(dir.join(".quorvel.yml"),
            "ls:\n  .js: kebabcase\n  \"**/components\":\n    .dir: kebabcase\n");
  got = runQuorvel(dir.path(), true);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("stat ./listed/components: Permission denied\n", got.err);
}

// The lines of `text`, each whole; a last line without its line end is
// one too.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// --explain prints on standard output: the configuration's mistakes, then
// every failing name with its reason (names escaped as the report escapes
// them), then the count; its status is 1 when it found anything.
TEST(E2eTest, Explain) {
  struct Case {
    const char* name;
    const char* config;
    std::vector<std::string> files;
    int wantStatus;
    std::vector<std::string> wantOut;
  };
  const std::vector<Case> cases = {
      {"nothing to say",
       "ls:\n  .js: kebabcase\nignore:\n  - .git\n",
       {"a-b.js"},
       0,
       {"0 mistakes in .quorvel.yml, 0 failing names"}},
      {"mistakes and failing names",
       "ls:\n  .js: kebabcase\n  src:\n    .ts: camelcase\n  lib: \nignores:\n  - x\n",
       {"Bad\x1bName.js", "src/ok.ts", "src/b.js"},
       1,
       {".quorvel.yml:3:3: The key `src` takes the place of `ls` for its folder and the names "
        "below it (nested keys replace, they do not add): `.js` no longer judges 1 name there, "
        "such as `./src/b.js`. To judge them, repeat `.js: kebabcase` under `src`; to judge "
        "nothing there on purpose, write `{}`.",
        ".quorvel.yml:5:3: Nothing after the colon: this key is skipped and changes nothing. If "
        "the lines below were meant to belong to it, indent them one level deeper; to give a "
        "folder no rules at all, write `{}` after the colon; otherwise remove the key.",
        ".quorvel.yml:6:1: Only `ls` and `ignore` are read at the top of .quorvel.yml (written in "
        "lower case); any other key, a misspelt one too, is passed over without a word. Check the "
        "spelling, or indent the key below `ls:` if it was meant to be one of its keys.",
        "./Bad\\x1bName.js: key `ls` (.quorvel.yml:1:1), ending `.js` (.quorvel.yml:2:3), name "
        "`Bad\\x1bName`: failed kebabcase",
        "3 mistakes in .quorvel.yml, 1 failing name"}},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    writeTree(dir.path(), c.files);
    writeFile(dir.join(".quorvel.yml"), c.config);
    RunResult got = runQuorvelWith(dir.path(), {"--explain"});
    EXPECT_EQ(c.wantStatus, got.status) << c.name;
    EXPECT_EQ(c.wantOut, linesOf(got.out)) << c.name << ":\n" << got.out;
    EXPECT_EQ("", got.err) << c.name;
  }
}

// --explain PATH... tells for each path, one line each, how a run judges
// it or why it does not; the status is 1 when one of them fails.
TEST(E2eTest, ExplainPaths) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"src/index.js", "src/Bad_Name.js", "README", "node_modules/x/Y.js",
                         "docs/a.md", "lib/"});
  ASSERT_EQ(0, ::symlink("src", dir.join("lnk").c_str()));
  writeFile(dir.join(".quorvel.yml"),
            "ls:\n  .dir: kebabcase\n  .js: kebabcase\n  '**/node_modules': {}\n"
            "ignore:\n  - docs\n");
  char* real = ::realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(nullptr, real);
  const std::string absolute = std::string(real) + "/src/index.js";
  std::free(real);
  RunResult got = runQuorvelWith(
      dir.path(), {"--explain", "src/Bad_Name.js", absolute, "./src//", "README", "lnk/index.js",
                   "node_modules/x/Y.js", "docs/a.md", "lib/none.js", "src/../README", "/"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("", got.err);
  const std::vector<std::string> want = {
      "./src/Bad_Name.js: key `ls` (.quorvel.yml:1:1), ending `.js` (.quorvel.yml:3:3), name "
      "`Bad_Name`, rules `kebabcase` (.quorvel.yml:3:8): fails",
      "./src/index.js: key `ls` (.quorvel.yml:1:1), ending `.js` (.quorvel.yml:3:3), name "
      "`index`, rules `kebabcase` (.quorvel.yml:3:8): passes",
      "./src: key `ls` (.quorvel.yml:1:1), ending `.dir` (.quorvel.yml:2:3), name `src`, rules "
      "`kebabcase` (.quorvel.yml:2:9): passes",
      "./README: not judged: its name has no ending, and key `ls` (.quorvel.yml:1:1) judges only "
      "names with an ending it has",
      "./lnk/index.js: not walked: `./lnk` is a link, which the walk does not follow",
      "./node_modules/x/Y.js: not judged: key `**/node_modules` (.quorvel.yml:4:3) gives it no "
      "rules",
      "./docs/a.md: not judged: the ignore entry `docs` (.quorvel.yml:6:5) leaves it out",
      "./lib/none.js: no such file or folder",
      "src/../README: it steps back through `..`, which the walk never does: name it by its path "
      "without `..`",
      "/: outside the tree: the walk starts from the working directory `" +
          absolute.substr(0, absolute.size() - 13) + "`",
  };
  EXPECT_EQ(want, linesOf(got.out)) << got.out;

  got = runQuorvelWith(dir.path(), {"--explain", "src/index.js", "README"});
  EXPECT_EQ(0, got.status) << got.out;
  EXPECT_EQ(2u, linesOf(got.out).size()) << got.out;

  // Where the run can't start, the mistakes that the file shows, and the
  // plain run's line.
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .js: kebab-case | snake-case\n");
  const RunResult plain = runQuorvel(dir.path());
  got = runQuorvelWith(dir.path(), {"--explain", "src/index.js"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(plain.err, got.err);
  EXPECT_EQ(std::vector<std::string>{".quorvel.yml:2:21: Unknown rule `snake-case`, perhaps "
                                     "`snakecase` or `snake_case`" +
                                     std::string(mistake::kUnknownRule).substr(12)},
            linesOf(got.out));
}

// Where a plain run ends on an error, --explain ends with the same line on
// standard error and status 1, after the mistakes that the configuration's
// text shows.
TEST(E2eTest, ExplainEndsWithThePlainRunsError) {
  // The editor's words, after the name of the rule and the nearest ones.
  const std::string unknownRuleTail =
      std::string(mistake::kUnknownRule).substr(std::string_view("Unknown rule").size());
  struct Case {
    const char* name;
    const char* config;  // Null: no configuration file.
    std::vector<std::string> files;
    std::vector<std::string> wantOut;
  };
  const std::vector<Case> cases = {
      {"no configuration file",
       nullptr,
       {"a.js"},
       {".quorvel.yml: there is none in the working directory, so a run checks nothing. `quorvel "
        "--init` writes a first one, inferred from the names of the tree below it."}},
      {"malformed YAML", "ls: [\n", {"a.js"}, {}},
      {"a tab in the indentation",
       "ls:\n  .js: kebabcase\n \t.ts: camelcase\n",
       {"a.js"},
       {".quorvel.yml:3:2: A tab in the indentation of this line: YAML indents with blanks alone, "
        "so the file can't be read. Indent with blanks."}},
      {"values of the wrong kind",
       "ls: kebabcase\nignore: {a: 1}\n",
       {"a.js"},
       {".quorvel.yml:1:1: `ls` holds a mapping: ending keys such as `.js: kebabcase` and folder "
        "keys such as `src:`, each on its own line, indented below `ls:`.",
        ".quorvel.yml:2:1: `ignore` holds a list: each path on a line of its own, after `- `."}},
      {"a rule list that is no text",
       "ls:\n  src:\n    .js: [lowercase]\n",
       {"src/a.js"},
       {".quorvel.yml:3:5: A rule list is one text, rule names separated by `|`: write `.js: "
        "kebabcase | camelcase`, not a YAML list (`[kebabcase, camelcase]` or lines of `- "
        "kebabcase`), a number or true/false."}},
      {"an unknown rule",
       "ls:\n  .js: kebabcase | Lowercase\n  .ts: kebab\n",
       {"a.js"},
       {std::string(".quorvel.yml:2:20: Unknown rule `Lowercase`, perhaps `lowercase`") +
            unknownRuleTail,
        std::string(".quorvel.yml:3:8: Unknown rule `kebab`, perhaps `kebabcase` or `kebab-case`") +
            unknownRuleTail}},
      {"regex without a pattern",
       "ls:\n  .js: regex\n",
       {"a.js"},
       {".quorvel.yml:2:3: `regex` needs a pattern after its colon, with no blank before the "
        "colon: `regex:[a-z]+(\\.spec)?`."}},
      {"a pattern that does not compile",
       "ls:\n  .js: regex:[\nignore:\n  - /x\n",
       {"a.js"},
       {".quorvel.yml:4:5: An entry that begins or ends with `/` matches nothing. Write the path "
        "from the root without them: `node_modules`, `src/generated`."}},
      {"a malformed glob key", "ls:\n  'src/[a-]x*':\n    .js: kebabcase\n", {"src/ab/x.js"}, {}},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    writeTree(dir.path(), c.files);
    if (c.config != nullptr) writeFile(dir.join(".quorvel.yml"), c.config);
    const RunResult plain = runQuorvel(dir.path());
    const RunResult got = runQuorvelWith(dir.path(), {"--explain"});
    EXPECT_EQ(1, plain.status) << c.name;
    EXPECT_NE("", plain.err) << c.name;
    EXPECT_EQ(1, got.status) << c.name;
    EXPECT_EQ(plain.err, got.err) << c.name;
    EXPECT_EQ(c.wantOut, linesOf(got.out)) << c.name << ":\n" << got.out;
  }
}

}  // namespace
}  // namespace quorvel
