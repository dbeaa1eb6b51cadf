// The expansion of glob keys on disk: bases, components, alternatives,
// "**", malformed parts, escapes, odd bytes and links.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "env.h"
#include "glob.h"
#include "memory_env.h"
#include "os.h"
#include "test_util.h"

namespace quorvel {
namespace {

struct ExpandCase {
  const char* pattern;  // As configured, without the leading "./".
  std::vector<std::string> want;
};

void expectExpansions(const std::vector<ExpandCase>& cases, Env& env) {
  for (const ExpandCase& c : cases) {
    Result<std::vector<std::string>> got = expandGlob(p(std::string("./") + c.pattern), env);
    ASSERT_TRUE(got.ok()) << c.pattern << ": " << got.status().message();
    std::vector<std::string> want;
    for (const std::string& path : c.want) want.push_back(p(path));
    EXPECT_EQ(want, got.value()) << c.pattern;
  }
}

// Runs each test inside a fresh temporary directory.
class GlobExpandTest : public ::testing::Test {
 protected:
  void make(const std::vector<std::string>& entries) { writeTree(dir_.path(), entries); }

  void expectExpansions(const std::vector<ExpandCase>& cases) {
    quorvel::expectExpansions(cases, *Env::Default());
  }

  void expectSyntaxError(const char* pattern) {
    Result<std::vector<std::string>> got = expandGlob(p(std::string("./") + pattern));
    ASSERT_FALSE(got.ok()) << pattern;
    EXPECT_EQ("syntax error in pattern", got.status().message()) << pattern;
  }

  ScopedTempDir dir_;
  InDir in_{dir_.path()};
};

TEST_F(GlobExpandTest, BaseAndComponents) {
  make({"src/.hidden/", "src/alpha/", "src/main/", "src/x/", "src/x.d/", "src/zeta/",
        "src/file.txt", "test/x/", "empty/"});
  const std::vector<std::string> kAllOfSrc = {
      "src/.hidden", "src/alpha", "src/file.txt", "src/main", "src/x", "src/x.d", "src/zeta"};
  expectExpansions({
      {"src/*", kAllOfSrc},
      {"src/../src/*", kAllOfSrc},  // The base is cleaned and carried as spelled.
      {"./src//./*", kAllOfSrc},
      {"test/../src/*", kAllOfSrc},
      {"*", {"empty", "src", "test"}},
      {"src/[a-m]*", {"src/alpha", "src/file.txt", "src/main"}},
      {"src/[^a-m]*", {"src/.hidden", "src/x", "src/x.d", "src/zeta"}},
      {"src/x*.d", {"src/x.d"}},
      {"src/.*", {"src/.hidden"}},
      {"src/*.txt", {"src/file.txt"}},  // Files match; the caller keeps directories.
      {"*/x", {"src/x", "test/x"}},
      {"{src,test}/x", {"src/x", "test/x"}},
      {"src/q*", {}},
      {"empty/*", {}},
      {"missing/*", {}},
      {"src/file.txt/*", {}},  // A base that is a file.
      {"src/file.txt*/*", {}},
      {"src/*/", {}},  // An empty component matches no name.
  });
}

// A base that climbs out of the working directory is never listed: its
// matches would lie outside the tree, and listing there would cost what
// the file system holds above the tree. Outside lie folders the keys
// would match, a malformed part they would reach and a dangling link.
TEST(GlobOutsideTest, BasesThatLeaveTheTreeAreNotListed) {
  ScopedTempDir outer;
  writeTree(outer.path(), {"in/x/", "in/src/", "out/a/", "[/"});
#ifndef _WIN32
  writeTree(outer.path(), {"gone -> nowhere"});  // Where the host lets us make a link.
#endif
  InDir in(outer.join("in"));
  expectExpansions({{"../*", {}},
                    {"../**", {}},
                    {"x/../../out/*", {}},
                    {"../[", {}},
                    {"../gone*", {}},
                    {"{..,x}/*", {}},
                    {"x/../*", {"src", "x"}}},  // Back inside: listed as always.
                   *Env::Default());
}

TEST_F(GlobExpandTest, AlternativesAcrossComponents) {
  make({"src/x/", "src/ax/", "src/xy/z/", "src/xw/", "src/xv/"});
  expectExpansions({
      {"src/{a,}x", {"src/ax", "src/x"}},
      {"src/{}x", {"src/x"}},
      // Alternatives are matched together, depth first through the listings.
      {"src/x{y/z,w}", {"src/xw", "src/xy/z"}},
      {"src/x{y/{z,q},{w,v}}", {"src/xv", "src/xw", "src/xy/z"}},
      {"{src/x{y/z,w},src/ax}", {"src/xw", "src/xy/z", "src/ax"}},
      {"{src/x,nothing/[}", {"src/x"}},  // The malformed alternative is never reached.
      {"{src,src}/x", {"src/x"}},
  });
}

TEST_F(GlobExpandTest, DoubleStar) {
  make({"src/lib/", "src/a/lib/", "src/a/b/lib/", "src/a/b/f.txt", "other/"});
  expectExpansions({
      {"src/**", {"src/a", "src/a/b", "src/a/b/f.txt", "src/a/b/lib", "src/a/lib", "src/lib"}},
      {"src/**/lib", {"src/lib", "src/a/lib", "src/a/b/lib"}},
      {"src/**/**/lib", {"src/lib", "src/a/lib", "src/a/b/lib"}},
      {"**/b", {"src/a/b"}},
      {"src/**/*.txt", {"src/a/b/f.txt"}},
      {"src/a**", {"src/a"}},
      {"other/**", {}},
  });
}

TEST_F(GlobExpandTest, SeveralDoubleStarsReportEachPathOnce) {
  make({"c/a/a/a/a/"});
  expectExpansions({
      {"c/**/a/**/a", {"c/a/a", "c/a/a/a", "c/a/a/a/a"}},
      {"c/**/a/**", {"c/a/a", "c/a/a/a", "c/a/a/a/a"}},
  });
}

TEST_F(GlobExpandTest, MalformedPartsFailOnlyWhenReached) {
  make({"src/a/", "src/f.txt", "empty/"});
  expectSyntaxError("src/[a-]x");
  expectSyntaxError("src/zzz[");  // Whatever the names compared.
  expectSyntaxError("src/{a");
  expectSyntaxError("src/**/[");
  expectSyntaxError("*/[]");
  expectSyntaxError("{src/a,src/[}");
  expectExpansions({
      {"missing/[a-]x", {}},
      {"empty/[a-]x", {}},
      {"empty/**/[", {}},
      {"src/q*/{a", {}},  // No earlier component matched.
      {"src/a/[", {}},    // An empty directory on the way.
      {"src/f*/[", {}},   // Only a file matched before it.
      {"src/*/{a,b", {}},
  });
}

TEST_F(GlobExpandTest, EscapesAndLiteralBraces) {
  if (!kGlobEscapes) GTEST_SKIP() << "the backslash separates components here";
  make({"star/*/", "star/ab/", "a}/", "a,b/"});
  expectExpansions({
      {"star/\\*", {"star/*"}},
      {"star/*", {"star/*", "star/ab"}},
      {"star/{\\*,x}", {"star/*"}},
      {"a}", {"a}"}},
      {"a,b}", {}},
      {"{a\\,b,q}", {"a,b"}},
  });
  expectSyntaxError("star/a\\");  // A backslash at the very end.
}

TEST_F(GlobExpandTest, OddBytesInNames) {
  if (kSeparator == '\\') GTEST_SKIP() << "names are UTF-16 here, never odd bytes";
  make({"odd/\xff\xfe/", "odd/ok/"});
  expectExpansions({
      {"odd/*", {"odd/ok", "odd/\xff\xfe"}},
      {"odd/??", {"odd/ok", "odd/\xff\xfe"}},
      {"odd/\xff*", {"odd/\xff\xfe"}},
  });
}

// Keys whose alternatives spanning components spell out 2^14 patterns and
// more, or 20,000 alternatives: the automaton matches them together, so
// the work no longer grows with the number of combinations.
TEST_F(GlobExpandTest, CombinationsOfAlternativesAcrossComponents) {
  std::string repeated;
  for (int i = 0; i < 14; ++i) repeated += "{**,*/**}/";
  std::string aPath, bcPath, mixedPath, shortPath, chooses;
  for (int i = 0; i < 16; ++i) {
    aPath += "a/";
    bcPath += "b/c/";
    mixedPath += i % 2 == 0 ? "a/" : "b/c/";
    if (i < 15) shortPath += "a/";
    chooses += "{a/,b/c/}";
  }
  std::string thousands = "{";
  for (int i = 0; i < 20000; ++i) thousands += (i == 0 ? "x" : ",x") + std::to_string(i) + "/y";
  thousands += "}/*";
  make({"x/", "a/x/", "a/b/x/", "a/b/c/d/e/f/g/x/", "a/b/y/",             //
        aPath + "z/", bcPath + "z/", mixedPath + "z/", shortPath + "z/",  //
        "x19999/y/d/", "x5/y/e/", "x5/z/f/", "x20000/y/g/"});
  struct Want {
    std::string pattern;
    std::vector<std::string> matches;
  };
  const Want kCases[] = {
      {repeated + "x", {"a/b/c/d/e/f/g/x", "a/b/x", "a/x", "x"}},
      {chooses + "z", {aPath + "z", bcPath + "z", mixedPath + "z"}},
      {thousands, {"x19999/y/d", "x5/y/e"}},
  };
  for (const Want& c : kCases) {
    Result<std::vector<std::string>> got = expandGlob(p("./" + c.pattern));
    ASSERT_TRUE(got.ok()) << got.status().message();
    std::vector<std::string> matches = got.value();
    std::sort(matches.begin(), matches.end());
    matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
    std::vector<std::string> want;
    for (const std::string& path : c.matches) want.push_back(p(path));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, matches) << c.pattern.substr(0, 40);
  }
}

// Links on trees in memory, so that they run on every host.
TEST(GlobLinkTest, SymbolicLinks) {
  MemoryEnv env;
  env.add({"src/real/deep/", "file.txt", "src/link -> real", "src/dangling -> missing",
           "src/file-link -> ../file.txt"});
  expectExpansions(
      {
          // A dangling link is a match of a last component; its status is
          // the caller's to query.
          {"src/*", {"src/dangling", "src/file-link", "src/link", "src/real"}},
          {"src/l*/*", {"src/link/deep"}},
          {"src/link/*", {"src/link/deep"}},  // The base follows the link.
                                              // "**" descends through links to directories and
                                              // passes over links that lead nowhere.
          {"src/**", {"src/file-link", "src/link", "src/link/deep", "src/real", "src/real/deep"}},
          {"src/**/deep", {"src/link/deep", "src/real/deep"}},
      },
      env);
}

TEST(GlobLinkTest, LinkCyclesEnd) {
  MemoryEnv env;
  env.add({"loop/sub/", "loop/sub/up -> ..", "loop/self -> .", "loop/twice -> ."});
  // Below a link, a directory is entered once for each place in the
  // pattern, whichever link leads to it: "twice", "up" and "self/self" lead
  // where "self" led, with nothing new to find.
  expectExpansions(
      {
          {"loop/**",
           {"loop/self", "loop/self/self", "loop/self/sub", "loop/self/sub/up", "loop/self/twice",
            "loop/sub", "loop/sub/up", "loop/twice"}},
          {"loop/**/sub", {"loop/sub", "loop/self/sub"}},
          {"loop/**/**/up", {"loop/self/sub/up", "loop/sub/up"}},
          {"loop/*/**/up", {"loop/self/sub/up", "loop/sub/up"}},
          {"loop/self/**/up", {"loop/self/self/sub/up", "loop/self/sub/up"}},
      },
      env);
  // A "**" below a link never enters the working directory again.
  MemoryEnv root;
  root.add({"a/b/", "a/up -> .."});
  expectExpansions({{"**", {"a", "a/b", "a/up"}}, {"a/**", {"a/b", "a/up"}}}, root);
}

// Matched together, alternatives that span components find matches in
// another order than the patterns that they spell out, taken in turn; the
// first of them whose status can't be read still comes first, so that the
// run names the same one.
TEST(GlobLinkTest, FirstUnreadableMatchOfAlternatives) {
  MemoryEnv env;
  env.add({"a/x -> nowhere", "b/x -> nowhere", "c/x -> nowhere"});
  const std::pair<const char*, const char*> kCases[] = {
      {"{b/x,**/x}", "b/x"},
      {"{c,b}/x", "b/x"},  // Within one component, the listing's order.
      {"{{c/,b/}x,a/x}", "c/x"},
      {"{*/y,{b,c}/x}", "b/x"},
  };
  for (const auto& [pattern, first] : kCases) {
    Result<std::vector<std::string>> got = expandGlob(p(std::string("./") + pattern), env);
    ASSERT_TRUE(got.ok()) << pattern;
    ASSERT_FALSE(got.value().empty()) << pattern;
    EXPECT_EQ(p(first), got.value().front()) << pattern;
  }
}

}  // namespace
}  // namespace quorvel
