// RulePascalCase: the "pascalcase" naming rule.
#pragma once

#include "rule.h"

namespace quorvel {

class RulePascalCase : public RuleRecord {
 public:
  Rule* Init() override;
  Result<bool> Validate(std::string_view value) override;
};

}  // namespace quorvel
