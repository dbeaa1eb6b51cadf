#include "rule_lowercase.h"

namespace quorvel {

Rule* RuleLowercase::Init() {
  Name = "lowercase";
  return this;
}

// Placeholder until the character classes exist: every name passes.
Result<bool> RuleLowercase::Validate(std::string_view) { return true; }

}  // namespace quorvel
