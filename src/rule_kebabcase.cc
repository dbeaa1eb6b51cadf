#include "rule_kebabcase.h"

namespace quorvel {

Rule* RuleKebabCase::Init() {
  Name = "kebabcase";
  return this;
}

// Placeholder until the character classes exist: every name passes.
Result<bool> RuleKebabCase::Validate(std::string_view) { return true; }

}  // namespace quorvel
