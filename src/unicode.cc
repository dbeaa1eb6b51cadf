#include "unicode.h"

namespace quorvel {

// Placeholder: ASCII classes only, until the generated tables exist.
char32_t decodeUtf8(std::string_view text, std::size_t* pos) {
  const unsigned char c = static_cast<unsigned char>(text[*pos]);
  ++*pos;
  return c < 0x80 ? c : kReplacementChar;
}

bool isLetter(char32_t c) { return isUpper(c) || isLower(c); }
bool isUpper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isSpace(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

std::string_view trimSpace(std::string_view text) {
  while (!text.empty() && isSpace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isSpace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace quorvel
