#include "glob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "glob_reference.h"
#include "glob_testing.h"
#include "memory_env.h"
#include "os.h"
#include "test_util.h"
#include "unicode.h"

namespace quorvel {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool want;
};

void expectMatches(const std::vector<MatchCase>& cases, bool escapes) {
  for (const MatchCase& c : cases) {
    Result<bool> got = matchComponent(c.pattern, c.name, escapes);
    ASSERT_TRUE(got.ok()) << c.pattern << " " << c.name;
    EXPECT_EQ(c.want, got.value()) << c.pattern << " against " << c.name;
  }
}

TEST(GlobMatchTest, Elements) {
  expectMatches(
      {
          {"abc", "abc", true},
          {"abc", "abd", false},
          {"abc", "ab", false},
          {"ab", "abc", false},
          {"", "", true},
          {"", "a", false},
          {"a?c", "abc", true},
          {"a?c", "ac", false},
          {"?", "", false},
          {"*", "", true},
          {"*", "anything", true},
          {"*.d", "x.d", true},
          {"x*.d", "x.d", true},  // The empty run counts.
          {"*.d", "x.dd", false},
          {"*a*b", "xaxxb", true},
          {"*a*b", "xaxxba", false},
          {"a*b*c*d", "abxbcxcxd", true},
          {"a**b", "axyb", true},  // "**" inside a component is "*".
          {"**", ".git", true},
          {"*", ".hidden", true},  // Dot-names are not special.
          {"?h", ".h", true},
          {"a]^-,}", "a]^-,}", true},  // Ordinary outside classes and groups.
          {"Src", "src", false},       // No case folding.
      },
      true);
}

TEST(GlobMatchTest, Classes) {
  expectMatches(
      {
          {"[abc]", "b", true},      {"[abc]", "d", false},
          {"[abc]", "", false},      {"[a-m]*", "alpha", true},
          {"[a-m]*", "main", true},  {"[a-m]*", "zeta", false},
          {"[^a-m]*", "zeta", true}, {"[^a-m]*", "main", false},
          {"[!a]*", "!x", true},  // "!" is a member, not a negation.
          {"[!a]*", "ax", true},     {"[!a]*", "bx", false},
          {"[a-cx-z]", "y", true},   {"[a-cx-z]", "m", false},
          {"[z-a]", "m", false},  // An empty range is no error.
          {"[^^]", "^", false},      {"[^^]", "a", true},
          {"[[]", "[", true},        {"[a^]", "^", true},
          {"[{},]", ",", true},      {"[.]x", ".x", true},
          {"[ab][cd]", "bc", true},  {"[ab][cd]", "bb", false},
      },
      true);
}

TEST(GlobMatchTest, Alternatives) {
  expectMatches(
      {
          {"{a,b}", "a", true},
          {"{a,b}", "b", true},
          {"{a,b}", "ab", false},
          {"{a,}x", "ax", true},
          {"{a,}x", "x", true},
          {"{,a}x", "x", true},
          {"{}x", "x", true},
          {"{a,b{c,d}}e", "ae", true},
          {"{a,b{c,d}}e", "bde", true},
          {"{a,b{c,d}}e", "be", false},
          {"{*.js,*.ts}", "x.ts", true},
          {"{*.js,*.ts}", "x.c", false},
          {"x{y,}{,z}", "xz", true},
          {"x{y,}{,z}", "xyz", true},
          {"{[a-c],z}?", "bq", true},
          {"{**,x}", "abc", true},  // Within one component, "**" is "*".
          // Groups are delimited first; a class holding a group, or running
          // past its alternative, is a class for each way through the group.
          {"{a[bc],d}", "ac", true},
          {"[{a,b}]x", "bx", true},
          {"[{a,b}]x", "{x", false},
          {"[{a,b}]x", ",x", false},
          {"{a[b,c}]x", "abx", true},
          {"{a[b,c}]x", "c]x", true},
          {"{a[b,c}]x", "cx", false},
          {"{a,a,a}{a,a,a}{a,a,a}{a,a,a}{a,a,a}{a,a,a}b", "aaaaaaa", false},
      },
      true);
}

TEST(GlobMatchTest, Escapes) {
  expectMatches(
      {
          {"\\*", "*", true},
          {"\\*", "x", false},
          {"\\?", "?", true},
          {"\\?", "x", false},
          {"\\[a]", "[a]", true},
          {"\\{a,b}", "{a,b}", true},
          {"{a\\,b,c}", "a,b", true},
          {"{a\\,b,c}", "a", false},
          {"{a\\}b}", "a}b", true},
          {"\\\\", "\\", true},
          {"\\a", "a", true},
          {"[\\]]", "]", true},
          {"[\\-a]", "-", true},
          {"[a\\-c]", "-", true},
          {"[a\\-c]", "b", false},
          {"[\\^a]", "^", true},
      },
      true);
  // Where the backslash separates components, it is an ordinary character.
  expectMatches(
      {
          {"\\*", "\\x", true},
          {"\\*", "x", false},
          {"a\\", "a\\", true},
          {"[\\]", "\\", true},
          {"{a\\,b}", "a\\", true},
      },
      false);
}

TEST(GlobMatchTest, OddBytes) {
  expectMatches(
      {
          {"?", "\xff", true},
          {"*", "\xff\xfe\x80", true},
          {"\xff", "\xff", true},
          {"\xff", "\xfe", false},
          {"a*", "a\xc3", true},
          {"[a-z]", "\xc3", false},
          {"[^a-z]", "\xc3", true},
          {"\xc3", "\xc3\xa9", false},
      },
      true);
}

TEST(GlobMatchTest, CodePoints) {
  std::size_t pos = 0;
  if (decodeUtf8("\xc3\xa9", &pos) != 0xE9) GTEST_SKIP() << "UTF-8 decoding not available yet";
  expectMatches(
      {
          {"?", "\xc3\xa9", true},  // é is one character.
          {"??", "\xc3\xa9", false},
          {"[\xc3\xa0-\xc3\xbc]", "\xc3\xa9", true},  // [à-ü] holds é.
          {"[^\xc3\xa0-\xc3\xbc]", "\xc3\xa9", false},
          {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9", true},
          {"\xc3\x89", "\xc3\xa9", false},           // É is not é.
          {"?\xe2\x82\xac", "x\xe2\x82\xac", true},  // x€
      },
      true);
}

TEST(GlobMatchTest, MalformedPatternsFailWhateverTheName) {
  const char* kMalformed[] = {
      "[",
      "[a",
      "abc[",
      "[]",
      "[]a]",
      "[^]",
      "[-a]",
      "[^-a]",
      "[a-]",
      "[a-",
      "[a--]",
      "[a-c-e]",
      "[a\\",
      "{a,b",
      "a{",
      "{a,{b}",
      "}{",
      "\\",
      "x\\",
      "{a,[}",
      "[a-\\",
      // A class protects no brace or comma: "[" is an alternative of its
      // own, a "{" in a class still needs its "}".
      "{[,],x}",
      "[{]*",
      "{a[,b}",
      "[{a,b}",
      "{a,b}[",
  };
  for (const char* pattern : kMalformed) {
    for (const char* name : {"", "a", "zzz"}) {
      Result<bool> got = matchComponent(pattern, name, true);
      ASSERT_FALSE(got.ok()) << pattern << " against " << name;
      EXPECT_EQ("syntax error in pattern", got.status().message());
    }
  }
  // Without escapes a trailing backslash is a plain character, but an
  // unclosed class stays malformed.
  EXPECT_TRUE(matchComponent("x\\", "x\\", false).ok());
  EXPECT_FALSE(matchComponent("[a\\", "a", false).ok());
}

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

// Keys on trees in memory, matched three ways: expanded before the walk,
// during the walk (where it takes the key), and by the plain reference.
struct TreeCase {
  const char* key;  // As configured, without the leading "./".
  std::vector<std::string> tree;
  std::vector<std::string> want;  // Sorted; or, with `malformed`, the
  bool malformed;                 // pattern error.
  bool walkTakes;
};

TEST(GlobTreeTest, KeysReadAsWritten) {
  if (kSeparator != '/') GTEST_SKIP() << "trees in memory use /";
  const std::vector<TreeCase> cases = {
      // A class protects no brace or comma.
      {"src/{[,],x}", {"src/x/", "src/]/"}, {}, true, false},
      {"src/{[,],x}", {"src/"}, {}, false, false},  // Nothing compared with "[".
      {"src/[{]*", {"src/a/"}, {}, true, false},
      {"src/[{a,b}]x",
       {"src/ax/", "src/bx/", "src/{x/", "src/,x/"},
       {"src/ax", "src/bx"},
       false,
       true},
      {"src/{a[b,c}]x", {"src/abx/", "src/c]x/", "src/a[bx/"}, {"src/abx", "src/c]x"}, false, true},
      // A component that is "**" once the groups are replaced spans
      // directories, wherever its stars stand.
      {"src/**{}/x", {"src/x/", "src/a/b/x/", "src/ax/"}, {"src/a/b/x", "src/x"}, false, true},
      {"src/{}**/x", {"src/x/", "src/a/b/x/", "src/ax/"}, {"src/a/b/x", "src/x"}, false, true},
      {"src/{*,}*/x",
       {"src/x/", "src/a/x/", "src/a/b/x/"},
       {"src/a/b/x", "src/a/x", "src/x"},
       false,
       true},
      {"src/{**,q}/x",
       {"src/x/", "src/a/b/x/", "src/q/x/"},
       {"src/a/b/x", "src/q/x", "src/x"},
       false,
       true},
      {"src/{a,**}.d", {"src/a.d/", "src/b/c.d/", "src/q.d/"}, {"src/a.d", "src/q.d"}, false, true},
      // Groups that skip components.
      {"{a/,}{a/,}x", {"x/", "a/x/", "a/a/x/", "a/a/a/x/"}, {"a/a/x", "a/x", "x"}, false, true},
      // A link back up that a "**" does not enter is entered by name.
      {"**/*/**", {"c/", "c/l -> ."}, {"c/l", "c/l/l"}, false, true},
      // A malformed part that no entry reaches, and the same reached.
      {"*/{a/,b/}{a/,b/}{zzz/q[{c/,},}x", {"d/a/b/x/", "d/a/x/", "f"}, {"d/a/b/x"}, false, false},
      {"*/{a/,b/}{a/,b/}{zzz/q[{c/,},}x", {"d/a/b/zzz/q/"}, {}, true, false},
  };
  for (const TreeCase& c : cases) {
    MemoryEnv env;
    env.add(c.tree);
    const std::string key = std::string("./") + c.key;
    std::size_t spelled = 0;
    bool web = false;
    const Result<std::vector<std::string>> expanded = expandedMatches(key, env);
    const Result<std::vector<std::string>> reference =
        referenceMatches(key, env, 1000, &spelled, &web);
    bool taken = false;
    const Result<std::vector<std::string>> walked = walkedMatches(key, env, &taken);
    EXPECT_EQ(c.walkTakes, taken) << c.key;
    if (c.malformed) {
      ASSERT_FALSE(expanded.ok()) << c.key;
      EXPECT_EQ("syntax error in pattern", expanded.status().message()) << c.key;
      EXPECT_FALSE(reference.ok()) << c.key;
      continue;
    }
    ASSERT_TRUE(expanded.ok()) << c.key << ": " << expanded.status().message();
    EXPECT_EQ(c.want, expanded.value()) << c.key;
    ASSERT_TRUE(reference.ok()) << c.key;
    EXPECT_EQ(c.want, reference.value()) << c.key;
    if (taken) {
      ASSERT_TRUE(walked.ok()) << c.key;
      EXPECT_EQ(c.want, walked.value()) << c.key;
    }
  }
}

// A key with groups matches what the texts that it spells out match, each
// read as written: where an alternative leaves a component of the base
// empty, "." or "..", the base is cleaned as that text's base would be.
// Held on both routes, with the matches wanted from the key itself too.
TEST(GlobTreeTest, GroupsMatchWhatTheirTextsMatch) {
  if (kSeparator != '/') GTEST_SKIP() << "trees in memory use /";
  const std::vector<std::string> tree = {"ab/",      "x/ab/",    "x/y/ab/", "x/ab/ac/",
                                         "apps/a1/", "apps/ab/", "y/"};
  const struct {
    const char* key;
    std::vector<const char*> texts;
    std::vector<std::string> want;
  } cases[] = {
      {"{x,}/a*", {"x/a*", "/a*"}, {"ab", "apps", "x/ab"}},
      {"{}/a*", {"/a*"}, {"ab", "apps"}},
      {"{,}/a*", {"/a*"}, {"ab", "apps"}},
      {"{x}//a*", {"x//a*"}, {"x/ab"}},
      {"{x/}/a*", {"x//a*"}, {"x/ab"}},
      {"{x/..}/*", {"x/../*"}, {"ab", "apps", "x", "y"}},
      {"x/{..}/a*", {"x/../a*"}, {"ab", "apps"}},
      {"{.,x}/a*", {"./a*", "x/a*"}, {"ab", "apps", "x/ab"}},
      {"{apps,}/*", {"apps/*", "/*"}, {"ab", "apps", "apps/a1", "apps/ab", "x", "y"}},
      // Groups one after the other, and nested, each way with its base.
      {"{x,}/{y,}/a*", {"x/y/a*", "x//a*", "/y/a*", "//a*"}, {"ab", "apps", "x/ab", "x/y/ab"}},
      {"{{x,},y/..}/a*", {"x/a*", "/a*", "y/../a*"}, {"ab", "apps", "x/ab"}},
      {"x{,/y}/a*", {"x/a*", "x/y/a*"}, {"x/ab", "x/y/ab"}},
      {"{x,}/ab/a*", {"x/ab/a*", "/ab/a*"}, {"x/ab/ac"}},
      // Past the first special character, an empty component matches no
      // name, written out or not.
      {"*/{x,}/a*", {"*/x/a*", "*//a*"}, {}},
      {"x/{y,}/a*", {"x/y/a*", "x//a*"}, {"x/ab", "x/y/ab"}},
  };
  const auto unite = [](std::vector<std::string>* all, const std::vector<std::string>& some) {
    all->insert(all->end(), some.begin(), some.end());
    std::sort(all->begin(), all->end());
    all->erase(std::unique(all->begin(), all->end()), all->end());
  };
  for (const auto& c : cases) {
    MemoryEnv env;
    env.add(tree);
    const std::string key = std::string("./") + c.key;
    const Result<std::vector<std::string>> expanded = expandedMatches(key, env);
    ASSERT_TRUE(expanded.ok()) << c.key << ": " << expanded.status().message();
    EXPECT_EQ(c.want, expanded.value()) << c.key;
    bool taken = false;
    const Result<std::vector<std::string>> walked = walkedMatches(key, env, &taken);
    ASSERT_TRUE(walked.ok()) << c.key;
    std::vector<std::string> textsExpanded;
    std::vector<std::string> textsWalked;
    bool textsTaken = true;
    for (const char* text : c.texts) {
      const Result<std::vector<std::string>> one = expandedMatches(std::string("./") + text, env);
      ASSERT_TRUE(one.ok()) << text;
      unite(&textsExpanded, one.value());
      bool oneTaken = false;
      const Result<std::vector<std::string>> oneWalked =
          walkedMatches(std::string("./") + text, env, &oneTaken);
      ASSERT_TRUE(oneWalked.ok()) << text;
      textsTaken = textsTaken && oneTaken;
      unite(&textsWalked, oneWalked.value());
    }
    EXPECT_EQ(textsExpanded, expanded.value()) << c.key;
    EXPECT_TRUE(taken) << c.key;
    EXPECT_TRUE(textsTaken) << c.key;
    EXPECT_EQ(textsWalked, walked.value()) << c.key;
    EXPECT_EQ("", disagreement(key, env, 64)) << c.key;
  }
}

// Whether a malformed component is reached below links, or a match whose
// status can't be read, does not depend on the link that reaches a
// directory first: a second link back to the root, met before the one that
// leads there, keeps nothing from it.
TEST(GlobTreeTest, WhatLinksReachDoesNotDependOnTheirOrder) {
  if (kSeparator != '/') GTEST_SKIP() << "trees in memory use /";
  const struct {
    const char* key;
    std::vector<std::string> tree;
    const char* error;              // Of the expansion, or empty;
    bool unreadable;                // else whether a match's status can't be read,
    std::vector<std::string> want;  // and the matches, where no two links
                                    // lead to one directory.
  } cases[] = {
      {"*/*/**/c.d/[", {"ab/c.d/y", "x/a -> .."}, "syntax error in pattern", false, {}},
      {"*/*/**/c.d/[",
       {"ab/c.d/y", "x/a -> ..", "ab/x -> .."},
       "syntax error in pattern",
       false,
       {}},
      {"*/*/**/c.d/*", {"ab/c.d/y -> nowhere", "x/a -> .."}, "", true, {"x/a/ab/c.d/y"}},
      {"*/*/**/c.d/*", {"ab/c.d/y -> nowhere", "x/a -> ..", "ab/x -> .."}, "", true, {}},
      // Below a link, a "**" goes round a cycle once, the base in it or
      // not, but never into the working directory.
      {"q/**/c.d", {"q/ab/c.d/", "q/ab/d/up -> .."}, "", false, {"q/ab/c.d", "q/ab/d/up/c.d"}},
      {"q/**/c.d", {"q/ab/c.d/", "q/ab/up -> .."}, "", false, {"q/ab/c.d", "q/ab/up/ab/c.d"}},
      {"q/**/c.d", {"q/ab/c.d/", "q/ab/up -> ../.."}, "", false, {"q/ab/c.d"}},
      // Spelled out, "{q/,}**/c.d" has two bases; both keep out the same.
      {"{q/,}**/c.d", {"q/ab/c.d/", "q/ab/up -> .."}, "", false, {"q/ab/c.d", "q/ab/up/ab/c.d"}},
  };
  for (const auto& c : cases) {
    MemoryEnv env;
    env.add(c.tree);
    const std::string key = std::string("./") + c.key;
    const std::string name = std::string(c.key) + " on " + std::to_string(c.tree.size());
    EXPECT_EQ("", disagreement(key, env, 64)) << name;
    const Result<std::vector<std::string>> expanded = expandedMatches(key, env);
    if (*c.error != '\0') {
      ASSERT_FALSE(expanded.ok()) << name;
      EXPECT_EQ(c.error, expanded.status().message()) << name;
      continue;
    }
    ASSERT_TRUE(expanded.ok()) << name << ": " << expanded.status().message();
    const bool unreadable =
        std::any_of(expanded.value().begin(), expanded.value().end(),
                    [&env](const std::string& path) { return !env.statPath(path, true).ok(); });
    EXPECT_EQ(c.unreadable, unreadable) << name;
    if (!c.want.empty()) EXPECT_EQ(c.want, expanded.value()) << name;
  }
}

// What matching a key costs per entry stays within a small multiple of the
// key's length, however many places of the key are live in a directory:
// groups that may each skip a component leave all of them live at once, and
// a malformed part that no entry reaches must not make the key spelled out
// into one pattern per way through its groups.
TEST(GlobTreeTest, CostPerEntryInProportionToTheKey) {
  if (kSeparator != '/') GTEST_SKIP() << "trees in memory use /";
  std::string skips = "./";
  for (int i = 0; i < 300; ++i) skips += "{a/,}";
  skips += "x";
  std::string dead = "./*/";
  for (int i = 0; i < 11; ++i) dead += "{a/,b/}";
  dead += "{zzz/q[{c/,},}x";
  constexpr std::size_t kFiles = 1000;
  std::vector<std::string> tree = {"x/", "a/a/x/"};
  for (std::size_t i = 0; i < kFiles; ++i) tree.push_back("f" + std::to_string(i));
  const struct {
    std::string key;
    std::vector<std::string> want;
  } cases[] = {{skips, {"a/a/x", "x"}}, {dead, {}}};
  for (const auto& c : cases) {
    MemoryEnv env;
    env.add(tree);
    std::uint64_t before = globSteps();
    const Result<std::vector<std::string>> expanded = expandedMatches(c.key, env);
    const std::uint64_t expanding = globSteps() - before;
    ASSERT_TRUE(expanded.ok()) << c.key.substr(0, 40) << ": " << expanded.status().message();
    EXPECT_EQ(c.want, expanded.value());
    EXPECT_LE(expanding, 8 * kFiles * c.key.size()) << c.key.substr(0, 40);
    bool taken = false;
    before = globSteps();
    const Result<std::vector<std::string>> walked = walkedMatches(c.key, env, &taken);
    const std::uint64_t walking = globSteps() - before;
    if (!taken) continue;
    ASSERT_TRUE(walked.ok());
    EXPECT_EQ(c.want, walked.value());
    EXPECT_LE(walking, 8 * kFiles * c.key.size()) << c.key.substr(0, 40);
  }
}

// Random keys on random trees with links: the three agree (the fuzz target
// globtree_fuzz does the same at length).
TEST(GlobTreeTest, RandomKeysAgreeWithTheReference) {
  if (kSeparator != '/') GTEST_SKIP() << "trees in memory use /";
  const std::vector<std::string> kNames = {"a", "b", "ab", "x", "c.d", "]", "{a"};
  const std::vector<std::string> kTargets = {".", "..", "a", "../a", "nowhere", "/a"};
  const std::vector<std::string> kPieces = {
      "a", "b", "x", "*", "**",  "?",     "[a-b]", "[^a]", "{",  "}",  ",",
      "/", "/", "[", "]", "\\*", "{a/,}", "{,b}",  "{*,}", "{}", ".d", "{a,b/x}"};
  std::mt19937 rng(20261217);
  auto below = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (int round = 0; round < 3000; ++round) {
    MemoryEnv env;
    std::vector<std::string> dirs = {""};
    const std::size_t entries = below(14);
    for (std::size_t i = 0; i < entries; ++i) {
      const std::string path = dirs[below(dirs.size())] + kNames[below(kNames.size())];
      try {
        const std::size_t kind = below(4);
        if (kind < 2 && std::count(path.begin(), path.end(), '/') < 3) {
          env.addDir(path);
          dirs.push_back(path + "/");
        } else if (kind == 2) {
          env.addFile(path);
        } else {
          env.addLink(path, kTargets[below(kTargets.size())]);
        }
      } catch (const std::invalid_argument&) {
        // The name is taken.
      }
    }
    std::string key = "./";
    const std::size_t pieces = 1 + below(7);
    for (std::size_t i = 0; i < pieces; ++i) key += kPieces[below(kPieces.size())];
    const std::string differs = disagreement(key, env, 64);
    ASSERT_TRUE(differs.empty()) << "round " << round << ", " << differs;
  }
}

}  // namespace
}  // namespace quorvel
