#include "rule_charclass.h"

#include <cstddef>
#include <cstdint>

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

namespace {

// What isMixedCase keeps of the code points before the current one: the
// class of the last letter or digit, and for an uppercase letter whether it
// followed a lowercase one. kBroken: the name fails.
enum MixedState : std::uint8_t {
  kAfterLower,
  kAfterDigit,
  kAfterUpperAfterLower,
  kAfterUpper,
  kAfterOtherLetter,
  kBroken,
};
constexpr std::size_t kMixedStates = kBroken;

// The state after a code point of class `cls` (no combining mark) in
// `state`. At most two capitals in a row after a lowercase letter, one
// after a digit, none after any other letter.
MixedState mixedNext(MixedState state, CharClass cls) {
  switch (cls) {
    case CharClass::kUpper:
      if (state == kAfterLower) return kAfterUpperAfterLower;
      return state == kAfterDigit || state == kAfterUpperAfterLower ? kAfterUpper : kBroken;
    case CharClass::kLower: return kAfterLower;
    case CharClass::kDigit: return kAfterDigit;
    case CharClass::kOtherLetter: return kAfterOtherLetter;
    default: return kBroken;
  }
}

// mixedNext for each ASCII byte, so that ASCII costs one load a byte.
struct MixedAscii {
  MixedAscii() {
    for (std::size_t state = 0; state < kMixedStates; ++state) {
      for (std::size_t byte = 0; byte < 128; ++byte) {
        next[state][byte] = mixedNext(static_cast<MixedState>(state), kAsciiClasses[byte]);
      }
    }
  }
  MixedState next[kMixedStates][128];
};
const MixedAscii kMixedAscii;

}  // namespace

bool isMixedCase(std::string_view value, CharClass forbiddenFirst) {
  if (value.empty()) return true;
  std::size_t pos = 0;
  const CharClass first = nextClass(value, pos);
  if (!isLetterOrDigit(first) || first == forbiddenFirst) return false;
  // The first code point is judged by its class alone: before it there is
  // no lowercase letter.
  MixedState state = first == CharClass::kUpper ? kAfterUpper : mixedNext(kAfterDigit, first);
  while (pos < value.size()) {
    const unsigned char byte = static_cast<unsigned char>(value[pos]);
    if (byte < 0x80) {
      ++pos;
      state = kMixedAscii.next[state][byte];
    } else {
      const CharClass cls = nextClass(value, pos);
      // A combining mark belongs to the letter or digit before it: every
      // code point before it passed.
      if (cls == CharClass::kMark) continue;
      state = mixedNext(state, cls);
    }
    if (state == kBroken) return false;
  }
  return true;
}

}  // namespace quorvel
