// The YAML 1.1 scalar rules: resolution of plain and tagged scalars, and
// the equality of scalar keys.
#include "yaml_scalar.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>

#include "log.h"

namespace quorvel {
namespace {

// Turns the text of a scalar into a typed value, written in place on its Node. resolveScalar picks
// the route from the tag and the style; resolvePlain tries null, booleans, special floats,
// integers, decimal floats, the merge key and timestamps in that order, and falls back to text.
// The source text stays in node.text, except that !!binary replaces it with the decoded bytes.
// When a tag does not fit, the node is first resolved as if untagged, so that the message can name
// what the text looks like. sameKey and hashKey work on nodes resolved this way and must change
// together, since the mapping index relies on equal keys having equal hashes.
constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";
constexpr std::string_view kMergeKey = "<<";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

// Digits in `text` of base `base`, at least one; false on overflow.
bool parseMagnitude(std::string_view text, int base, std::uint64_t& value) {
  if (text.empty()) return false;
  // from_chars takes no sign for an unsigned type, so a second sign, as in "+-5", fails here.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Without the end check, "2001-12-14" would pass as the integer 2001.
  return ec == std::errc() && end == text.data() + text.size();
}

// An integer with an optional sign: decimal, "0x" hexadecimal, "0o" or
// leading-zero octal, "0b" binary. Fits int64 first, else uint64.
bool resolveInteger(std::string_view text, Node& node) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // A lone "0" stays decimal; stripping its zero as an octal prefix would leave no digits.
  if (text.size() >= 2 && text[0] == '0') {
    // Setting bit 0x20 folds upper case to lower, so "0X1F" reads like "0x1f"; digits already have
    // that bit and stay unchanged.
    const char prefix = static_cast<char>(text[1] | 0x20);
    if (prefix == 'x' || prefix == 'o' || prefix == 'b') {
      base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : 2;
      text.remove_prefix(2);
    } else {
      // "010" becomes 8. "08" is no octal number and fails as an integer, after which resolvePlain
      // accepts it as the float 8.
      base = 8;
      text.remove_prefix(1);
    }
  }
  std::uint64_t magnitude = 0;
  if (!parseMagnitude(text, base, magnitude)) return false;
  constexpr std::uint64_t kMaxSigned = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    // The negative range reaches one further than the positive one. Below it the integer is
    // refused before the node is touched, and resolvePlain goes on to read the text as a float.
    if (magnitude > kMaxSigned + 1) return false;
    node.kind = NodeKind::kInt;
    // The magnitude 9223372036854775808 does not fit int64, so casting and negating it would not
    // work; the minimum is assigned directly.
    node.integer = magnitude == kMaxSigned + 1 ? std::numeric_limits<std::int64_t>::min()
                                               : -static_cast<std::int64_t>(magnitude);
  } else if (magnitude <= kMaxSigned) {
    node.kind = NodeKind::kInt;
    node.integer = static_cast<std::int64_t>(magnitude);
  } else {
    node.kind = NodeKind::kUint;
    node.uinteger = magnitude;
  }
  return true;
}

// Optional sign, then digits with an optional fraction or a point and
// digits, then an optional exponent.
bool isDecimalFloat(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    std::size_t fraction = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++fraction;
    // A digit is needed on at least one side of the point: "1." and ".5" pass, "." does not.
    if (digits == 0 && fraction == 0) return false;
  } else if (digits == 0) {
    return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == text.size();
}

// `text` must pass isDecimalFloat. Out-of-range values round to infinity or
// zero.
double parseDecimalFloat(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // strtod rounds as IEEE does; the text is plain ASCII and the process
  // never changes its locale. (libc++, the C++ library of the macOS build,
  // has no std::from_chars for floating point.)
  return std::strtod(std::string(text).c_str(), nullptr);
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year and 1900 is not. `month` must be 1 to 12, as it indexes the table.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads 1 to `maxDigits` digits (exactly `maxDigits` when `exact`).
bool readNumber(std::string_view text, std::size_t& i, std::size_t maxDigits, bool exact,
                int& value) {
  const std::size_t start = i;
  value = 0;
  // The digit limit also bounds `value`, so the short fields read here cannot overflow an int. `i`
  // moves past the digits read even when the result is false.
  while (i < text.size() && i - start < maxDigits && isDigit(text[i])) {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  return exact ? i - start == maxDigits : i > start;
}

// A YAML 1.1 timestamp that names a real date and time: 2001-12-14,
// 2001-12-14t21:59:43.10-05:00, 2001-12-14 21:59:43.10 -5, 2001-1-2 3:04:05Z.
bool isTimestamp(std::string_view text) {
  if (text.size() < 8 || !isDigit(text[0])) return false;
  std::size_t i = 0;
  int year = 0, month = 0, day = 0;
  // The bounds test comes before text[i++], which both checks the separator and steps over it.
  if (!readNumber(text, i, 4, true, year) || i >= text.size() || text[i++] != '-') return false;
  if (!readNumber(text, i, 2, false, month) || i >= text.size() || text[i++] != '-') return false;
  if (!readNumber(text, i, 2, false, day)) return false;
  // The month is checked first because daysInMonth indexes its table with it.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
  // "2001-1-2" stops at 8 and stays text, while "2001-1-2 3:04:05" is accepted because a time
  // follows.
  if (i == text.size()) return i == 10;  // A date alone has two-digit month and day.
  if (text[i] == 'T' || text[i] == 't') {
    ++i;
  } else if (text[i] == ' ' || text[i] == '\t') {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  } else {
    return false;
  }
  int hour = 0, minute = 0, second = 0;
  if (!readNumber(text, i, 2, false, hour) || i >= text.size() || text[i++] != ':') return false;
  if (!readNumber(text, i, 2, true, minute) || i >= text.size() || text[i++] != ':') return false;
  if (!readNumber(text, i, 2, true, second)) return false;
  // Second 60 is allowed for leap seconds.
  if (hour > 23 || minute > 59 || second > 60) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
  }
  const std::size_t zoneStart = i;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Blanks may only lead to a zone; trailing blanks with nothing after them make the text no
  // timestamp.
  if (i == text.size()) return i == zoneStart;
  if (text[i] == 'Z') return i + 1 == text.size();
  if (text[i] != '+' && text[i] != '-') return false;
  ++i;
  int zoneHour = 0, zoneMinute = 0;
  if (!readNumber(text, i, 2, false, zoneHour)) return false;
  if (i < text.size() && text[i] == ':') {
    ++i;
    if (!readNumber(text, i, 2, true, zoneMinute)) return false;
  }
  return i == text.size();
}

void setText(Node& node, const char* tag) {
  node.kind = NodeKind::kText;
  node.tag = tag;
}

void setFloat(Node& node, double value) {
  node.kind = NodeKind::kFloat;
  node.number = value;
  node.tag = "!!float";
}

// Resolves `node.text` as a plain scalar by the YAML 1.1 types.
void resolvePlain(Node& node) {
  const std::string_view text = node.text;
  if (isOneOf(text, {"", "~", "null", "Null", "NULL"})) {
    node.kind = NodeKind::kNull;
    node.tag = "!!null";
    return;
  }
  if (isOneOf(text, {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"})) {
    node.kind = NodeKind::kBool;
    node.boolean = true;
    node.tag = "!!bool";
    return;
  }
  if (isOneOf(text, {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"})) {
    node.kind = NodeKind::kBool;
    node.boolean = false;
    node.tag = "!!bool";
    return;
  }
  if (isOneOf(text, {".nan", ".NaN", ".NAN"})) {
    return setFloat(node, std::numeric_limits<double>::quiet_NaN());
  }
  if (isOneOf(text, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) {
    return setFloat(node, std::numeric_limits<double>::infinity());
  }
  if (isOneOf(text, {"-.inf", "-.Inf", "-.INF"})) {
    return setFloat(node, -std::numeric_limits<double>::infinity());
  }
  // The text cannot be empty here, since "" has already resolved to null.
  const char first = text[0];
  if (first == '.') {
    if (isDecimalFloat(text)) return setFloat(node, parseDecimalFloat(text));
  } else if (isDigit(first) || first == '+' || first == '-') {
    // Declared outside the inner block because `number` may point into it until the last parse
    // below.
    std::string withoutUnderscores;
    std::string_view number = text;
    // "1_000" reads as 1000, while node.text keeps the underscore. Text that starts with "_" or
    // "." never gets here, so "_1" and ".5_0" stay text.
    if (text.find('_') != std::string_view::npos) {
      withoutUnderscores.reserve(text.size());
      for (char c : text) {
        if (c != '_') withoutUnderscores.push_back(c);
      }
      number = withoutUnderscores;
    }
    // Integers go first because isDecimalFloat also accepts plain digits. What overflows uint64,
    // such as 18446744073709551616, falls through and becomes a float.
    if (resolveInteger(number, node)) {
      node.tag = "!!int";
      return;
    }
    if (isDecimalFloat(number)) return setFloat(node, parseDecimalFloat(number));
  }
  if (text == kMergeKey) return setText(node, "!!merge");
  // Dates start with a digit and so went through the number branch, but their inner "-" made both
  // parsers refuse them.
  setText(node, isTimestamp(text) ? "!!timestamp" : "!!str");
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (isDigit(c)) return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64; white space is skipped, padding is optional.
bool decodeBase64(std::string_view text, std::string& out) {
  out.clear();
  std::uint32_t bits = 0;
  int count = 0;
  int padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = base64Value(c);
    // A digit after "=" is an error, so padding can only stand at the end.
    if (value < 0 || padding > 0) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>(bits >> 8));
      out.push_back(static_cast<char>(bits));
      bits = 0;
      count = 0;
    }
  }
  // One leftover digit carries 6 bits, too few for a byte.
  if (count == 1 || padding > 2) return false;
  // Two digits hold 12 bits, of which the low 4 are dropped: "TQ" gives 1232, and 1232 >> 4 is 77,
  // "M".
  if (count == 2) out.push_back(static_cast<char>(bits >> 4));
  // Three digits hold 18 bits, of which the low 2 are dropped: "TWE=" yields "Ma".
  if (count == 3) {
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>(bits >> 2));
  }
  return true;
}

}  // namespace

Status failAt(int line, const std::string& problem) {
  return Status::failure("yaml: line " + std::to_string(line) + ": " + escapeControls(problem));
}

std::string describeNode(const Node& node) {
  // A list or mapping is shown by its tag alone.
  if (!isScalar(node.kind)) return node.tag;
  // The text whole up to 10 bytes, else its first 7 bytes and "...".
  std::string shown = node.tag + " `";
  if (node.text.size() > 10) {
    shown.append(node.text, 0, 7);
    shown.append("...");
  } else {
    shown.append(node.text);
  }
  shown.push_back('`');
  return shown;
}

std::string shortTag(std::string_view tag) {
  if (tag.substr(0, kTagPrefix.size()) == kTagPrefix) {
    return "!!" + std::string(tag.substr(kTagPrefix.size()));
  }
  return std::string(tag);
}

bool isScalarTag(std::string_view tag) {
  return isOneOf(
      tag, {"!!str", "!!null", "!!bool", "!!int", "!!float", "!!binary", "!!timestamp", "!!merge"});
}

Status cannotDecode(const Node& node, const std::string& as) {
  return failAt(node.line, "cannot decode " + describeNode(node) + " as a " + as);
}

Status resolveScalar(std::string_view tag, bool plain, Node& node) {
  if (tag.empty()) {
    if (plain) {
      resolvePlain(node);
    } else {
      setText(node, "!!str");
    }
    return Status();
  }
  if (tag == "!") {  // The non-specific tag of a scalar means text.
    setText(node, "!!str");
    return Status();
  }
  const std::string wanted = shortTag(tag);
  if (wanted == "!!str") {
    setText(node, "!!str");
  } else if (wanted == "!!binary") {
    std::string decoded;
    if (!decodeBase64(node.text, decoded)) {
      resolvePlain(node);
      return cannotDecode(node, wanted);
    }
    node.text = std::move(decoded);
    setText(node, "!!binary");
  } else if (wanted == "!!timestamp") {
    if (!isTimestamp(node.text)) {
      resolvePlain(node);
      return cannotDecode(node, wanted);
    }
    setText(node, "!!timestamp");
  } else if (wanted == "!!merge") {
    setText(node, "!!merge");
  } else if (wanted == "!!null" || wanted == "!!bool" || wanted == "!!int" || wanted == "!!float") {
    resolvePlain(node);
    if (wanted == "!!float" && node.kind == NodeKind::kInt) {
      setFloat(node, static_cast<double>(node.integer));
    } else if (wanted == "!!float" && node.kind == NodeKind::kUint) {
      setFloat(node, static_cast<double>(node.uinteger));
    }
    if (node.tag != wanted) return cannotDecode(node, wanted);
  } else if (wanted == "!!seq" || wanted == "!!map") {
    resolvePlain(node);
    return cannotDecode(node, wanted);
  } else {
    node.kind = NodeKind::kText;
    node.tag = wanted;
  }
  return Status();
}

bool sameKey(const Node& a, const Node& b) {
  // resolveInteger uses kUint only above the int64 maximum, so equal integers have the same kind.
  // The integer 1 and the float 1.0 remain different keys.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case NodeKind::kNull:
      return true;
    case NodeKind::kBool:
      return a.boolean == b.boolean;
    case NodeKind::kInt:
      return a.integer == b.integer;
    case NodeKind::kUint:
      return a.uinteger == b.uinteger;
    case NodeKind::kFloat:
      return a.number == b.number || (std::isnan(a.number) && std::isnan(b.number));
    case NodeKind::kText:
      // Tags are not compared, so the same text under !!str and under a custom tag is one key.
      return a.text == b.text;
    case NodeKind::kList:
    case NodeKind::kMap:
      return false;
  }
  return false;
}

namespace {

std::size_t hashValue(const Node& key) {
  switch (key.kind) {
    case NodeKind::kBool:
      return key.boolean;
    case NodeKind::kInt:
      return static_cast<std::size_t>(key.integer);
    case NodeKind::kUint:
      return static_cast<std::size_t>(key.uinteger);
    case NodeKind::kFloat:
      // sameKey treats all NaNs as equal, so they need one common hash; likewise -0 is hashed as 0
      // below.
      if (std::isnan(key.number)) return 0;
      return std::hash<double>()(key.number == 0 ? 0.0 : key.number);
    case NodeKind::kText:
      return std::hash<std::string>()(key.text);
    default:
      return 0;
  }
}

}  // namespace

std::size_t hashKey(const Node& key) {
  // The kind is mixed in so that equal raw values of different kinds, such as true and 1, hash
  // apart.
  const std::uint64_t mixed =
      (hashValue(key) ^ static_cast<std::uint64_t>(key.kind)) * 0x9e3779b97f4a7c15u;
  // The low bits of a product depend only on the low bits of its factors, so integer keys 0, 32
  // and 64 would share a slot in a table of 32. Folding the high bits down separates such keys for
  // the index, which picks slots by the low bits.
  return static_cast<std::size_t>(mixed ^ (mixed >> 29));
}

}  // namespace quorvel
