/*
 * Leaves the judging to isSeparatedLowercase, where hyphens may lead, trail or repeat: "-a--b"
 * passes.
 */
#include "rule_kebabcase.h"

#include "rule_charclass.h"

namespace quorvel {

Rule* RuleKebabCase::Init() {
  Name = "kebabcase";
  return this;
}

Result<bool> RuleKebabCase::Validate(std::string_view value) {
  return isSeparatedLowercase(value, '-');
}

}  // namespace quorvel
