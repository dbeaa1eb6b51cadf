// The matching of one path component against a pattern: its elements,
// classes, alternatives, escapes, odd bytes, code points, and malformed
// patterns. (glob_expand_test.cc and glob_tree_test.cc hold whole keys.)
#include "glob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glob_testing.h"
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

}  // namespace
}  // namespace quorvel
