// YAML scalars and keys that read back as the texts they were made from.
#include "yaml_write.h"

#include "log.h"
#include "unicode.h"
#include "yaml_scalar.h"
#include "yaml_tree.h"

namespace quorvel {
namespace {

// libyaml takes a key without "?" only when its ':' follows within this
// many characters; a byte is at most one character.
constexpr std::size_t kMaxSimpleKey = 1024;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` reads back as itself as a plain scalar: it is made of
// letters, digits and "_./-", begins with a letter, "_" or a dot (no
// indicator of YAML's, and no digit, which readers of other YAML versions
// take for numbers in more forms), and the reader resolves it to a text
// (not to null, a bool, a number or a date).
bool isPlain(std::string_view text) {
  if (text.empty() || !(isAsciiLetter(text[0]) || text[0] == '_' || text[0] == '.')) return false;
  for (const char c : text) {
    if (!(isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '.' || c == '-' || c == '/'))
      return false;
  }
  Node node;
  node.text = std::string(text);
  return resolveScalar("", true, node).ok() && node.kind == NodeKind::kText && node.tag == "!!str";
}

// Whether the code point `c` may stand as it is inside quotes: YAML's
// printable characters but its line breaks (U+0085, U+2028, U+2029 among
// them) and the byte-order mark, and nothing that a log line escapes but
// the tab.
bool standsInQuotes(char32_t c) {
  if (c == '\t') return true;
  const bool printable = (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
  return printable && c != 0x2028 && c != 0x2029 && c != 0xFEFF && !isShownEscaped(c);
}

enum class Style { kPlain, kSingle, kDouble, kNone };

// Whether a scalar can give `text` back (see yamlScalar), and whether
// only one with escapes can.
bool isWritable(std::string_view text, bool* escapes) {
  *escapes = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = decodeUtf8(text, &pos);
    if (c == 0xFFFD && pos - start == 1) return false;
    *escapes = *escapes || !standsInQuotes(c);
  }
  const std::size_t slash = text.rfind('/');
  return slash == std::string_view::npos ||
         !(*escapes || text.substr(0, slash).find(':') != std::string_view::npos);
}

Style styleOf(std::string_view text) {
  bool escapes;
  if (!isWritable(text, &escapes)) return Style::kNone;
  if (escapes) return Style::kDouble;
  return isPlain(text) ? Style::kPlain : Style::kSingle;
}

std::string doubleQuoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = decodeUtf8(text, &pos);
    if (c == 0xFFFD && pos - start == 1) {
      // A byte that is not UTF-8, which only a comment shows.
      const unsigned char byte = static_cast<unsigned char>(text[start]);
      out.append("\\x");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (standsInQuotes(c)) {
      out.append(text.substr(start, pos - start));
    } else {
      const int digits = c <= 0xFF ? 2 : c <= 0xFFFF ? 4 : 8;
      out.append(digits == 2 ? "\\x" : digits == 4 ? "\\u" : "\\U");
      for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out.push_back(kHex[(c >> shift) & 0xF]);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::optional<std::string> yamlScalar(std::string_view text) {
  switch (styleOf(text)) {
    case Style::kPlain:
      return std::string(text);
    case Style::kSingle: {
      std::string quoted = "'";
      for (const char c : text) {
        if (c == '\'') quoted.push_back('\'');
        quoted.push_back(c);
      }
      quoted.push_back('\'');
      return quoted;
    }
    case Style::kDouble:
      return doubleQuoted(text);
    case Style::kNone:
      break;
  }
  return std::nullopt;
}

bool yamlWritable(std::string_view text) {
  bool escapes;
  return isWritable(text, &escapes);
}

std::string yamlComment(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = decodeUtf8(text, &pos);
    if ((c == 0xFFFD && pos - start == 1) || !standsInQuotes(c)) return doubleQuoted(text);
  }
  return std::string(text);
}

std::optional<std::string> yamlKey(std::string_view key, std::string_view indent) {
  std::optional<std::string> scalar = yamlScalar(key);
  if (!scalar) return scalar;
  if (scalar->size() <= kMaxSimpleKey) return *scalar + ":";
  return "? " + *scalar + "\n" + std::string(indent) + ":";
}

}  // namespace quorvel
