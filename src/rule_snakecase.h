// RuleSnakeCase: the "snakecase" naming rule. A name passes when it is made
// of "_", digits (Nd) and lowercase letters (Ll).
#pragma once

#include "rule.h"

namespace quorvel {

class RuleSnakeCase : public RuleRecord {
 public:
  Rule* Init() override;
  Result<bool> Validate(std::string_view value) override;
};

}  // namespace quorvel
