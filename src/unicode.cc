#include "unicode.h"

#include <algorithm>

namespace quorvel {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

CharClass lookupCharClass(char32_t c) {
  if (c > kMaxCodePoint) return CharClass::kNone;
  // The last run whose first code point is at most `c`; the first run starts
  // at U+0000, so there always is one.
  const std::uint32_t key = (static_cast<std::uint32_t>(c) << 8) | 0xFF;
  const std::uint32_t* end = kClassRuns + kClassRunCount;
  const std::uint32_t* run = std::upper_bound(kClassRuns, end, key) - 1;
  return static_cast<CharClass>(*run & 0xFF);
}

// Accepts exactly the well-formed sequences of the Unicode standard
// (Table 3-7): the second byte's range depends on the lead byte, which rules
// out overlong forms (E0 80..9F, F0 80..8F), surrogates (ED A0..BF) and
// values above U+10FFFF (F4 90..BF, F5..FF) along with C0 and C1.
char32_t decodeUtf8Sequence(std::string_view text, std::size_t* pos) {
  const std::size_t start = *pos;
  const std::size_t left = text.size() - start;
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[start + i]); };
  const unsigned char lead = byteAt(0);

  std::size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  }

  if (length == 0 || left < length || byteAt(1) < secondLow || byteAt(1) > secondHigh) {
    ++*pos;
    return kReplacementChar;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char byte = byteAt(i);
    if (!isContinuation(byte)) {
      ++*pos;
      return kReplacementChar;
    }
    c = (c << 6) | (byte & 0x3F);
  }
  *pos += length;
  return c;
}

std::string_view trimSpace(std::string_view text) {
  // One forward pass, which splits the text into code points exactly as
  // decodeUtf8 does everywhere else.
  std::size_t first = text.size();
  std::size_t last = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    if (!isSpace(decodeUtf8(text, &pos))) {
      if (first == text.size()) first = begin;
      last = pos;
    }
  }
  if (first == text.size()) return text.substr(0, 0);
  return text.substr(first, last - first);
}

}  // namespace quorvel
