#include "rule_snakecase.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace quorvel {
namespace {

TEST(RuleSnakeCaseTest, Validate) {
  const std::vector<VerdictCase> kCases = {
      {"", true},
      {"my_file_2", true},
      {"_", true},
      {"__a__", true},
      {"2_a", true},
      {"grüße_welt", true},
      {"٣_٤", true},          // Arabic-Indic digits.
      {"v\U0001FBF0", true},  // A digit new in Unicode 13.0.
      {"my-file", false},
      {"my.file", false},
      {"my file", false},
      {"my_File", false},
      {"myFile", false},
      {"日記", false},
      {"ǅ", false},
      {"aʰ", false},
      {"²", false},            // A superscript is no digit,
      {"Ⅰ", false},            // nor is a Roman numeral.
      {"v\U0001E4F0", false},  // Digits only since Unicode 15.0.
      {"v\U00011F50", false},
      {"a\xFF", false},
      {"a\xED\xA0\x80", false},  // An encoded surrogate.
  };
  RuleSnakeCase rule;
  expectVerdicts(*rule.Init(), kCases);
}

}  // namespace
}  // namespace quorvel
