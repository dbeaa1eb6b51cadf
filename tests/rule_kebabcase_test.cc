/*
 * Judges a table of names with the kebab-case rule and compares each verdict with the expected
 * one.
 */
#include "rule_kebabcase.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace quorvel {
namespace {

TEST(RuleKebabCaseTest, Validate) {
  // Hyphens may stand first, last or doubled, and digits may lead; letters must be lowercase and
  // digits decimal, of whichever script, so ² fails.
  const std::vector<VerdictCase> kCases = {
      {"", true},           {"my-file-2", true},  {"2-a", true},       {"-", true},
      {"--a--", true},      {"grüße-welt", true}, {"٣-٤", true},  // Arabic-Indic digits.
      {"a-१२", true},                                             // Devanagari digits.
      {"my_file", false},   {"my.file", false},   {"my file", false},  {"myFile", false},
      {"日記", false},      {"²", false},         {"a\u2010b", false},  // Hyphen, not hyphen-minus.
      {"a\xC0\xAD", false},                                             // An overlong hyphen-minus.
  };
  RuleKebabCase rule;
  expectVerdicts(*rule.Init(), kCases);
}

}  // namespace
}  // namespace quorvel
