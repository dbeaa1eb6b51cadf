#include "rule_pascalcase.h"

namespace quorvel {

Rule* RulePascalCase::Init() {
  Name = "pascalcase";
  return this;
}

// Placeholder until the character classes exist: every name passes.
Result<bool> RulePascalCase::Validate(std::string_view) { return true; }

}  // namespace quorvel
