#include "rule_camelcase.h"

namespace quorvel {

Rule* RuleCamelCase::Init() {
  Name = "camelcase";
  return this;
}

// Placeholder until the character classes exist: every name passes.
Result<bool> RuleCamelCase::Validate(std::string_view) { return true; }

}  // namespace quorvel
