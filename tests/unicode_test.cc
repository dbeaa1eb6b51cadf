#include "unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {
namespace {

// Every code point that decodeUtf8 reads from `text`, checking that each step
// advances.
std::u32string decodeAll(std::string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t before = pos;
    out.push_back(decodeUtf8(text, &pos));
    EXPECT_GT(pos, before);
    EXPECT_LE(pos, before + 4);
  }
  EXPECT_EQ(text.size(), pos);
  return out;
}

std::string hexBytes(std::string_view text) {
  std::string out;
  const char* kDigits = "0123456789ABCDEF";
  for (const char ch : text) {
    const unsigned char b = static_cast<unsigned char>(ch);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
    out += ' ';
  }
  return out;
}

TEST(UnicodeTest, DecodeUtf8) {
  struct Case {
    std::string_view bytes;
    std::u32string_view want;
  };
  using namespace std::string_view_literals;
  const Case kCases[] = {
      {""sv, U""sv},
      {"a\0b"sv, U"a\0b"sv},
      // Well-formed sequences, at the edges of each length and range.
      {"\x7F"sv, U"\x7F"sv},
      {"\xC2\x80"sv, U"\x80"sv},
      {"\xC3\xA9"sv, U"\xE9"sv},
      {"\xDF\xBF"sv, U"\x7FF"sv},
      {"\xE0\xA0\x80"sv, U"\x800"sv},
      {"\xE2\x82\xAC"sv, U"\x20AC"sv},
      {"\xED\x9F\xBF"sv, U"\xD7FF"sv},
      {"\xEE\x80\x80"sv, U"\xE000"sv},
      {"\xEF\xBF\xBF"sv, U"\xFFFF"sv},
      {"\xF0\x90\x80\x80"sv, U"\x10000"sv},
      {"\xF0\x9F\x98\x80"sv, U"\x1F600"sv},
      {"\xF4\x8F\xBF\xBF"sv, U"\x10FFFF"sv},
      // Bytes that never begin a sequence.
      {"\x80"sv, U"\xFFFD"sv},
      {"\xBF\x80"sv, U"\xFFFD\xFFFD"sv},
      {"\xC0\x80"sv, U"\xFFFD\xFFFD"sv},  // Overlong U+0000.
      {"\xC1\xBF"sv, U"\xFFFD\xFFFD"sv},
      {"\xF5\x80\x80\x80"sv, U"\xFFFD\xFFFD\xFFFD\xFFFD"sv},
      {"\xFE\xFF"sv, U"\xFFFD\xFFFD"sv},
      // Overlong forms, surrogates and values above U+10FFFF: each byte is
      // one U+FFFD.
      {"\xE0\x80\xAF"sv, U"\xFFFD\xFFFD\xFFFD"sv},
      {"\xE0\x9F\xBF"sv, U"\xFFFD\xFFFD\xFFFD"sv},
      {"\xF0\x8F\xBF\xBF"sv, U"\xFFFD\xFFFD\xFFFD\xFFFD"sv},
      {"\xED\xA0\x80"sv, U"\xFFFD\xFFFD\xFFFD"sv},  // U+D800.
      {"\xED\xBF\xBF"sv, U"\xFFFD\xFFFD\xFFFD"sv},  // U+DFFF.
      {"\xF4\x90\x80\x80"sv, U"\xFFFD\xFFFD\xFFFD\xFFFD"sv},
      // Truncated sequences: every byte that is left is its own U+FFFD, and
      // reading resumes with what follows.
      {"\xC3"sv, U"\xFFFD"sv},
      {"\xC3z"sv, U"\xFFFDz"sv},
      {"\xE2\x82"sv, U"\xFFFD\xFFFD"sv},
      {"\xE2\x82z"sv, U"\xFFFD\xFFFDz"sv},
      {"\xF0\x9F\x98"sv, U"\xFFFD\xFFFD\xFFFD"sv},
      {"\xE2\x28\xA1"sv, U"\xFFFD(\xFFFD"sv},
      {"\xE2\x82\xE2\x82\xAC"sv, U"\xFFFD\xFFFD\x20AC"sv},
      {"\xF0\x9F\x98\xC3\xA9"sv, U"\xFFFD\xFFFD\xFFFD\xE9"sv},
      {"\xFF\xC3\xA9"sv, U"\xFFFD\xE9"sv},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, decodeAll(c.bytes)) << hexBytes(c.bytes);
  }
}

// The encoding of every scalar value decodes to that value in one step.
TEST(UnicodeTest, DecodeUtf8EveryScalarValue) {
  for (char32_t c = 0; c <= kMaxCodePoint; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char bytes[4];
    std::size_t length;
    if (c < 0x80) {
      bytes[0] = static_cast<char>(c);
      length = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | (c >> 6));
      length = 2;
    } else if (c < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | (c >> 12));
      length = 3;
    } else {
      bytes[0] = static_cast<char>(0xF0 | (c >> 18));
      length = 4;
    }
    for (std::size_t i = 1; i < length; ++i) {
      bytes[i] = static_cast<char>(0x80 | ((c >> (6 * (length - 1 - i))) & 0x3F));
    }
    std::size_t pos = 0;
    const char32_t got = decodeUtf8(std::string_view(bytes, length), &pos);
    if (got != c || pos != length) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(c) << " read as U+"
                    << static_cast<std::uint32_t>(got);
      return;
    }
  }
}

TEST(UnicodeTest, CharClassOfKnownCodePoints) {
  using enum CharClass;
  struct Case {
    char32_t c;
    CharClass want;
  };
  const Case kCases[] = {
      {U'A', kUpper},
      {U'Z', kUpper},
      {U'a', kLower},
      {U'z', kLower},
      {U'0', kDigit},
      {U'9', kDigit},
      {U'_', kNone},
      {U'@', kNone},
      {U'[', kNone},
      {U'`', kNone},
      {U'{', kNone},
      {U'\t', kSpace},
      {U'\r', kSpace},
      {U' ', kSpace},
      {0x00, kNone},
      {0x7F, kNone},
      {0x0085, kSpace},        // NEXT LINE.
      {0x00A0, kSpace},        // NO-BREAK SPACE.
      {0x00AA, kOtherLetter},  // ª is Lo, not Ll.
      {0x00B2, kNone},         // Superscript two: No, not Nd.
      {0x00B5, kLower},        // MICRO SIGN.
      {0x00BA, kOtherLetter},
      {0x00C9, kUpper},
      {0x00DF, kLower},
      {0x00D7, kNone},
      {0x01C4, kUpper},
      {0x01C5, kOtherLetter},  // Titlecase Dž.
      {0x01C6, kLower},
      {0x02B0, kOtherLetter},  // Modifier letter small h.
      {0x0300, kMark},         // Combining grave accent (Mn).
      {0x0903, kMark},         // Devanagari sign visarga (Mc).
      {0x20DD, kMark},         // Combining enclosing circle (Me).
      {0x03A9, kUpper},
      {0x03C9, kLower},
      {0x0660, kDigit},
      {0x0669, kDigit},
      {0x06F0, kDigit},
      {0x0966, kDigit},
      {0x1680, kSpace},
      {0x180E, kNone},         // No longer White_Space.
      {0x1F88, kOtherLetter},  // Greek titlecase.
      {0x2028, kSpace},
      {0x2029, kSpace},
      {0x200B, kNone},
      {0x3000, kSpace},
      {0xFEFF, kNone},
      {0x2160, kNone},  // Roman numeral one: Nl.
      {0x24D0, kNone},  // Circled small a: So, though Other_Lowercase.
      {0x3042, kOtherLetter},
      {0x65E5, kOtherLetter},
      {0xD800, kNone},
      {0xFFFD, kNone},
      {0xFF21, kUpper},
      {0xFF41, kLower},
      {0xFF10, kDigit},
      {0x1D7CE, kDigit},  // Mathematical bold digit zero.
      {0x10FFFF, kNone},
      {0x110000, kNone},
      {0xFFFFFFFF, kNone},
      // New in Unicode 13.0.
      {0x08BE, kOtherLetter},
      {0x08C7, kOtherLetter},
      {0x9FFC, kOtherLetter},
      {0xA7C7, kUpper},
      {0xA7C8, kLower},
      {0xA7C9, kUpper},
      {0xA7CA, kLower},
      {0x10EB0, kOtherLetter},
      {0x11950, kDigit},
      {0x11959, kDigit},
      {0x1FBF0, kDigit},
      {0x1FBF9, kDigit},
      {0x30000, kOtherLetter},
      {0x3134A, kOtherLetter},
      // Unassigned in 13.0, letters or digits in a later version.
      {0x0870, kNone},  // Arabic letters, Lo in 14.0.
      {0x0887, kNone},
      {0x08C8, kNone},
      {0x9FFD, kNone},
      {0x2C2F, kNone},  // Glagolitic capital, Lu in 14.0.
      {0x2C5F, kNone},  // Glagolitic small, Ll in 14.0.
      {0xA7C0, kNone},
      {0xA7C1, kNone},
      {0xA7F2, kNone},
      {0x1C89, kNone},   // Cyrillic capital Tje, Lu in 16.0.
      {0x1DF00, kNone},  // Latin small letters, Ll in 14.0.
      {0x1E030, kNone},  // Cyrillic modifier letters, Lm in 15.0.
      {0x1E290, kNone},
      {0x1E2AD, kNone},  // Toto, Lo in 14.0.
      {0x1E4F0, kNone},  // Nag Mundari digits, Nd in 15.0.
      {0x11F50, kNone},
      {0x11F59, kNone},  // Kawi digits, Nd in 15.0.
      {0x3134B, kNone},  // Past CJK extension G.
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(static_cast<int>(c.want), static_cast<int>(charClass(c.c)))
        << std::hex << "U+" << static_cast<std::uint32_t>(c.c);
  }
}

TEST(UnicodeTest, Predicates) {
  struct Case {
    char32_t c;
    bool letter, upper, lower, digit, space;
  };
  const Case kCases[] = {
      {U'A', true, true, false, false, false},    {0x00E9, true, false, true, false, false},
      {0x01C5, true, false, false, false, false}, {0x65E5, true, false, false, false, false},
      {0x0663, false, false, false, true, false}, {0x3000, false, false, false, false, true},
      {U'-', false, false, false, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(c.letter, isLetter(c.c));
    EXPECT_EQ(c.upper, isUpper(c.c));
    EXPECT_EQ(c.lower, isLower(c.c));
    EXPECT_EQ(c.digit, isDigit(c.c));
    EXPECT_EQ(c.space, isSpace(c.c));
  }
}

// The binary search must cover the whole code space with well-formed runs,
// and the ASCII fast path must agree with it.
TEST(UnicodeTest, TablesAreConsistent) {
  ASSERT_GT(kClassRunCount, 1u);
  EXPECT_EQ(0u, kClassRuns[0] >> 8);
  for (std::size_t i = 0; i < kClassRunCount; ++i) {
    EXPECT_LE(kClassRuns[i] & 0xFF, static_cast<unsigned>(CharClass::kMark)) << i;
    EXPECT_LE(kClassRuns[i] >> 8, kMaxCodePoint) << i;
    if (i > 0) {
      EXPECT_LT(kClassRuns[i - 1] >> 8, kClassRuns[i] >> 8) << i;
      EXPECT_NE(kClassRuns[i - 1] & 0xFF, kClassRuns[i] & 0xFF) << i;
    }
  }
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(lookupCharClass(c), charClass(c)) << static_cast<int>(c);
  }
}

TEST(UnicodeTest, TrimSpace) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case kCases[] = {
      {"", ""},
      {"lowercase", "lowercase"},
      {"  lowercase ", "lowercase"},
      {"\t\n\v\f\r lowercase\r\n", "lowercase"},
      {" regex : x y ", "regex : x y"},  // Inner blanks stay.
      {" \t ", ""},
      {"\u00A0\u3000x\u2028\u0085", "x"},
      {"\u1680\u2000\u200Ax\u202F\u205F", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // Zero width space: not White_Space.
      {"\u180Ex", "\u180Ex"},
      {"\uFEFFx", "\uFEFFx"},
      // Invalid bytes are no white space, and a truncated U+00A0 or U+3000
      // is not one either.
      {" \xFF x \xC2", "\xFF x \xC2"},
      {"x \xC2", "x \xC2"},
      {"x\xE3\x80", "x\xE3\x80"},
      {"\xC2\xA0\xC2", "\xC2"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, trimSpace(c.text)) << hexBytes(c.text);
  }
}

}  // namespace
}  // namespace quorvel
