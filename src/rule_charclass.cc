#include "rule_charclass.h"

namespace quorvel {

namespace {

static_assert(static_cast<int>(CharClass::kUpper) == 1 && static_cast<int>(CharClass::kLower) == 2 &&
              static_cast<int>(CharClass::kOtherLetter) == 3 &&
              static_cast<int>(CharClass::kDigit) == 4);

// kUpper, kLower, kOtherLetter or kDigit, the classes 1 to 4.
bool isLetterOrDigit(CharClass cls) { return static_cast<unsigned>(cls) - 1u < 4u; }

// The class of the character at `pos`, which moves past it. ASCII costs no
// call, and `pos` stays out of memory. The combining marks after a letter
// or a digit belong to it, so that a name reads alike whether its letters
// are stored composed or decomposed ("é" as U+00E9, or as "e" and U+0301,
// as older Mac volumes store names); a mark that follows nothing of the
// kind is a character of its own, of class kMark.
inline CharClass nextClass(std::string_view value, std::size_t& pos) {
  const unsigned char byte = static_cast<unsigned char>(value[pos]);
  CharClass cls;
  if (byte < 0x80) {
    ++pos;
    cls = kAsciiClasses[byte];
  } else {
    std::size_t at = pos;
    cls = charClass(decodeUtf8Sequence(value, &at));
    pos = at;
  }
  if (isLetterOrDigit(cls)) {
    while (pos < value.size() && static_cast<unsigned char>(value[pos]) >= 0x80) {
      std::size_t at = pos;
      if (charClass(decodeUtf8Sequence(value, &at)) != CharClass::kMark) break;
      pos = at;
    }
  }
  return cls;
}

}  // namespace

bool isSeparatedLowercase(std::string_view value, char separator) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    if (value[pos] == separator) {
      ++pos;
      continue;
    }
    const CharClass cls = nextClass(value, pos);
    if (cls != CharClass::kDigit && cls != CharClass::kLower) return false;
  }
  return true;
}

bool isMixedCase(std::string_view value, CharClass forbiddenFirst) {
  if (value.empty()) return true;
  std::size_t pos = 0;
  // The classes of the two code points before the current one; at the
  // second code point `before` is kNone, which is no lowercase letter.
  CharClass previous = nextClass(value, pos);
  if (!isLetterOrDigit(previous) || previous == forbiddenFirst) return false;
  CharClass before = CharClass::kNone;
  while (pos < value.size()) {
    const CharClass cls = nextClass(value, pos);
    if (cls == CharClass::kUpper) {
      // At most two capitals in a row after a lowercase letter, one after a
      // digit, none after any other letter.
      const bool accepted = previous == CharClass::kDigit || previous == CharClass::kLower ||
                            (previous == CharClass::kUpper && before == CharClass::kLower);
      if (!accepted) return false;
    } else if (!isLetterOrDigit(cls)) {
      return false;
    }
    before = previous;
    previous = cls;
  }
  return true;
}

}  // namespace quorvel
