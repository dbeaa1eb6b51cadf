// The character tests that several naming rules share. Each reads `value` as
// UTF-8 (decodeUtf8), one code point at a time in a single pass, stops at the
// first code point that breaks it, and neither allocates nor locks. The empty
// name passes every test. The combining marks (CharClass::kMark) right after
// a letter or a digit count as part of it, so that a decomposed name ("e"
// and U+0301 for "é") is judged as the composed one; a mark anywhere else
// is no letter.
#pragma once

#include <string_view>

#include "unicode.h"

namespace quorvel {

// Whether every code point of `value` is `separator` (an ASCII character), a
// digit or a lowercase letter. The snake, kebab and point case rules.
bool isSeparatedLowercase(std::string_view value, char separator);

// Whether every code point of `value` is a letter or a digit, the first is
// not of class `forbiddenFirst`, and every uppercase letter after the first
// code point directly follows a digit, a lowercase letter, or an uppercase
// letter that itself follows a lowercase letter. The camel case rule forbids
// CharClass::kUpper first, the pascal case rule CharClass::kLower.
bool isMixedCase(std::string_view value, CharClass forbiddenFirst);

}  // namespace quorvel
