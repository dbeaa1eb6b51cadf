#include "rule_pointcase.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(RulePointCaseTest, Validate) {
  struct Case {
    const char* name;
    bool want;
  };
  const Case kCases[] = {
      {"", true},           {"my.file.2", true},  {".", true},
      {"..a..", true},      {"grüße.welt", true}, {"٣.٤", true},
      {"my-file", false},   {"my_file", false},   {"my.File", false},
      {"my file", false},   {"日記", false},      {"a\u3002b", false},  // Ideographic full stop.
      {"a\xC0\xAE", false},                                             // An overlong full stop.
  };
  RulePointCase rule;
  rule.Init();
  for (const Case& c : kCases) {
    Result<bool> got = rule.Validate(c.name);
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(c.want, got.value()) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
