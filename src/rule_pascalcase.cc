/*
 * Rejects a lowercase start through isMixedCase; a leading digit is still accepted, so "1Ab"
 * passes.
 */
#include "rule_pascalcase.h"

#include "rule_charclass.h"

namespace quorvel {

Rule* RulePascalCase::Init() {
  Name = "pascalcase";
  return this;
}

Result<bool> RulePascalCase::Validate(std::string_view value) {
  return isMixedCase(value, CharClass::kLower);
}

}  // namespace quorvel
