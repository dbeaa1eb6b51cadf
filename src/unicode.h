// UTF-8 decoding, the Unicode 13.0.0 character classes that the naming rules
// use, and white-space trimming by the White_Space property. Nothing here
// allocates or locks; every function is safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvel {

inline constexpr char32_t kReplacementChar = 0xFFFD;
inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

// The class of a code point. The classes are disjoint: White_Space holds no
// letter or digit. The numbers are those of the generated tables.
enum class CharClass : std::uint8_t {
  kNone = 0,         // Anything else, unassigned and invalid code points too.
  kUpper = 1,        // General category Lu.
  kLower = 2,        // Ll.
  kOtherLetter = 3,  // Lt, Lm and Lo: letters that are neither Lu nor Ll.
  kDigit = 4,        // Nd.
  kSpace = 5,        // The White_Space property.
  kMark = 6,         // Mn, Mc and Me: the combining marks.
};

// Generated tables (unicode_tables.cc). `kAsciiClasses[c]` is the class of
// the ASCII code point `c`. `kClassRuns` partitions U+0000..U+10FFFF into
// runs of one class, sorted by first code point: each entry is
// (first << 8) | class, and a run ends where the next one begins. The first
// entry starts at U+0000.
extern const CharClass kAsciiClasses[128];
extern const std::uint32_t kClassRuns[];
extern const std::size_t kClassRunCount;

// The class of `c` by binary search in `kClassRuns`; kNone above U+10FFFF.
CharClass lookupCharClass(char32_t c);

// The class of `c`, from `kAsciiClasses` for ASCII.
inline CharClass charClass(char32_t c) { return c < 0x80 ? kAsciiClasses[c] : lookupCharClass(c); }

inline bool isLetter(char32_t c) {
  const CharClass cls = charClass(c);
  return cls == CharClass::kUpper || cls == CharClass::kLower || cls == CharClass::kOtherLetter;
}
inline bool isUpper(char32_t c) { return charClass(c) == CharClass::kUpper; }
inline bool isLower(char32_t c) { return charClass(c) == CharClass::kLower; }
inline bool isDigit(char32_t c) { return charClass(c) == CharClass::kDigit; }
inline bool isSpace(char32_t c) { return charClass(c) == CharClass::kSpace; }

// The multi-byte part of decodeUtf8: decodes the sequence that starts at the
// non-ASCII byte `text[*pos]`.
char32_t decodeUtf8Sequence(std::string_view text, std::size_t* pos);

// Decodes the code point that starts at `text[*pos]` (which must exist) and
// advances `*pos` past it. A byte that does not begin a well-formed sequence
// gives U+FFFD and advances by that one byte only, so every byte of a
// truncated sequence, a stray continuation byte, an overlong form, an encoded
// surrogate or a value above U+10FFFF reads as one U+FFFD of its own.
inline char32_t decodeUtf8(std::string_view text, std::size_t* pos) {
  const unsigned char byte = static_cast<unsigned char>(text[*pos]);
  if (byte < 0x80) {
    ++*pos;
    return byte;
  }
  return decodeUtf8Sequence(text, pos);
}

// `text` without White_Space code points at either end. Bytes that are not
// valid UTF-8 are not white space and are kept.
std::string_view trimSpace(std::string_view text);

}  // namespace quorvel
