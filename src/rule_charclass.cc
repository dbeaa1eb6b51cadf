#include "rule_charclass.h"

namespace quorvel {

namespace {

static_assert(static_cast<int>(CharClass::kUpper) == 1 && static_cast<int>(CharClass::kLower) == 2 &&
              static_cast<int>(CharClass::kOtherLetter) == 3 &&
              static_cast<int>(CharClass::kDigit) == 4);

// kUpper, kLower, kOtherLetter or kDigit, the classes 1 to 4.
bool isLetterOrDigit(CharClass cls) { return static_cast<unsigned>(cls) - 1u < 4u; }

// The class of the code point at `pos`, which moves past it. ASCII costs no
// call, and `pos` stays out of memory.
inline CharClass nextClass(std::string_view value, std::size_t& pos) {
  const unsigned char byte = static_cast<unsigned char>(value[pos]);
  if (byte < 0x80) {
    ++pos;
    return kAsciiClasses[byte];
  }
  std::size_t at = pos;
  const char32_t c = decodeUtf8Sequence(value, &at);
  pos = at;
  return charClass(c);
}

}  // namespace

bool isSeparatedLowercase(std::string_view value, char separator) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    if (value[pos] == separator) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const CharClass cls = nextClass(value, pos);
    if (cls != CharClass::kDigit && cls != CharClass::kLower) {
      // A combining mark belongs to the digit or letter before it (every
      // code point before it passed), unless a separator or nothing is
      // before it.
      if (cls != CharClass::kMark || start == 0 || value[start - 1] == separator) return false;
    }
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
      // A combining mark belongs to the letter or digit before it: every
      // code point before it passed.
      if (cls == CharClass::kMark) continue;
      return false;
    }
    before = previous;
    previous = cls;
  }
  return true;
}

}  // namespace quorvel
