#include "rule_lowercase.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace quorvel {
namespace {

TEST(RuleLowercaseTest, Validate) {
  const std::vector<VerdictCase> kCases = {
      {"", true},
      {"readme", true},
      {"my file-2_a.b", true},  // Anything but a letter passes.
      {"!?-_.()", true},
      {"123", true},
      {"über", true},
      {"straße", true},
      {"µ", true},  // U+00B5 is a lowercase letter.
      {"ǆ", true},  // U+01C6.
      {"ωmega", true},
      {"привет", true},
      {"ａ", true},          // Fullwidth small a.
      {"ꟈ", true},         // U+A7C8, new in Unicode 13.0.
      {"cafe\u0301", true},  // A combining mark is no capital.
      {"ⓐ", true},           // Circled small a is a symbol, not a letter.
      {"Ⅰ", true},           // Roman numeral: a number, not a letter.
      {"\u0870", true},      // A letter only since Unicode 14.0.
      {"a\xFF", true},       // U+FFFD is no letter.
      {"\xC0\xC1", true},
      {"Readme", false},
      {"readmE", false},
      {"É", false},
      {"Ω", false},
      {"Ꟈ", false},   // U+A7C7, new in Unicode 13.0.
      {"日記", false},  // Letters that are neither upper nor lower case.
      {"ª", false},
      {"ǅ", false},  // Titlecase.
      {"ᾈ", false},
      {"aʰ", false},  // Modifier letter.
      {"\xFFZ", false},
  };
  RuleLowercase rule;
  expectVerdicts(*rule.Init(), kCases);
}

}  // namespace
}  // namespace quorvel
