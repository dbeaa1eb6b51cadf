// RuleKebabCase: the "kebabcase" naming rule. A name passes when it is made
// of "-", digits (Nd) and lowercase letters (Ll).
#pragma once

#include "rule.h"

namespace quorvel {

class RuleKebabCase : public RuleRecord {
 public:
  Rule* Init() override;
  Result<bool> Validate(std::string_view value) override;
};

}  // namespace quorvel
