/*
 * Hands names to isSeparatedLowercase, which does not limit where dots stand: "..a." passes.
 */
#include "rule_pointcase.h"

#include "rule_charclass.h"

namespace quorvel {

Rule* RulePointCase::Init() {
  Name = "pointcase";
  return this;
}

Result<bool> RulePointCase::Validate(std::string_view value) {
  return isSeparatedLowercase(value, '.');
}

}  // namespace quorvel
