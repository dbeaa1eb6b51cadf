#include "rule_kebabcase.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(RuleKebabCaseTest, Validate) {
  struct Case {
    const char* name;
    bool want;
  };
  const Case kCases[] = {
      {"", true},           {"my-file-2", true},  {"2-a", true},       {"-", true},
      {"--a--", true},      {"grüße-welt", true}, {"٣-٤", true},  // Arabic-Indic digits.
      {"a-१२", true},                                             // Devanagari digits.
      {"my_file", false},   {"my.file", false},   {"my file", false},  {"myFile", false},
      {"日記", false},      {"²", false},         {"a\u2010b", false},  // Hyphen, not hyphen-minus.
      {"a\xC0\xAD", false},                                             // An overlong hyphen-minus.
  };
  RuleKebabCase rule;
  rule.Init();
  for (const Case& c : kCases) {
    Result<bool> got = rule.Validate(c.name);
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(c.want, got.value()) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
