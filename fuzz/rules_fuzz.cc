// Holds every rule of the table to a plain transcription of its
// definition, over arbitrary bytes: the name is decoded into code points
// (each byte of ill-formed UTF-8 one code point of no class), every
// combining mark after a letter or a digit belongs to it, and each rule's
// test is written out over that. The rules judge ASCII eight bytes at a
// time and hand the rest to a slower loop: the name is also judged at each
// of eight offsets in a buffer, so that the fast path meets every
// alignment. The first line is also tried as a regular expression against
// the rest, against RE2's own whole-text match.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rule.h"
#include "rule_regex.h"
#include "unicode.h"
#include "utf8_reference.h"

namespace {

using quorvel::CharClass;

// The code points of `text`; a byte that starts no well-formed sequence
// is kIllFormed.
constexpr char32_t kIllFormed = 0xFFFFFFFF;
std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> codes;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = kIllFormed;
    const std::size_t length = fuzz::wellFormed(text, i, &c);
    codes.push_back(length == 0 ? kIllFormed : c);
    i += length == 0 ? 1 : length;
  }
  return codes;
}

CharClass classOf(char32_t c) { return c == kIllFormed ? CharClass::kNone : quorvel::charClass(c); }
bool letterOrDigit(CharClass cls) {
  return cls == CharClass::kUpper || cls == CharClass::kLower || cls == CharClass::kOtherLetter ||
         cls == CharClass::kDigit;
}

// lowercase: no uppercase letter and no letter that is neither upper nor
// lower case (titlecase, modifier and other letters).
bool lowercase(const std::vector<char32_t>& codes) {
  for (const char32_t c : codes) {
    const CharClass cls = classOf(c);
    if (cls == CharClass::kUpper || cls == CharClass::kOtherLetter) return false;
  }
  return true;
}

// snake, kebab and point case: the separator, a digit or a lowercase
// letter, each with the marks that follow it unless it is the separator.
bool separated(const std::vector<char32_t>& codes, char separator) {
  bool holdsMarks = false;  // The code point before can carry a mark.
  for (const char32_t c : codes) {
    const CharClass cls = classOf(c);
    if (c == static_cast<unsigned char>(separator)) {
      holdsMarks = false;
    } else if (cls == CharClass::kDigit || cls == CharClass::kLower) {
      holdsMarks = true;
    } else if (cls != CharClass::kMark || !holdsMarks) {
      return false;
    }
  }
  return true;
}

// camel and pascal case, over the letters and digits with their marks
// left out: the first is not of class `forbidden`; an uppercase letter
// after the first follows a digit or a lowercase letter, or a capital that
// follows a lowercase letter.
bool mixed(const std::vector<char32_t>& codes, CharClass forbidden) {
  std::vector<CharClass> bases;
  for (const char32_t c : codes) {
    const CharClass cls = classOf(c);
    if (cls == CharClass::kMark && !bases.empty()) continue;
    if (!letterOrDigit(cls)) return false;
    bases.push_back(cls);
  }
  if (bases.empty()) return true;
  if (bases[0] == forbidden) return false;
  for (std::size_t k = 1; k < bases.size(); ++k) {
    if (bases[k] != CharClass::kUpper) continue;
    const CharClass before = bases[k - 1];
    if (before == CharClass::kLower || before == CharClass::kDigit) continue;
    if (before == CharClass::kUpper && k >= 2 && bases[k - 2] == CharClass::kLower) continue;
    return false;
  }
  return true;
}

bool expected(std::string_view rule, const std::vector<char32_t>& codes) {
  if (rule == "lowercase") return lowercase(codes);
  if (rule == "snakecase") return separated(codes, '_');
  if (rule == "kebabcase") return separated(codes, '-');
  if (rule == "pointcase") return separated(codes, '.');
  if (rule == "camelcase") return mixed(codes, CharClass::kUpper);
  if (rule == "pascalcase") return mixed(codes, CharClass::kLower);
  std::fprintf(stderr, "no reference for the rule %.*s\n", static_cast<int>(rule.size()),
               rule.data());
  std::abort();
}

// `text` with each byte of ill-formed UTF-8 as U+FFFD, as the regex rule
// reads names.
std::string replaced(const std::vector<char32_t>& codes) {
  std::string out;
  for (char32_t c : codes) {
    if (c == kIllFormed) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<char32_t> codes = decode(input);
  // The name at each offset of a buffer, with bytes around it that a read
  // past its ends would see.
  std::string buffer(size + 16, '\x80');
  for (const auto& [name, rule] : quorvel::definitions) {
    if (name == "regex") continue;
    const bool want = expected(name, codes);
    for (std::size_t offset = 0; offset < 8; ++offset) {
      buffer.replace(offset, size, input);
      const quorvel::Result<bool> got =
          rule->Validate(std::string_view(buffer).substr(offset, size));
      if (!got.ok() || got.value() != want) {
        std::fprintf(stderr, "%.*s gives %s at offset %zu, where its definition gives %d\n",
                     static_cast<int>(name.size()), name.data(),
                     got.ok() ? (got.value() ? "1" : "0") : got.status().message().c_str(), offset,
                     want);
        std::abort();
      }
      buffer.assign(size + 16, '\x80');
    }
  }

  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const std::string pattern(input.substr(0, newline));
  const std::string_view name = input.substr(newline + 1);
  quorvel::RuleRegex regex;
  regex.Init();
  if (!regex.SetParameters({pattern}).ok()) return 0;
  const quorvel::Result<bool> got = regex.Validate(name);
  (void)regex.GetErrorMessage();
  // A pattern that holds "|" can't be configured (it separates rules).
  if (!got.ok() || pattern.find('|') != std::string::npos) return 0;
  const RE2 whole("(?:" + pattern + ")", RE2::Quiet);
  if (!whole.ok()) return 0;
  if (got.value() != RE2::FullMatch(replaced(decode(name)), whole)) {
    std::fprintf(stderr, "regex (%s) gives %d, RE2's whole match the other\n", pattern.c_str(),
                 got.value());
    std::abort();
  }
  return 0;
}
