// End-to-end runs on trees and configurations built to break a linter: very
// deep and very wide trees, odd bytes in names, link loops, huge or
// pathological configuration files. Each must end with its report or one
// error line and the right status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"
#include "walk.h"

namespace quorvel {
namespace {

TEST(HostileTest, TreeDeeperThanPathMax) {
  ScopedTempDir dir;
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .dir: lowercase\n  .js: lowercase\n");
  constexpr int kDepth = 5000;
  std::vector<std::string> chain(kDepth - 1, "d");
  chain.push_back("Bad");
  writeChain(dir.path(), chain, [](std::size_t depth) {
    return depth == kDepth ? std::vector<std::string>{"X.js"} : std::vector<std::string>{};
  });
  std::string path = ".";
  for (int i = 0; i < kDepth - 1; ++i) path += "/d";
  path += "/Bad";
  RunResult got = runQuorvel(dir.path());
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(path + " failed for rules: lowercase\n" + path + "/X.js failed for rules: lowercase\n",
            got.err);
}

// A chain of 4,000 folders with names of 250 bytes: its deepest path holds
// a million bytes, and a walk that kept the path of each folder on the way
// down would hold two billion. The run gives its whole report within an
// address space of 512 MiB, far more than the path and the listing
// threads' stacks and arenas need.
TEST(HostileTest, DeepChainWithinAMemoryLimit) {
#ifdef QUORVEL_EMULATOR
  GTEST_SKIP() << "an emulator needs address space of its own";
#endif
  if (kUnderSanitizer) GTEST_SKIP() << "a sanitizer's runtime needs more address space";
  ScopedTempDir dir;
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .dir: kebabcase\n  .js: kebabcase\n");
  constexpr std::size_t kDepth = 4000;
  const std::string name(250, 'a');
  writeChain(dir.path(), std::vector<std::string>(kDepth, name), [](std::size_t depth) {
    return depth == kDepth ? std::vector<std::string>{"Bad_X.js"} : std::vector<std::string>{};
  });
  std::string path = ".";
  for (std::size_t i = 0; i < kDepth; ++i) path += "/" + name;
  const RunResult got = runQuorvel(dir.path(), false, std::size_t{512} << 20);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("", got.out);
  EXPECT_TRUE(got.err == path + "/Bad_X.js failed for rules: kebabcase\n")
      << got.err.substr(0, 200);
}

// Glob keys over a tree whose paths outgrow the host's whole-path limit:
// matched while the walk goes down, from its listings, "src/**" gives its
// rules to every directory below src and "src/**/x" to the deep "x". The
// link beside the deep "x", which the walk does not follow, is matched
// through the host relative to its directory.
TEST(HostileTest, GlobKeysBelowThePathLimit) {
  ScopedTempDir dir;
  writeFile(dir.join(".quorvel.yml"),
            "ls:\n  \"src/**\":\n    .dir: lowercase\n  \"src/**/x\":\n    .dir: regex:X\n");
  constexpr int kDepth = 2100;
  std::vector<std::string> chain = {"src"};
  chain.resize(kDepth + 1, "d");
  chain.insert(chain.end(), {"x", "Bad"});
  writeChain(dir.path(), chain, [](std::size_t depth) {
    return depth == kDepth + 1 ? std::vector<std::string>{"l -> x"} : std::vector<std::string>{};
  });
  std::string path = "./src";
  for (int i = 0; i < kDepth; ++i) path += "/d";
  path += "/x";
  RunResult got = runQuorvel(dir.path());
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(path + " failed for rules: regex (X)\n" + path + "/Bad failed for rules: lowercase\n",
            got.err);
}

TEST(HostileTest, HundredThousandEntriesInOneDirectory) {
  ScopedTempDir dir;
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .js: kebabcase\n");
  std::vector<std::string> names;
  std::string want;
  for (int i = 0; i < 100000; ++i) {
    char name[32];
    const bool bad = i % 25000 == 7;
    std::snprintf(name, sizeof name, bad ? "f%06d_Bad.js" : "f%06d.js", i);
    names.push_back(name);
    if (bad) want += std::string("./") + name + " failed for rules: kebabcase\n";
  }
  writeChain(dir.path(), {}, [&](std::size_t) { return names; });
  RunResult got = runQuorvel(dir.path());
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(want, got.err);
}

TEST(HostileTest, OddBytesInNames) {
  const std::string longName(250, 'A');
  RunResult got = lintTree("ls:\n  .js: lowercase\n  .dir: lowercase\n",
                           {"bad\xff\xfe.js", "ctl\x01\x1b[31m.js", "new\nLine.js",
                            longName + ".js", "ok\xc3\xa9.js", "\xed\xa0\x80/"});
  EXPECT_EQ(1, got.status);
  // Bytes that are no UTF-8 count as no letter; a line feed in a name is
  // reported escaped, so the report stays one line per name.
  EXPECT_EQ("./" + longName +
                ".js failed for rules: lowercase\n./new\\nLine.js failed for rules: lowercase\n",
            got.err);
}

TEST(HostileTest, LinkLoopsInTheWalk) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"sub/Self.lnk -> .", "A.lnk -> B.lnk", "B.lnk -> A.lnk"});
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .dir: kebabcase\n  .lnk: kebabcase\n");
  RunResult got = runQuorvel(dir.path());
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(
      "./A.lnk failed for rules: kebabcase\n./B.lnk failed for rules: kebabcase\n"
      "./sub/Self.lnk failed for rules: kebabcase\n",
      got.err);
}

// Directories appear and vanish while the walk runs: every run must end
// with its report or the walk's error, never a crash.
// Links that fan out into a web: 25 directories, each with two links to
// the next, are 2^24 paths for a "**" to follow, though only 25
// directories. Each is entered once for each place in the pattern, so the
// run ends at once, with the same report; a link that leads nowhere below
// the web, matched by "**/x", still ends the run with its status error,
// named by the first path that reaches it.
TEST(HostileTest, WebsOfLinksUnderDoubleStar) {
  for (bool dangling : {false, true}) {
    ScopedTempDir dir;
    std::vector<std::string> entries;
    for (int i = 0; i < 24; ++i) {
      for (const char* link : {"a", "b"}) {
        entries.push_back("d" + std::to_string(i) + "/" + link + " -> ../d" +
                          std::to_string(i + 1));
      }
    }
    entries.push_back("d24/Bad.js");
    if (dangling) entries.push_back("d24/x -> nowhere");
    writeTree(dir.path(), entries);
    writeFile(dir.join(".quorvel.yml"),
              "ls:\n  \"**\":\n    .js: lowercase\n  \"**/x\":\n    .js: lowercase\n");
    RunResult got = runQuorvel(dir.path());
    EXPECT_EQ(1, got.status) << dangling;
    EXPECT_EQ(dangling ? "stat ./d0/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/x: "
                         "No such file or directory\n"
                       : "./d24/Bad.js failed for rules: lowercase\n",
              got.err)
        << dangling;
  }
}

// One expression repeated many times in a rule list is compiled once: each
// compiled program of "\pL{300}" takes megabytes, 1,500 of them gigabytes.
// The run stays within 1 GiB and reports every use with its own text.
TEST(HostileTest, RepeatedExpressionIsCompiledOnce) {
  if (kUnderSanitizer) GTEST_SKIP() << "a sanitizer's runtime needs more address space";
  std::string list;
  std::string report;
  for (int i = 0; i < 1500; ++i) {
    list += i == 0 ? "" : " | ";
    list += "regex:\\pL{300}";
    report += i == 0 ? "" : " | ";
    report += "regex (\\pL{300})";
  }
  ScopedTempDir dir;
  writeTree(dir.path(), {"a.js"});
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .js: '" + list + "'\n");
  RunResult got = runQuorvel(dir.path(), false, std::size_t{1} << 30);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("./a.js failed for rules: " + report + "\n", got.err);
}

// 900 nested mappings of 1,000-byte keys with 4,000 empty mappings at the
// bottom (946 KB): the keys, joined, would be 3.6 GB of text. Kept by
// component, they take memory in proportion to the configuration, and the
// run gives its report within 1 GiB of address space.
TEST(HostileTest, LongNestedKeysTakeMemoryInProportion) {
  if (kUnderSanitizer) GTEST_SKIP() << "a sanitizer's runtime needs more address space";
  const std::string longKey(1000, 'k');
  std::string nested = "ls: {.js: kebabcase, src: {.js: lowercase}, ";
  for (int i = 0; i < 900; ++i) nested += (i == 0 ? "" : "{") + longKey + std::to_string(i) + ": ";
  nested += "{";
  for (int i = 0; i < 4000; ++i) nested += (i == 0 ? "e" : ", e") + std::to_string(i) + ": {}";
  nested += "}" + std::string(900, '}') + "\n";
  ScopedTempDir dir;
  writeTree(dir.path(), {"src/a_b.js", "src/lib/Upper.js", "Bad_Name.js", "good-name.js"});
  writeFile(dir.join(".quorvel.yml"), nested);
  RunResult got = runQuorvel(dir.path(), false, std::size_t{1} << 30);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(
      "./Bad_Name.js failed for rules: kebabcase\n"
      "./src/lib/Upper.js failed for rules: lowercase\n",
      got.err);
  EXPECT_EQ("", got.out);
}

// An expression that RE2 refuses as too large for its program is refused
// quietly, in one line and status 1, within 1 GiB of address space.
TEST(HostileTest, ExpressionTooLargeForRe2) {
  if (kUnderSanitizer) GTEST_SKIP() << "a sanitizer's runtime needs more address space";
  std::string expression;
  for (int i = 0; i < 250000; ++i) expression += "a.";
  ScopedTempDir dir;
  writeTree(dir.path(), {"src/a.js"});
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .js: 'regex:" + expression + "'\n");
  RunResult got = runQuorvel(dir.path(), false, std::size_t{1} << 30);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("error parsing regexp: expression too large: `^" + expression + "$`\n", got.err);
  EXPECT_EQ("", got.out);
}

// A key of 100,000 alternatives that span components, before a long
// literal run, is one automaton of the key's size: it applies where it
// matches, within 1 GiB of address space.
TEST(HostileTest, ManyAlternativesAcrossComponents) {
  if (kUnderSanitizer) GTEST_SKIP() << "a sanitizer's runtime needs more address space";
  const std::string zs(200, 'z');
  std::string config = "ls:\n  ? \"{";
  for (int i = 0; i < 100000; ++i) config += (i == 0 ? "x" : ",x") + std::to_string(i) + "/y";
  config += "}/" + zs + "/*\"\n  : {.js: lowercase}\n";
  ScopedTempDir dir;
  writeTree(dir.path(), {"src/A.js", "x99999/y/" + zs + "/sub/B.js", "x7/y/" + zs + "/C.js"});
  writeFile(dir.join(".quorvel.yml"), config);
  RunResult got = runQuorvel(dir.path(), false, std::size_t{1} << 30);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("./x99999/y/" + zs + "/sub/B.js failed for rules: lowercase\n", got.err);
  EXPECT_EQ("", got.out);
}

// Chains of alternatives that may skip a component ("{a/,}" or "{**/,}"
// repeated thousands of times) would take time quadratic in the key's
// length to analyse, and far more to spell out: such a key is refused at
// once. Short chains still match.
TEST(HostileTest, ChainsOfSkippableAlternatives) {
  struct Case {
    const char* name;
    std::string key;
    const char* wantErr;
  };
  std::string longChain;
  std::string longStars;
  std::string optionalFolders;
  for (int i = 0; i < 8000; ++i) {
    longChain += "{a/,}";
    longStars += "{**/,}";
    optionalFolders += "{a,}/";
  }
  // Spelled out where the base is cut, one level at a time.
  const std::string nested = std::string(100000, '{') + "a," + std::string(100000, '}') + "/x";
  const Case kCases[] = {
      {"short chain", "{a/,}{a/,}{a/,}x", "./a/a/x/B.js failed for rules: lowercase\n"},
      {"long chain", longChain + "x", "too many alternatives in pattern\n"},
      {"long chain of stars", longStars + "x", "too many alternatives in pattern\n"},
      {"short chain of optional folders", "{a,}/{a,}/x",
       "./a/a/x/B.js failed for rules: lowercase\n"},
      {"long chain of optional folders", optionalFolders + "x",
       "too many alternatives in pattern\n"},
      {"deeply nested optional folder", nested, "too many alternatives in pattern\n"},
  };
  for (const Case& c : kCases) {
    ScopedTempDir dir;
    writeTree(dir.path(), {"a/a/x/B.js", "a/B.js"});
    writeFile(dir.join(".quorvel.yml"), "ls:\n  ? \"" + c.key + "\"\n  : {.js: lowercase}\n");
    RunResult got = runQuorvel(dir.path());
    EXPECT_EQ(1, got.status) << c.name;
    EXPECT_EQ(c.wantErr, got.err) << c.name;
  }
}

TEST(HostileTest, DirectoriesVanishingDuringTheWalk) {
  ScopedTempDir dir;
  writeFile(dir.join(".quorvel.yml"), "ls:\n  .js: kebabcase\n");
  std::vector<std::string> files;
  for (int i = 0; i < 200; ++i) files.push_back("d" + std::to_string(i) + "/a/b/x.js");
  writeTree(dir.path(), files);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    for (int round = 0; !stop; ++round) {
      const std::string victim = dir.join("d" + std::to_string(round % 200));
      std::system(("rm -rf '" + victim + "'").c_str());
      writeTree(victim, {"a/b/x.js"});
    }
  });
  for (int run = 0; run < 10; ++run) {
    RunResult got = runQuorvel(dir.path());
    EXPECT_TRUE(got.status == 0 || (got.status == 1 && got.err == ". not found\n"))
        << got.status << " " << got.err;
    EXPECT_EQ("", got.out);
  }
  stop = true;
  churn.join();
}

// A chain of 200 directories with bad names at its top, in its middle and
// at its bottom, beside 100 directories read ahead by the listing
// threads, each with a bad name three levels down; then the same chain
// with a key that is expanded before the walk ("l/*" lies behind a link).
// With 16 to 128 descriptors, every run reports every bad name, or ends
// with one line that names the directory it could not open: never with a
// name passed over.
TEST(HostileTest, FewDescriptors) {
  std::vector<std::string> tree;
  std::string chain;
  for (int depth = 1; depth <= 200; ++depth) {
    chain += "d/";
    if (depth == 1 || depth == 70 || depth == 200) {
      tree.push_back(chain + "Bad_" + std::to_string(depth) + ".js");
    }
  }
  for (int i = 0; i < 100; ++i) tree.push_back("w" + std::to_string(i) + "/x/y/Bad.js");
  struct Case {
    const char* name;
    const char* config;
    std::vector<std::string> tree;
    std::size_t wantLines;
  };
  const std::vector<Case> cases = {
      {"walk", "ls:\n  .js: kebabcase\n", tree, 103},
      {"expanded key",
       "ls:\n  '**/bottom':\n    .js: kebabcase\n  'l/*':\n    .js: kebabcase\n",
       {chain + "bottom/Bad.js", "l -> d"},
       1},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    writeTree(dir.path(), c.tree);
    writeFile(dir.join(".quorvel.yml"), c.config);
    const RunResult plenty = runQuorvel(dir.path());
    ASSERT_EQ(1, plenty.status) << c.name;
    ASSERT_EQ(c.wantLines,
              static_cast<std::size_t>(std::count(plenty.err.begin(), plenty.err.end(), '\n')))
        << c.name << ": " << plenty.err;
    for (std::size_t openFiles : {16, 32, 64, 128}) {
      const RunResult got = runQuorvel(dir.path(), false, 0, openFiles);
      const std::string what = std::string(c.name) + ", " + std::to_string(openFiles);
      EXPECT_EQ(1, got.status) << what;
      EXPECT_EQ("", got.out) << what;
      if (got.err != plenty.err) {
        const std::string end = ": Too many open files\n";
        EXPECT_EQ(0u, got.err.find("open d/d/")) << what << ": " << got.err;
        EXPECT_EQ(got.err.size() - end.size(), got.err.find(end)) << what << ": " << got.err;
      }
    }
  }
}

// A tree whose listing threads have work: more directories than the walk
// reads before it starts them, then one whose subdirectories (with paths
// too long to be kept without the heap) wait behind 5,000 files to visit,
// and wide directories; one bad name.
void writeWideTree(const std::string& root) {
  std::vector<std::string> entries = {"Bad_One.js"};
  for (int i = 10; i < 50; ++i) entries.push_back("a" + std::to_string(i) + "/b/");
  const std::string parent = "m-directory-with-a-long-name/";
  for (int i = 0; i < 5000; ++i) entries.push_back(parent + "a-" + std::to_string(i) + ".js");
  for (int i = 0; i < 20; ++i) entries.push_back(parent + "z-" + std::to_string(i) + "/c/");
  for (int wide = 0; wide < 4; ++wide) {
    for (int i = 0; i < 5000; ++i) {
      entries.push_back("z" + std::to_string(wide) + "/name-" + std::to_string(i) + ".js");
    }
  }
  writeTree(root, entries);
  writeFile(root + "/.quorvel.yml", "ls:\n  .js: kebabcase\n");
}

constexpr const char* kWideTreeReport = "./Bad_One.js failed for rules: kebabcase\n";

// Every allocation on the listing threads fails (a library loaded into the
// run sees to it): the run ends with the one line "out of memory" and
// status 1, however the thread that ran out was going to say so. A thread
// that takes no directory before the reader does allocates nothing, and
// the run gives its report: so runs are made until one runs out. Pinned to
// one processor, as `taskset -c 0` pins it (the runs inherit the pin), a
// run pays for no listing thread, where the host tells the processors that
// a run may use.
TEST(HostileTest, ListingThreadsOutOfMemory) {
#ifdef QUORVEL_EMULATOR
  GTEST_SKIP() << "the library to load is built for this machine";
#endif
  if (kUnderSanitizer) GTEST_SKIP() << "a sanitizer's runtime allocates in its own way";
  ScopedTempDir dir;
  writeWideTree(dir.path());
#if defined(__linux__) && !defined(QUORVEL_PORTABLE_POSIX)
  const std::vector<unsigned> pins = {0, 1};
#else
  const std::vector<unsigned> pins = {0};
#endif
  for (const unsigned pin : pins) {
    SCOPED_TRACE(pin == 0 ? "unpinned" : "pinned to one processor");
    std::optional<ScopedAffinity> affinity;
    if (pin != 0) {
      affinity.emplace(pin);
      ASSERT_TRUE(affinity->pinned());
      EXPECT_EQ(0u, defaultListingThreads());
    }
    ASSERT_EQ(0, ::setenv("LD_PRELOAD", QUORVEL_FAIL_ON_THREADS, 1));
    bool ranOut = false;
    for (int run = 0; run < 20 && !ranOut; ++run) {
      const RunResult got = runQuorvel(dir.path());
      EXPECT_EQ(1, got.status) << got.err;
      EXPECT_EQ("", got.out);
      EXPECT_TRUE(got.err == "out of memory\n" || got.err == kWideTreeReport) << got.err;
      ranOut = got.err == "out of memory\n";
      if (got.status != 1) break;
    }
    ASSERT_EQ(0, ::unsetenv("LD_PRELOAD"));
    // Without listing threads, nothing runs out.
    EXPECT_EQ(defaultListingThreads() > 0, ranOut);
  }
}

// Address-space limits from about the least in which a run gets going to
// well past what listing threads need for their stacks: every run ends
// with its report, or with one line saying that memory ran out (in the
// words of the configuration's decoder where that was reading), and
// status 1; never with a signal.
TEST(HostileTest, AddressSpaceLimits) {
#ifdef QUORVEL_EMULATOR
  GTEST_SKIP() << "an emulator needs address space of its own";
#endif
  if (kUnderSanitizer) GTEST_SKIP() << "a sanitizer's runtime needs more address space";
  ScopedTempDir small;
  writeTree(small.path(), {"a.js"});
  writeFile(small.join(".quorvel.yml"), "ls:\n  .js: kebabcase\n");
  // The least address space in which a small tree is linted, to 64 KiB.
  std::size_t low = std::size_t{1} << 20;
  std::size_t high = std::size_t{256} << 20;
  ASSERT_EQ(0, runQuorvel(small.path(), false, high).status);
  while (high - low > (std::size_t{64} << 10)) {
    const std::size_t middle = low + (high - low) / 2;
    (runQuorvel(small.path(), false, middle).status == 0 ? high : low) = middle;
  }
  ScopedTempDir dir;
  writeWideTree(dir.path());
  for (std::size_t limit = high; limit < high + (std::size_t{32} << 20);
       limit += std::size_t{256} << 10) {
    const RunResult got = runQuorvel(dir.path(), false, limit);
    const std::string what = std::to_string(limit >> 10) + " KiB: " + got.err;
    EXPECT_EQ(1, got.status) << what;
    EXPECT_EQ("", got.out) << what;
    EXPECT_TRUE(got.err == kWideTreeReport || got.err == "out of memory\n" ||
                got.err == "yaml: out of memory\n")
        << what;
  }
}

// A stack of 64 KiB, for the run and for each of its threads, is enough:
// no buffer of that size stands on a stack. A small tree and one wide
// enough for the listing threads give their reports, --explain its
// explanation, --init its configuration with what git said.
TEST(HostileTest, SmallStack) {
#ifdef QUORVEL_EMULATOR
  GTEST_SKIP() << "an emulator needs a stack of its own";
#endif
  if (kUnderSanitizer) GTEST_SKIP() << "a sanitizer's runtime needs a larger stack";
  constexpr std::size_t kStack = std::size_t{64} << 10;
  ScopedTempDir small;
  writeTree(small.path(), {"src/a.js", "Bad_Name.js"});
  writeFile(small.join(".quorvel.yml"), "ls:\n  .js: kebabcase\n");
  RunResult got = runQuorvelWith(small.path(), {}, kStack);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("./Bad_Name.js failed for rules: kebabcase\n", got.err);
  got = runQuorvelWith(small.path(), {"--explain"}, kStack);
  EXPECT_EQ(1, got.status) << got.err;
  EXPECT_EQ("", got.err);
  EXPECT_NE(std::string::npos, got.out.find("0 mistakes in .quorvel.yml, 1 failing name"))
      << got.out;
  ScopedTempDir wide;
  writeWideTree(wide.path());
  got = runQuorvelWith(wide.path(), {}, kStack);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(kWideTreeReport, got.err);
  ScopedTempDir fresh;
  writeTree(fresh.path(), {"src/a.js", "src/b-c.js"});
  got = runQuorvelWith(fresh.path(), {"--init"}, kStack);
  EXPECT_EQ(0, got.status) << got.err;
  EXPECT_EQ("", got.err);
  EXPECT_EQ(0u, got.out.find("Wrote .quorvel.yml:\n")) << got.out;
  EXPECT_NE(std::string::npos, got.out.find("\ngit: ")) << got.out;
}

TEST(HostileTest, PathologicalConfigurations) {
  // Ten mappings each naming the one below ten times: 10^10 keys expanded.
  std::string bomb = "a0: &a0 {.js: lowercase}\n";
  for (int i = 1; i <= 10; ++i) {
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " {";
    for (int j = 0; j < 10; ++j)
      bomb += (j ? ", k" : "k") + std::to_string(j) + ": *a" + std::to_string(i - 1);
    bomb += "}\n";
  }
  bomb += "ls: *a10\n";

  std::string nested = "ls:\n";
  for (int i = 0; i < 10000; ++i) nested += std::string(2 + 2 * i, ' ') + "d:\n";

  std::string flowNested = "ls: " + std::string(10000, '[') + std::string(10000, ']') + "\n";

  std::string big = "ls:\n";
  while (big.size() < 10 * 1000 * 1000) {
    big += "  dir" + std::to_string(big.size()) + ":\n    .js: kebabcase | camelcase\n";
  }

  struct Case {
    const char* name;
    std::string config;
  };
  const Case kCases[] = {
      {"alias bomb", bomb},
      {"deep block nesting", nested},
      {"deep flow nesting", flowNested},
      {"merge loop", "a: &a\n  <<: *a\nls: *a\n"},
      {"self alias", "ls: &x\n  d: *x\n"},
      {"ten megabytes", big},
  };
  for (const Case& c : kCases) {
    RunResult got = lintTree(c.config, {"Some_File.js", "dir/"});
    // Each ends with a verdict (0 or 1) and at most one error line.
    EXPECT_TRUE(got.status == 0 || got.status == 1) << c.name << ": " << got.status;
    if (got.status == 1) EXPECT_NE("", got.err) << c.name;
    EXPECT_EQ("", got.out) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
