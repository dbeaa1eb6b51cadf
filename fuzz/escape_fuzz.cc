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
#include "utf8_reference.h"

namespace {

// The bidirectional controls that a line shows escaped: the embeddings,
// overrides and isolates, and the marks and separators that also turn or
// break a line.
constexpr char32_t kBidiControls[] = {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067,
                                      0x2068, 0x2069, 0x200E, 0x200F, 0x061C, 0x2028, 0x2029};

bool escapedAbove(char32_t c) {
  if (c >= 0x80 && c <= 0x9F) return true;
  for (const char32_t control : kBidiControls) {
    if (c == control) return true;
  }
  return false;
}

std::string reference(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  const auto escapeByte = [&out](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t c = 0;
    const std::size_t length = fuzz::wellFormed(text, i, &c);
    if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      escapeByte(b);
    } else if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (length != 0) {
      if (escapedAbove(c)) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
      } else {
        out.append(text.substr(i, length));
      }
      i += length;
      continue;
    } else if (b <= 0x9F) {
      escapeByte(b);
    } else {
      out += static_cast<char>(b);
    }
    ++i;
  }
  return out;
}

// Whether `got` is what the rule gives for `text`.
bool agrees(std::string_view text, std::string_view got) { return got == reference(text); }

[[noreturn]] void fail(const char* what, std::string_view text, std::string_view got) {
  std::fprintf(stderr, "%s differs for %zu bytes: got [%.*s], want [%s]\n", what, text.size(),
               static_cast<int>(got.size()), got.data(), reference(text).c_str());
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
