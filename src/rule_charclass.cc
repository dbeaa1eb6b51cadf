#include "rule_charclass.h"

namespace quorvel {

namespace {

bool isLetterOrDigit(CharClass cls) {
  return cls == CharClass::kUpper || cls == CharClass::kLower || cls == CharClass::kOtherLetter ||
         cls == CharClass::kDigit;
}

}  // namespace

bool isSeparatedLowercase(std::string_view value, char separator) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    const char32_t c = decodeUtf8(value, &pos);
    if (c == static_cast<unsigned char>(separator)) continue;
    const CharClass cls = charClass(c);
    if (cls != CharClass::kDigit && cls != CharClass::kLower) return false;
  }
  return true;
}

bool isMixedCase(std::string_view value, CharClass forbiddenFirst) {
  // The classes of the two code points before the current one.
  CharClass before = CharClass::kNone;
  CharClass previous = CharClass::kNone;
  bool first = true;
  std::size_t pos = 0;
  while (pos < value.size()) {
    const CharClass cls = charClass(decodeUtf8(value, &pos));
    if (!isLetterOrDigit(cls)) return false;
    if (first) {
      if (cls == forbiddenFirst) return false;
      first = false;
    } else if (cls == CharClass::kUpper) {
      // At most two capitals in a row after a lowercase letter, one after a
      // digit, none after any other letter. At the second code point
      // `before` is still kNone, which is no lowercase letter.
      const bool accepted = previous == CharClass::kDigit || previous == CharClass::kLower ||
                            (previous == CharClass::kUpper && before == CharClass::kLower);
      if (!accepted) return false;
    }
    before = previous;
    previous = cls;
  }
  return true;
}

}  // namespace quorvel
