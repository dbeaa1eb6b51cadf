/*
 * Decodes a name one code point at a time, stopping at the first offending letter.
 */
#include "rule_lowercase.h"

#include "unicode.h"

namespace quorvel {

Rule* RuleLowercase::Init() {
  Name = "lowercase";
  return this;
}

Result<bool> RuleLowercase::Validate(std::string_view value) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    const CharClass cls = charClass(decodeUtf8(value, &pos));
    // Letters without case fail like capitals do, while "a-1" passes.
    if (cls == CharClass::kUpper || cls == CharClass::kOtherLetter) {
      return false;
    }
  }
  return true;
}

}  // namespace quorvel
