/*
 * Checks names through isSeparatedLowercase without reading any member, so concurrent calls need
 * no lock.
 */
#include "rule_snakecase.h"

#include "rule_charclass.h"

namespace quorvel {

Rule* RuleSnakeCase::Init() {
  Name = "snakecase";
  return this;
}

Result<bool> RuleSnakeCase::Validate(std::string_view value) {
  return isSeparatedLowercase(value, '_');
}

}  // namespace quorvel
