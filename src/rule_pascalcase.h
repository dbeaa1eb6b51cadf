// RulePascalCase: the "pascalcase" naming rule. A name passes when it is made
// of letters and digits, does not start with a lowercase letter, and each
// uppercase letter after the first code point directly follows a digit, a
// lowercase letter, or an uppercase letter that follows a lowercase letter
// ("FooBAr" passes, "AB" and "FooBAR" do not).
#pragma once

#include "rule.h"

namespace quorvel {

class RulePascalCase : public RuleRecord {
 public:
  Rule* Init() override;
  Result<bool> Validate(std::string_view value) override;
};

}  // namespace quorvel
