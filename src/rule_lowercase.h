// RuleLowercase: the "lowercase" naming rule. A name passes when it holds no
// letter other than lowercase letters (Ll); every other code point, digits,
// punctuation, blanks and invalid bytes among them, passes.
#pragma once

#include "rule.h"

namespace quorvel {

class RuleLowercase : public RuleRecord {
 public:
  Rule* Init() override;
  Result<bool> Validate(std::string_view value) override;
};

}  // namespace quorvel
