#include "rule_pascalcase.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace quorvel {
namespace {

TEST(RulePascalCaseTest, Validate) {
  const std::vector<VerdictCase> kCases = {
      {"", true},           {"F", true},
      {"FooBar", true},     {"Foo2Bar", true},
      {"FooBAr", true},  // Two capitals after a lowercase letter.
      {"A1B", true},     // A capital after a digit.
      {"AbC", true},        {"2Foo", true},
      {"日本", true},       {"ǅa", true},  // A titlecase letter is not lowercase.
      {"FéB", true},        {"ÉtatCivil", true},
      {"Ꟈꟈ", true},                     // U+A7C7 U+A7C8, new in Unicode 13.0.
      {"fooBar", false},                    // Lowercase first.
      {"éB", false},        {"AB", false},  // No lowercase letter before the first capital.
      {"ABc", false},       {"FOo", false},
      {"FooBAR", false},   // A third capital in a row.
      {"Foo2BAr", false},  // Two capitals after a digit.
      {"Foo_Bar", false},   {"Foo Bar", false},
      {"日B", false},        // A capital after an ideograph,
      {"ǅB", false},         // a titlecase letter
      {"ªB", false},         // or another letter that has no case.
      {"Foo\u0870", false},  // A letter only since Unicode 14.0.
      {"\xFFGoo", false},
  };
  RulePascalCase rule;
  expectVerdicts(*rule.Init(), kCases);
}

}  // namespace
}  // namespace quorvel
