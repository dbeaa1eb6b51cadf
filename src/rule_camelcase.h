// RuleCamelCase: the "camelcase" naming rule. A name passes when it is made
// of letters and digits, does not start with an uppercase letter, and each
// later uppercase letter directly follows a digit, a lowercase letter, or an
// uppercase letter that follows a lowercase letter ("fooBAr" passes,
// "fooBAR" and "foo2BAr" do not).
#pragma once

#include "rule.h"

namespace quorvel {

class RuleCamelCase : public RuleRecord {
 public:
  Rule* Init() override;
  Result<bool> Validate(std::string_view value) override;
};

}  // namespace quorvel
