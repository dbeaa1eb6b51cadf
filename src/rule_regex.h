// RuleRegex: the "regex" rule, which accepts a name when the whole name
// matches the RE2 expression given as the rule's parameter. Every use of
// "regex" in a configuration gets an instance of its own.
#pragma once

#include "rule.h"

namespace quorvel {

class RuleRegex : public RuleRecord {
 public:
  Rule* Init() override;
  // "regex (PATTERN)".
  std::string GetErrorMessage() override;
  // Fails with "regex pattern not exists" for no parameter and "regex
  // pattern is empty" for an empty one; keeps the first one otherwise.
  Status SetParameters(const std::vector<std::string>& params) override;
  Result<bool> Validate(std::string_view value) override;

  std::string getRegexPattern();

  std::string RegexPattern;
};

}  // namespace quorvel
