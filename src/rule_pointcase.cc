#include "rule_pointcase.h"

namespace quorvel {

Rule* RulePointCase::Init() {
  Name = "pointcase";
  return this;
}

// Placeholder until the character classes exist: every name passes.
Result<bool> RulePointCase::Validate(std::string_view) { return true; }

}  // namespace quorvel
