#include "rule_regex.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config.h"

namespace quorvel {
namespace {

// A regex rule made ready the way the index building makes one.
std::unique_ptr<RuleRegex> makeRule(const std::string& pattern) {
  auto rule = std::make_unique<RuleRegex>();
  rule->Init();
  EXPECT_TRUE(rule->SetParameters({pattern}).ok()) << pattern;
  return rule;
}

TEST(RuleRegexTest, ValidateMatchesWholeName) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  };
  const Case kCases[] = {
      {"[a-z]+", "abc", true},
      {"[a-z]+", "xyz", true},
      {"[a-z]+", "abc1", false},  // The pattern must cover the whole name.
      {"[a-z]+", "1abc", false},
      {"[a-z]+", "Abc", false},  // Case-sensitive by default.
      {"[a-z]+", "", false},
      {".*", "", true},
      {"(?i)abc", "ABC", true},
      {"(?i)abc", "aBcd", false},
      {"[a-z]+\\.test", "foo.test", true},
      {"[a-z]+\\.test", "fooXtest", false},
      // Colons belong to the pattern.
      {"\\d+:\\d+", "12:34", true},
      {"a:b:c", "a:b:c", true},
      // A leading blank is part of the pattern.
      {" abc", " abc", true},
      {" abc", "abc", false},
      // A trailing backslash escapes the closing anchor: the expression asks
      // for a literal dollar sign and is anchored at the start only.
      {"abc\\", "abc$", true},
      {"abc\\", "abc$def", true},
      {"abc\\", "abc", false},
      {"abc\\", "xabc$", false},
      {"\\Qa.", "a.$", true},  // In a quote the dollar sign is no anchor either.
      {"\\Qa.", "a.$x", true},
      {"\\Qa.", "ab$", false},
      // Unicode classes, on UTF-8 names.
      {"\\p{Lu}\\p{Ll}+", "Élan", true},
      {"\\p{Lu}\\p{Ll}+", "élan", false},
      {"\\p{Lu}\\p{Ll}+", "Straße", true},
      {"\\pL+", "日本語", true},
      {"\\pL+", "日本語1", false},
      // The dot stops at a line break; a multi-line flag set inside the
      // pattern doesn't let the closing anchor end the name at one: the
      // whole name must match.
      {"a.b", "a\nb", false},
      {"(?m)abc", "abc\nxyz", false},
      {"(?m)abc", "abc", true},
      {"(?m)abc\nxyz", "abc\nxyz", true},
      {"(?m)^abc$\n^xyz", "abc\nxyz", true},
      {"(?m)(?s).*c", "abc\nxyz", false},
      {"(?s).*z", "abc\nxyz", true},
      // Bytes that are not UTF-8 count as one U+FFFD each.
      {".+", "a\xFFz", true},
      {"a\\x{FFFD}z", "a\xFFz", true},
      {"\\x{FFFD}{3}", "\xED\xA0\x80", true},  // An encoded surrogate.
      {"\\x{FFFD}{2}", "\xC0\x80", true},      // An overlong form.
      {"a\\x{FFFD}{2}", "a\xE2\x82", true},    // A cut sequence.
      {"\\x{FFFD}", "\xEF\xBF\xBD", true},     // A real U+FFFD.
  };
  for (const Case& c : kCases) {
    std::unique_ptr<RuleRegex> rule = makeRule(c.pattern);
    Result<bool> got = rule->Validate(c.name);
    ASSERT_TRUE(got.ok()) << c.pattern << ": " << got.status().message();
    EXPECT_EQ(c.want, got.value()) << c.pattern << " on " << c.name;
  }
}

TEST(RuleRegexTest, InvalidPatternFailsEveryValidate) {
  struct Case {
    std::string pattern;
    std::string message;
  };
  const std::string kPrefix = "error parsing regexp: ";
  // Makes an expression one byte longer than RE2 is ever given.
  const std::string kLong(512 * 1024 - 1, 'a');
  // Half a mebibyte of nodes: "x*" over and over, then "y".
  std::string kStars = "x*";
  while (kStars.size() + 4 < 512 * 1024) kStars += "x*";
  kStars += "y";
  std::string kTooManyInstructions;
  for (int i = 0; i < 100000; ++i) kTooManyInstructions += "a.";
  const Case kCases[] = {
      {"(abc", "missing closing ): `^(abc$`"},
      {"(?:abc", "missing closing ): `^(?:abc$`"},
      {"abc)", "unexpected ): `^abc)$`"},
      {"[a", "missing closing ]: `[a$`"},
      {"[a\\", "missing closing ]: `[a\\$`"},
      {"[z-a]", "invalid character class range: `z-a`"},
      {"[[:foo:]]", "invalid character class range: `[:foo:]`"},
      {"\\p{Foo}", "invalid character class range: `\\p{Foo}`"},
      {"\\q", "invalid escape sequence: `\\q`"},
      {"\\1", "invalid escape sequence: `\\1`"},
      {"(?P<>a)", "invalid named capture: `(?P<>`"},
      {"(?P<n!>a)", "invalid named capture: `(?P<n!>`"},
      {"(?=x)", "invalid or unsupported Perl syntax: `(?=`"},
      {"(?<!x)", "invalid or unsupported Perl syntax: `(?<`"},
      {"(?i", "invalid or unsupported Perl syntax: `(?i$`"},
      {"a**", "invalid nested repetition operator: `**`"},
      {"a{2}{3}", "invalid nested repetition operator: `{2}{3}`"},
      {"a{1001}", "invalid repeat count: `{1001}`"},
      {"a{2,1}", "invalid repeat count: `{2,1}`"},
      {"(a{500}){3}", "invalid repeat count: `{3}`"},
      {"(*)", "missing argument to repetition operator: `*`"},
      {"ab\xFFz", "invalid UTF-8: `\xFFz$`"},
      {"\xED\xA0\x80", "invalid UTF-8: `\xED\xA0\x80$`"},
      // Too large for the compiled program (RE2's verdict), and too long
      // to be handed to RE2.
      {"\\pL{1000}", "expression too large: `^\\pL{1000}$`"},
      {kTooManyInstructions, "expression too large: `^" + kTooManyInstructions + "$`"},
      {kLong, "expression too large: `^" + kLong + "$`"},
  };
  for (const Case& c : kCases) {
    // Reading the pattern reports nothing; every judgement fails alike.
    std::unique_ptr<RuleRegex> rule = makeRule(c.pattern);
    for (const char* name : {"abc", "", "abc"}) {
      Result<bool> got = rule->Validate(name);
      ASSERT_FALSE(got.ok()) << c.pattern;
      EXPECT_EQ(kPrefix + c.message, got.status().message()) << c.pattern;
    }
  }
  // Expressions of the greatest accepted size compile when their programs
  // fit.
  for (const auto& [pattern, name] :
       {std::pair{kLong.substr(1), kLong.substr(1)}, std::pair{kStars, std::string("xxy")}}) {
    std::unique_ptr<RuleRegex> rule = makeRule(pattern);
    Result<bool> got = rule->Validate(name);
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_TRUE(got.value());
  }
}

TEST(RuleRegexTest, SetParameters) {
  struct Case {
    std::vector<std::string> params;
    const char* message;
  };
  const Case kCases[] = {
      {{}, "regex pattern not exists"},
      {{""}, "regex pattern is empty"},
      {{"", "abc"}, "regex pattern is empty"},
  };
  for (const Case& c : kCases) {
    // A failure keeps the pattern that the rule had.
    std::unique_ptr<RuleRegex> rule = makeRule("[a-z]+");
    Status s = rule->SetParameters(c.params);
    ASSERT_FALSE(s.ok()) << c.message;
    EXPECT_EQ(c.message, s.message());
    EXPECT_EQ("[a-z]+", rule->getRegexPattern());
    EXPECT_EQ("regex ([a-z]+)", rule->GetErrorMessage());
    EXPECT_TRUE(rule->Validate("abc").value());
  }

  // Further parameters are ignored; the pattern is kept as written.
  RuleRegex rule;
  rule.Init();
  ASSERT_TRUE(rule.SetParameters({" a\\", "b"}).ok());
  EXPECT_EQ(" a\\", rule.getRegexPattern());
  EXPECT_EQ("regex ( a\\)", rule.GetErrorMessage());

  // A new pattern replaces the one already compiled.
  EXPECT_TRUE(rule.Validate(" a$").value());
  ASSERT_TRUE(rule.SetParameters({"b+"}).ok());
  EXPECT_TRUE(rule.Validate("bb").value());
  EXPECT_FALSE(rule.Validate(" a$").value());
  ASSERT_TRUE(rule.SetParameters({"(b"}).ok());
  EXPECT_FALSE(rule.Validate("bb").ok());
}

TEST(RuleRegexTest, EveryUseJudgesWithItsOwnPattern) {
  Rule* registered = findRule("regex");
  ASSERT_NE(nullptr, registered);
  std::vector<std::unique_ptr<Rule>> owned;
  Rule* letters = copyRule(registered, owned);
  Rule* digits = copyRule(registered, owned);
  Rule* broken = copyRule(registered, owned);
  ASSERT_NE(registered, letters);
  ASSERT_NE(letters, digits);
  ASSERT_TRUE(letters->SetParameters({"[a-z]+"}).ok());
  ASSERT_TRUE(digits->SetParameters({"[0-9]+"}).ok());
  ASSERT_TRUE(broken->SetParameters({"(x"}).ok());

  EXPECT_TRUE(letters->Validate("abc").value());
  EXPECT_FALSE(letters->Validate("123").value());
  EXPECT_TRUE(digits->Validate("123").value());
  EXPECT_FALSE(digits->Validate("abc").value());
  EXPECT_EQ("error parsing regexp: missing closing ): `^(x$`",
            broken->Validate("x").status().message());

  EXPECT_EQ("regex ([a-z]+)", letters->GetErrorMessage());
  EXPECT_EQ("regex ([0-9]+)", digits->GetErrorMessage());
  EXPECT_EQ("regex ((x)", broken->GetErrorMessage());
  // The registry's instance never receives a pattern.
  EXPECT_EQ("regex ()", registered->GetErrorMessage());
}

// Many threads judge names with one instance, from its first use on, as
// the walk does. Meant for the sanitizer build.
TEST(RuleRegexTest, ConcurrentValidate) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 500;
  std::unique_ptr<RuleRegex> good = makeRule("[a-z]+\\d*");
  std::unique_ptr<RuleRegex> bad = makeRule("[a-z");
  std::latch start(kThreads);
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        Result<bool> pass = good->Validate("name" + std::to_string(i));
        Result<bool> fail = good->Validate("Name" + std::to_string(i));
        Result<bool> error = bad->Validate("name");
        if (!pass.ok() || !pass.value() || !fail.ok() || fail.value() || error.ok() ||
            error.status().message() != "error parsing regexp: missing closing ]: `[a-z$`") {
          ++wrong[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, wrong[t]) << "thread " << t;
}

}  // namespace
}  // namespace quorvel
