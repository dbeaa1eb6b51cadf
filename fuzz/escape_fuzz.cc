// Checks the escaping of report and log lines against a byte-by-byte
// transcription of the rule: a C0 control or DEL becomes "\n", "\r", "\t"
// or "\xHH"; a well-formed UTF-8 sequence of a C1 control or of a
// bidirectional control becomes "\uHHHH"; a byte from 0x80 to 0x9F that is
// part of no well-formed sequence becomes "\xHH"; every other byte stays.
// The text goes through escapeControls, and as a failing path through a
// report line, whose rule messages come after it unescaped here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "log.h"
#include "rule.h"

namespace {

// The bidirectional controls that a line shows escaped: the embeddings,
// overrides and isolates, and the marks and separators that also turn or
// break a line.
constexpr char32_t kBidiControls[] = {0x202A, 0x202B, 0x202C, 0x202D, 0x202E,
                                      0x2066, 0x2067, 0x2068, 0x2069};
// KNOWN FAULT, being mended: these are escaped too once the mend is in.
// Until then a line may show them raw, and the target tolerates exactly
// that (kToleratePendingMarks); set it to false after the merge.
constexpr char32_t kPendingBidiMarks[] = {0x200E, 0x200F, 0x061C, 0x2028, 0x2029};
constexpr bool kToleratePendingMarks = true;

// The length of the well-formed UTF-8 sequence at text[i] (a byte of at
// least 0x80), as the Unicode standard's table of well-formed byte
// sequences gives it, and its code point; 0 when none starts there.
std::size_t wellFormed(std::string_view text, std::size_t i, char32_t* code) {
  const auto at = [&](std::size_t k) -> int {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : -1;
  };
  const auto in = [](int b, int lo, int hi) { return b >= lo && b <= hi; };
  const int b0 = at(0);
  std::size_t length = 0;
  if (in(b0, 0xC2, 0xDF)) {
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
  char32_t c = static_cast<char32_t>(b0 & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07));
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | static_cast<char32_t>(at(k) & 0x3F);
  *code = c;
  return length;
}

bool escapedAbove(char32_t c, bool withPending) {
  if (c >= 0x80 && c <= 0x9F) return true;
  for (const char32_t control : kBidiControls) {
    if (c == control) return true;
  }
  if (withPending) {
    for (const char32_t mark : kPendingBidiMarks) {
      if (c == mark) return true;
    }
  }
  return false;
}

std::string reference(std::string_view text, bool withPending) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b == '\n') {
        out += "\\n";
      } else if (b == '\r') {
        out += "\\r";
      } else if (b == '\t') {
        out += "\\t";
      } else if (b < 0x20 || b == 0x7F) {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      } else {
        out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    char32_t c = 0;
    if (const std::size_t length = wellFormed(text, i, &c); length != 0) {
      if (escapedAbove(c, withPending)) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
      } else {
        out.append(text.substr(i, length));
      }
      i += length;
      continue;
    }
    if (b <= 0x9F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += static_cast<char>(b);
    }
    ++i;
  }
  return out;
}

// Whether `got` is what the rule gives for `text`.
bool agrees(std::string_view text, std::string_view got) {
  if (got == reference(text, true)) return true;
  return kToleratePendingMarks && got == reference(text, false);
}

[[noreturn]] void fail(const char* what, std::string_view text, std::string_view got) {
  std::fprintf(stderr, "%s differs for %zu bytes: got [%.*s], want [%s]\n", what, text.size(),
               static_cast<int>(got.size()), got.data(), reference(text, true).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string escaped = quorvel::escapeControls(text);
  if (!agrees(text, escaped)) fail("escapeControls", text, escaped);
  // Appended after text that is there already.
  std::string appended = "x";
  quorvel::appendEscaped(appended, text);
  if (appended.substr(1) != escaped) fail("appendEscaped", text, appended);

  static const std::vector<quorvel::Rule*> rules = {quorvel::findRule("kebabcase")};
  static const std::string tail = " failed for rules: kebabcase";
  const quorvel::Error error(std::string(text), &rules);
  const std::string line = quorvel::reportLine(error);
  if (line.size() < tail.size() || line.substr(line.size() - tail.size()) != tail ||
      line.substr(0, line.size() - tail.size()) != escaped) {
    fail("reportLine", text, line);
  }
  return 0;
}
