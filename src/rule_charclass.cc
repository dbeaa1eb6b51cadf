#include "rule_charclass.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorvel {

namespace {

static_assert(static_cast<int>(CharClass::kUpper) == 1 &&
              static_cast<int>(CharClass::kLower) == 2 &&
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

// The state after a code point of class `cls` (no combining mark) in
// `state`. At most two capitals in a row after a lowercase letter, one
// after a digit, none after any other letter.
MixedState mixedNext(MixedState state, CharClass cls) {
  switch (cls) {
    case CharClass::kUpper:
      if (state == kAfterLower) return kAfterUpperAfterLower;
      return state == kAfterDigit || state == kAfterUpperAfterLower ? kAfterUpper : kBroken;
    case CharClass::kLower:
      return kAfterLower;
    case CharClass::kDigit:
      return kAfterDigit;
    case CharClass::kOtherLetter:
      return kAfterOtherLetter;
    default:
      return kBroken;
  }
}

// mixedNext for each ASCII byte, so that ASCII costs one load a byte;
// kBroken stays kBroken, so that a run of bytes is checked once, at its end.
struct MixedAscii {
  MixedAscii() {
    for (std::size_t state = 0; state <= kBroken; ++state) {
      for (std::size_t byte = 0; byte < 128; ++byte) {
        next[state][byte] = state == kBroken
                                ? kBroken
                                : mixedNext(static_cast<MixedState>(state), kAsciiClasses[byte]);
      }
    }
  }
  MixedState next[kBroken + 1][128];
};
// Made on first use, whatever static objects judge names before the others
// are made.
const MixedAscii& mixedAscii() {
  static const MixedAscii table;
  return table;
}

// The state in which the first code point, of class `first`, leaves
// isMixedCase: before it there is no lowercase letter. kBroken where it
// can't begin a name.
MixedState mixedFirst(CharClass first, CharClass forbiddenFirst) {
  if (!isLetterOrDigit(first) || first == forbiddenFirst) return kBroken;
  return first == CharClass::kUpper ? kAfterUpper : mixedNext(kAfterDigit, first);
}

// isMixedCase from `pos` on in `state` (not kBroken), for any code point.
[[gnu::noinline]] bool mixedCaseFrom(std::string_view value, std::size_t pos, MixedState state) {
  const MixedAscii& ascii = mixedAscii();
  while (pos < value.size()) {
    const unsigned char byte = static_cast<unsigned char>(value[pos]);
    if (byte < 0x80) {
      ++pos;
      state = ascii.next[state][byte];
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

}  // namespace

// ASCII is judged here, eight bytes at a time where it can, with nothing to
// call; the first other byte hands the rest to mixedCaseFrom.
bool isMixedCase(std::string_view value, CharClass forbiddenFirst) {
  if (value.empty()) return true;
  std::size_t pos = 0;
  const CharClass first = nextClass(value, pos);
  MixedState state = mixedFirst(first, forbiddenFirst);
  const MixedAscii& ascii = mixedAscii();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(value.data());
  for (; pos + 8 <= value.size(); pos += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + pos, 8);
    if ((word & 0x8080808080808080) != 0) break;
    for (std::size_t k = 0; k < 8; ++k) state = ascii.next[state][bytes[pos + k]];
    if (state == kBroken) return false;
  }
  for (; pos < value.size(); ++pos) {
    if (bytes[pos] >= 0x80) return state != kBroken && mixedCaseFrom(value, pos, state);
    state = ascii.next[state][bytes[pos]];
  }
  return state != kBroken;
}

}  // namespace quorvel
