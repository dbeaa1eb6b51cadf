#include "rule_camelcase.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace quorvel {
namespace {

TEST(RuleCamelCaseTest, Validate) {
  const std::vector<VerdictCase> kCases = {
      {"", true},
      {"foo", true},
      {"fooBar", true},
      {"foo2bar", true},
      {"foo2Bar", true},
      {"2foo", true},
      {"2B", true},     // A capital after a digit.
      {"fooBA", true},  // Two capitals after a lowercase letter.
      {"fooBAr", true},
      {"fooBArBAz", true},
      {"aBcD", true},
      {"日本", true},
      {"ǅa", true},  // Only an uppercase letter is barred first.
      {"ªb", true},
      {"éB", true},            // A capital after a non-ASCII lowercase letter.
      {"a٣B", true},           // A capital after an Arabic-Indic digit.
      {"a\U0001FBF0B", true},  // A digit new in Unicode 13.0.
      {"fooꟇ", true},        // U+A7C7, an uppercase letter in Unicode 13.0.
      {"FooBar", false},       // Uppercase first.
      {"B", false},
      {"Éa", false},
      {"fooBAR", false},   // A third capital in a row.
      {"foo2BAr", false},  // Two capitals after a digit.
      {"2BC", false},
      {"foo_bar", false},
      {"foo bar", false},
      {"foo-bar", false},
      {"日B", false},         // A capital after an ideograph,
      {"ǅB", false},          // a titlecase letter
      {"aʰB", false},         // or a modifier letter.
      {"a²", false},          // A superscript is no digit.
      {"cafe\u0301", true},   // A combining mark belongs to the letter before it,
      {"\u0301cafe", false},  // and is no letter on its own.
      {"a\u0870", false},     // Letters only since Unicode 14.0,
      {"a\U0001E290", false},
      {"a\U00011F50", false},  // a digit only since Unicode 15.0.
      {"foo\xFF", false},
      {"foo\xC3", false},  // A truncated é.
  };
  RuleCamelCase rule;
  expectVerdicts(*rule.Init(), kCases);
}

}  // namespace
}  // namespace quorvel
