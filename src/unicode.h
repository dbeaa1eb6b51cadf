// UTF-8 decoding and the Unicode 13.0 character classes that the naming
// rules use, plus white-space trimming by the White_Space property.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point that starts at `text[*pos]` and advances `*pos`
// past it. A byte that does not begin a valid sequence (overlong forms,
// surrogates and values above U+10FFFF included) gives U+FFFD and advances
// by one byte.
char32_t decodeUtf8(std::string_view text, std::size_t* pos);

bool isLetter(char32_t c);  // General category L.
bool isUpper(char32_t c);   // Lu.
bool isLower(char32_t c);   // Ll.
bool isDigit(char32_t c);   // Nd.
bool isSpace(char32_t c);   // White_Space.

// `text` without White_Space characters at either end.
std::string_view trimSpace(std::string_view text);

}  // namespace quorvel
