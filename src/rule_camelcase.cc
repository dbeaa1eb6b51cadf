/*
 * Judges names with isMixedCase, barring only a leading capital: "2Foo" passes, "Foo" does not.
 */
#include "rule_camelcase.h"

#include "rule_charclass.h"

namespace quorvel {

Rule* RuleCamelCase::Init() {
  Name = "camelcase";
  return this;
}

Result<bool> RuleCamelCase::Validate(std::string_view value) {
  return isMixedCase(value, CharClass::kUpper);
}

}  // namespace quorvel
