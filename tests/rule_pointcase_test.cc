/*
 * Feeds a table of names to one rule instance and checks each verdict: dots may lead, trail or
 * repeat, while a hyphen, underscore, blank, capital, ideograph or malformed UTF-8 fails the name.
 */
#include "rule_pointcase.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace quorvel {
namespace {

TEST(RulePointCaseTest, Validate) {
  const std::vector<VerdictCase> kCases = {
      {"", true},           {"my.file.2", true},  {".", true},
      {"..a..", true},      {"grüße.welt", true}, {"٣.٤", true},
      {"my-file", false},   {"my_file", false},   {"my.File", false},
      {"my file", false},   {"日記", false},      {"a\u3002b", false},  // Ideographic full stop.
      {"a\xC0\xAE", false},                                             // An overlong full stop.
  };
  RulePointCase rule;
  expectVerdicts(*rule.Init(), kCases);
}

}  // namespace
}  // namespace quorvel
