#include "rule_snakecase.h"

namespace quorvel {

Rule* RuleSnakeCase::Init() {
  Name = "snakecase";
  return this;
}

// Placeholder until the character classes exist: every name passes.
Result<bool> RuleSnakeCase::Validate(std::string_view) { return true; }

}  // namespace quorvel
