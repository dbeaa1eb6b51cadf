// UTF-8 as the Unicode standard's table of well-formed byte sequences
// defines it, written out for the fuzz targets' references, apart from
// the decoder that the program uses.
#pragma once

#include <cstddef>
#include <string_view>

namespace fuzz {

// The length of the well-formed sequence that starts at text[i] (ASCII
// included), with its code point in `*code`; 0 when none starts there.
inline std::size_t wellFormed(std::string_view text, std::size_t i, char32_t* code) {
  const auto at = [&](std::size_t k) -> int {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : -1;
  };
  const auto in = [](int b, int lo, int hi) { return b >= lo && b <= hi; };
  const int b0 = at(0);
  std::size_t length = 0;
  if (in(b0, 0x00, 0x7F)) {
    length = 1;
  } else if (in(b0, 0xC2, 0xDF)) {
    length = in(at(1), 0x80, 0xBF) ? 2 : 0;
  } else if (b0 == 0xE0) {
    length = in(at(1), 0xA0, 0xBF) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  } else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) {
    length = in(at(1), 0x80, 0xBF) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  } else if (b0 == 0xED) {
    length = in(at(1), 0x80, 0x9F) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  } else if (b0 == 0xF0) {
    length = in(at(1), 0x90, 0xBF) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
  } else if (in(b0, 0xF1, 0xF3)) {
    length = in(at(1), 0x80, 0xBF) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
  } else if (b0 == 0xF4) {
    length = in(at(1), 0x80, 0x8F) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
  }
  if (length == 0) return 0;
  constexpr int kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<char32_t>(b0 & kLeadBits[length]);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | static_cast<char32_t>(at(k) & 0x3F);
  *code = c;
  return length;
}

}  // namespace fuzz
