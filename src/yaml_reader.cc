#include "yaml_reader.h"

#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "log.h"

namespace quorvel {
namespace {

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";
constexpr std::string_view kMergeKey = "<<";

// Aliases and merges copy text and entries; a document may copy at most
// this much beyond a fixed allowance per input byte, so that a small file
// cannot make the reader build a huge tree ("billion laughs").
constexpr std::size_t kExpansionAllowance = std::size_t{64} << 20;
constexpr std::size_t kExpansionPerInputByte = 16;

// Mappings with more entries than this find repeated keys through a hash
// set; smaller ones by a scan.
constexpr std::size_t kKeyIndexThreshold = 8;

// Rendering of a key that is a collection: at most this many bytes.
constexpr std::size_t kMaxKeyRendering = 120;

Status failAt(int line, const std::string& problem) {
  return Status::failure("yaml: line " + std::to_string(line) + ": " + escapeControls(problem));
}

// The text of a scalar in messages: whole up to 10 bytes, else its first 7
// bytes and "...".
std::string quoteShort(std::string_view text) {
  std::string quoted = "`";
  if (text.size() > 10) {
    quoted.append(text.substr(0, 7));
    quoted.append("...");
  } else {
    quoted.append(text);
  }
  quoted.push_back('`');
  return quoted;
}

bool isScalar(NodeKind kind) { return kind != NodeKind::kList && kind != NodeKind::kMap; }

// The list or mapping that a collection node shares with its aliases.
const void* sharedPart(const Node& node) {
  return node.kind == NodeKind::kMap ? static_cast<const void*>(node.map.get()) : node.list.get();
}

// ---------------------------------------------------------------------------
// Scalars

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

// Digits in `text` of base `base`, at least one; false on overflow.
bool parseMagnitude(std::string_view text, int base, std::uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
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
  if (text.size() >= 2 && text[0] == '0') {
    const char prefix = static_cast<char>(text[1] | 0x20);
    if (prefix == 'x' || prefix == 'o' || prefix == 'b') {
      base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : 2;
      text.remove_prefix(2);
    } else {
      base = 8;
      text.remove_prefix(1);
    }
  }
  std::uint64_t magnitude = 0;
  if (!parseMagnitude(text, base, magnitude)) return false;
  constexpr std::uint64_t kMaxSigned = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    if (magnitude > kMaxSigned + 1) return false;
    node.kind = NodeKind::kInt;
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
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads 1 to `maxDigits` digits (exactly `maxDigits` when `exact`).
bool readNumber(std::string_view text, std::size_t& i, std::size_t maxDigits, bool exact,
                int& value) {
  const std::size_t start = i;
  value = 0;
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
  if (!readNumber(text, i, 4, true, year) || i >= text.size() || text[i++] != '-') return false;
  if (!readNumber(text, i, 2, false, month) || i >= text.size() || text[i++] != '-') return false;
  if (!readNumber(text, i, 2, false, day)) return false;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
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
  if (hour > 23 || minute > 59 || second > 60) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
  }
  const std::size_t zoneStart = i;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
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
  const char first = text[0];
  if (first == '.') {
    if (isDecimalFloat(text)) return setFloat(node, parseDecimalFloat(text));
  } else if (isDigit(first) || first == '+' || first == '-') {
    std::string withoutUnderscores;
    std::string_view number = text;
    if (text.find('_') != std::string_view::npos) {
      withoutUnderscores.reserve(text.size());
      for (char c : text) {
        if (c != '_') withoutUnderscores.push_back(c);
      }
      number = withoutUnderscores;
    }
    if (resolveInteger(number, node)) {
      node.tag = "!!int";
      return;
    }
    if (isDecimalFloat(number)) return setFloat(node, parseDecimalFloat(number));
  }
  if (text == kMergeKey) return setText(node, "!!merge");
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
  if (count == 1 || padding > 2) return false;
  if (count == 2) out.push_back(static_cast<char>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>(bits >> 2));
  }
  return true;
}

// "tag:yaml.org,2002:str" as "!!str"; other tags as written.
std::string shortTag(std::string_view tag) {
  if (tag.substr(0, kTagPrefix.size()) == kTagPrefix) {
    return "!!" + std::string(tag.substr(kTagPrefix.size()));
  }
  return std::string(tag);
}

bool isScalarTag(std::string_view tag) {
  return isOneOf(tag, {"!!str", "!!null", "!!bool", "!!int", "!!float", "!!binary",
                       "!!timestamp", "!!merge"});
}

Status cannotDecode(const Node& node, const std::string& as) {
  std::string problem = "cannot decode " + node.tag;
  if (isScalar(node.kind)) problem += " " + quoteShort(node.text);
  return failAt(node.line, problem + " as a " + as);
}

// Resolves the scalar `node` (text and line set) that carries the tag `tag`
// (empty when untagged); `plain` tells its style.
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
  } else if (wanted == "!!null" || wanted == "!!bool" || wanted == "!!int" ||
             wanted == "!!float") {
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

// ---------------------------------------------------------------------------
// Keys

// Scalar keys are equal when they have the same kind and value: texts by
// their text, numbers by their value (all NaNs alike, 0 and -0 alike).
// Lists and mappings are never equal to any key.
bool sameKey(const Node& a, const Node& b) {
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
      return a.text == b.text;
    case NodeKind::kList:
    case NodeKind::kMap:
      return false;
  }
  return false;
}

std::size_t hashValue(const Node& key) {
  switch (key.kind) {
    case NodeKind::kBool:
      return key.boolean;
    case NodeKind::kInt:
      return static_cast<std::size_t>(key.integer);
    case NodeKind::kUint:
      return static_cast<std::size_t>(key.uinteger);
    case NodeKind::kFloat:
      if (std::isnan(key.number)) return 0;
      return std::hash<double>()(key.number == 0 ? 0.0 : key.number);
    case NodeKind::kText:
      return std::hash<std::string>()(key.text);
    default:
      return 0;
  }
}

// Equal keys hash alike; the bits are mixed so that their low bits spread.
std::size_t hashKey(const Node& key) {
  const std::uint64_t mixed =
      (hashValue(key) ^ static_cast<std::uint64_t>(key.kind)) * 0x9e3779b97f4a7c15u;
  return static_cast<std::size_t>(mixed ^ (mixed >> 29));
}

// Open addressing table of the positions of a mapping's entries, found by
// their keys' hashes; the caller compares the keys.
class KeyIndex {
 public:
  // Calls `matches(position)` for each entry whose key hash equals `hash`,
  // until it returns true; returns that position.
  template <typename Matches>
  std::optional<std::size_t> find(std::size_t hash, Matches matches) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    const auto shortHash = static_cast<std::uint32_t>(hash);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.position == 0) return std::nullopt;
      if (slot.hash == shortHash && matches(slot.position - 1)) return slot.position - 1;
    }
  }

  // Positions fit 32 bits: a mapping's entries take far more than 16 bytes.
  void insert(std::size_t hash, std::size_t position) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    place(Slot{static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(position + 1)},
          hash);
    ++used_;
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t position = 0;  // Entry position + 1; 0 marks a free slot.
  };

  void place(Slot slot, std::size_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].position != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }

  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(32, slots_.size() * 2));
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.position != 0) place(slot, slot.hash);
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// Builds a mapping in which each key occurs once: a repeated key replaces
// the earlier entry whole, at the earlier entry's place. Keys that are
// lists or mappings equal no other key.
class MapBuilder {
 public:
  MapBuilder() = default;
  explicit MapBuilder(const ls& base) : entries_(std::make_shared<ls>(base)) {
    if (entries_->size() > kKeyIndexThreshold) buildIndex();
  }

  // Adds `entry`, replacing an entry with an equal key.
  void put(MapEntry entry) {
    if (const std::optional<std::size_t> at = find(entry.key)) {
      (*entries_)[*at] = std::move(entry);
      return;
    }
    append(std::move(entry));
  }

  // Adds `entry` unless an entry with an equal key exists.
  void putIfAbsent(const MapEntry& entry) {
    if (!find(entry.key)) append(entry);
  }

  // Adds `entry` at the end without looking for an equal key.
  void append(MapEntry entry) {
    if (!entries_) entries_ = std::make_shared<ls>();
    entries_->push_back(std::move(entry));
    if (indexed_) {
      indexLast();
    } else if (entries_->size() > kKeyIndexThreshold && !keepsRepeats_) {
      buildIndex();
    }
  }

  // Makes the builder a plain list of entries: only append() may follow.
  void keepRepeats() { keepsRepeats_ = true; }

  const ls& entries() const {
    static const ls kEmpty;
    return entries_ ? *entries_ : kEmpty;
  }

  std::shared_ptr<const ls> finish() {
    if (!entries_) return std::make_shared<const ls>();
    return std::move(entries_);
  }

 private:
  std::optional<std::size_t> find(const Node& key) const {
    if (!entries_ || !isScalar(key.kind)) return std::nullopt;
    const ls& entries = *entries_;
    if (indexed_) {
      return index_.find(hashKey(key),
                         [&](std::size_t i) { return sameKey(entries[i].key, key); });
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (sameKey(entries[i].key, key)) return i;
    }
    return std::nullopt;
  }

  void indexLast() {
    const Node& key = entries_->back().key;
    if (isScalar(key.kind)) index_.insert(hashKey(key), entries_->size() - 1);
  }

  void buildIndex() {
    indexed_ = true;
    for (std::size_t i = 0; i < entries_->size(); ++i) {
      const Node& key = (*entries_)[i].key;
      if (isScalar(key.kind)) index_.insert(hashKey(key), i);
    }
  }

  std::shared_ptr<ls> entries_;
  KeyIndex index_;
  bool indexed_ = false;
  bool keepsRepeats_ = false;
};

bool isMergeKey(const Node& key) {
  return key.kind == NodeKind::kText && key.tag == "!!merge" && key.text == kMergeKey;
}

// Bounds the bytes that aliases and merges copy.
class Budget {
 public:
  explicit Budget(std::size_t inputSize)
      : left_(kExpansionAllowance + kExpansionPerInputByte * inputSize) {}

  Status charge(std::size_t bytes, int line) {
    if (bytes <= left_) {
      left_ -= bytes;
      return Status();
    }
    left_ = 0;
    return failAt(line, "document too large after expanding aliases and merges");
  }

  static std::size_t costOf(const MapEntry& entry) {
    return sizeof(MapEntry) + entry.key.text.size() + entry.value.text.size();
  }

 private:
  std::size_t left_;
};

// ---------------------------------------------------------------------------
// Composer: libyaml events to a Node tree

class Parser {
 public:
  Parser() : live_(yaml_parser_initialize(&parser_) != 0) {}
  ~Parser() {
    if (live_) yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool live() const { return live_; }
  yaml_parser_t* get() { return &parser_; }

 private:
  yaml_parser_t parser_{};
  bool live_;
};

class Event {
 public:
  Event() = default;
  ~Event() { clear(); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  yaml_event_t* get() { return &event_; }
  const yaml_event_t& operator*() const { return event_; }
  void clear() {
    if (live_) yaml_event_delete(&event_);
    live_ = false;
  }
  bool next(yaml_parser_t* parser) {
    clear();
    live_ = yaml_parser_parse(parser, &event_) != 0;
    return live_;
  }

 private:
  yaml_event_t event_{};
  bool live_ = false;
};

std::string_view textOf(const yaml_char_t* text) {
  return text == nullptr ? std::string_view() : reinterpret_cast<const char*>(text);
}

// Line of the character at byte `offset` of `bytes`, counted from 1, for
// the text encodings that libyaml reads. A line ends at a line feed, a
// carriage return, or both together.
int lineAtOffset(std::string_view bytes, std::size_t offset, yaml_encoding_t encoding) {
  offset = std::min(offset, bytes.size());
  int line = 1;
  if (encoding == YAML_UTF16LE_ENCODING || encoding == YAML_UTF16BE_ENCODING) {
    // Code units after the byte-order mark; only their low byte matters.
    const bool little = encoding == YAML_UTF16LE_ENCODING;
    char previous = 0;
    for (std::size_t i = 2; i < offset && i + 1 < bytes.size(); i += 2) {
      const char high = bytes[little ? i + 1 : i];
      const char c = high == 0 ? bytes[little ? i : i + 1] : 1;
      if (c == '\n' ? previous != '\r' : c == '\r') ++line;
      previous = c;
    }
    return line;
  }
  for (std::size_t i = 0; i < offset; ++i) {
    if (bytes[i] == '\n' ? i == 0 || bytes[i - 1] != '\r' : bytes[i] == '\r') ++line;
  }
  return line;
}

// Where to cut `bytes` so that the text before holds everything in front of
// the fault at byte `offset` that libyaml tokenizes as it would in the whole
// text: before the fault's run of non-ASCII bytes (`offset` may point into
// a sequence) when blank space precedes it, else at the start of its line
// (so that "---" directly before a bad byte is not taken for a marker).
std::size_t cutBefore(std::string_view bytes, std::size_t offset, yaml_encoding_t encoding) {
  offset = std::min(offset, bytes.size());
  if (encoding == YAML_UTF16LE_ENCODING || encoding == YAML_UTF16BE_ENCODING) {
    const bool little = encoding == YAML_UTF16LE_ENCODING;
    std::size_t start = 0;
    for (std::size_t i = 2; i + 1 < bytes.size() && i + 2 <= offset; i += 2) {
      const unsigned char low = bytes[little ? i : i + 1];
      const unsigned char high = bytes[little ? i + 1 : i];
      if (high == 0 && low == '\n') start = i + 2;
    }
    return start;
  }
  while (offset > 0 && static_cast<unsigned char>(bytes[offset - 1]) >= 0x80) --offset;
  if (offset > 0 && std::string_view(" \t\r\n").find(bytes[offset - 1]) != std::string_view::npos) {
    return offset;
  }
  const std::size_t newline = bytes.substr(0, offset).rfind('\n');
  return newline == std::string_view::npos ? 0 : newline + 1;
}

// Pulls the events of the first document and builds its tree. The top
// mapping of the document is kept as written: its repeated keys and merge
// keys stay entries of their own, for the decoder to apply in order.
class Composer {
 public:
  explicit Composer(Budget& budget) : budget_(budget) {}

  // Composes the first document of `bytes`. With `confirmEnd`, it then
  // reads one event more if needed, for documentClosed().
  Status run(std::string_view bytes, bool confirmEnd);

  // The document's top node; null when the stream holds no document.
  const Node& root() const { return root_; }
  // After run() with `confirmEnd`: whether the first document ended with
  // "..." or where another began, not at the end of the text.
  bool documentClosed() const { return closed_; }
  // After a failure of run(): whether libyaml could not decode the text,
  // and at which byte.
  bool readerFailed() const { return readerFailed_; }
  std::size_t readerOffset() const { return readerOffset_; }
  yaml_encoding_t encoding() const { return encoding_; }

  // Whether a list or mapping is a key in `node` or anywhere below it.
  bool holdsCollectionKey(const Node& node) const {
    return !tainted_.empty() && !isScalar(node.kind) && tainted_.count(sharedPart(node)) != 0;
  }

 private:
  struct Frame {
    bool isMap = false;
    bool top = false;  // The document's top mapping, kept as written.
    std::shared_ptr<NodeList> list;
    MapBuilder map;
    Node key;
    bool hasKey = false;
    std::string anchor;
    std::string tag;
    int line = 0;
    int childDepth = 0;      // Depth of the deepest child.
    bool collectionKey = false;  // A key of the mapping is a list or mapping.
  };
  struct Anchor {
    bool building = false;
    Node node;
    int depth = 0;
  };

  Status parseFailure(const yaml_parser_t& parser, std::string_view bytes);
  Status onScalar(const yaml_event_t& event);
  Status onStart(const yaml_event_t& event, bool isMap);
  Status onEnd();
  Status onAlias(const yaml_event_t& event);
  Status deliver(Node node, int depth);
  Status merge(Frame& frame, MapEntry entry);

  Budget& budget_;
  std::vector<Frame> frames_;
  std::unordered_map<std::string, Anchor> anchors_;
  // The lists and mappings that hold a list or mapping as a key at any
  // depth; a configuration has none, as such keys are errors below "ls".
  std::unordered_set<const void*> tainted_;
  Node root_;
  bool closed_ = false;
  bool readerFailed_ = false;
  std::size_t readerOffset_ = 0;
  yaml_encoding_t encoding_ = YAML_ANY_ENCODING;
};

Status Composer::run(std::string_view bytes, bool confirmEnd) {
  Parser parser;
  if (!parser.live()) return Status::failure("yaml: out of memory");
  yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                               bytes.size());
  Event event;
  for (;;) {
    if (!event.next(parser.get())) return parseFailure(*parser.get(), bytes);
    const yaml_event_t& e = *event;
    Status status;
    switch (e.type) {
      case YAML_STREAM_START_EVENT:
      case YAML_DOCUMENT_START_EVENT:
      case YAML_NO_EVENT:
        break;
      case YAML_STREAM_END_EVENT:
        closed_ = !confirmEnd;
        return Status();
      case YAML_DOCUMENT_END_EVENT:
        if (!confirmEnd || !e.data.document_end.implicit) {
          closed_ = true;
          return Status();
        }
        // Ended by "---" only if the next event starts a document.
        closed_ = event.next(parser.get()) && (*event).type == YAML_DOCUMENT_START_EVENT;
        return Status();
      case YAML_SCALAR_EVENT:
        status = onScalar(e);
        break;
      case YAML_SEQUENCE_START_EVENT:
        status = onStart(e, false);
        break;
      case YAML_MAPPING_START_EVENT:
        status = onStart(e, true);
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        status = onEnd();
        break;
      case YAML_ALIAS_EVENT:
        status = onAlias(e);
        break;
    }
    if (!status.ok()) return status;
  }
}

Status Composer::parseFailure(const yaml_parser_t& parser, std::string_view bytes) {
  const std::string problem = parser.problem != nullptr ? parser.problem : "unknown problem";
  encoding_ = parser.encoding;
  switch (parser.error) {
    case YAML_MEMORY_ERROR:
      return Status::failure("yaml: out of memory");
    case YAML_READER_ERROR:
      readerFailed_ = true;
      readerOffset_ = parser.problem_offset;
      return failAt(lineAtOffset(bytes, parser.problem_offset, parser.encoding), problem);
    default:
      // The problem mark is where libyaml found the fault; its context mark
      // is where the enclosing construct began, possibly far above.
      return failAt(static_cast<int>(parser.problem_mark.line) + 1, problem);
  }
}

Status Composer::onScalar(const yaml_event_t& event) {
  const auto& scalar = event.data.scalar;
  Node node;
  node.line = static_cast<int>(event.start_mark.line) + 1;
  node.text.assign(reinterpret_cast<const char*>(scalar.value), scalar.length);
  if (Status s = resolveScalar(textOf(scalar.tag), scalar.style == YAML_PLAIN_SCALAR_STYLE, node);
      !s.ok()) {
    return s;
  }
  if (scalar.anchor != nullptr) {
    anchors_[std::string(textOf(scalar.anchor))] = Anchor{false, node, 0};
  }
  return deliver(std::move(node), 0);
}

Status Composer::onStart(const yaml_event_t& event, bool isMap) {
  const int line = static_cast<int>(event.start_mark.line) + 1;
  if (frames_.size() >= static_cast<std::size_t>(kMaxYamlDepth)) {
    return failAt(line, "nesting deeper than " + std::to_string(kMaxYamlDepth) + " levels");
  }
  const yaml_char_t* rawTag =
      isMap ? event.data.mapping_start.tag : event.data.sequence_start.tag;
  const yaml_char_t* anchor =
      isMap ? event.data.mapping_start.anchor : event.data.sequence_start.anchor;
  Frame frame;
  frame.isMap = isMap;
  frame.top = isMap && frames_.empty();
  if (frame.top) frame.map.keepRepeats();
  frame.line = line;
  frame.tag = isMap ? "!!map" : "!!seq";
  if (rawTag != nullptr && textOf(rawTag) != "!") {
    std::string tag = shortTag(textOf(rawTag));
    if (isScalarTag(tag) || tag == (isMap ? "!!seq" : "!!map")) {
      Node shown;
      shown.kind = isMap ? NodeKind::kMap : NodeKind::kList;
      shown.tag = frame.tag;
      shown.line = line;
      return cannotDecode(shown, tag);
    }
    frame.tag = std::move(tag);
  }
  if (!isMap) frame.list = std::make_shared<NodeList>();
  if (anchor != nullptr) {
    frame.anchor = textOf(anchor);
    anchors_[frame.anchor] = Anchor{true, Node(), 0};
  }
  frames_.push_back(std::move(frame));
  return Status();
}

Status Composer::onEnd() {
  Frame frame = std::move(frames_.back());
  frames_.pop_back();
  Node node;
  node.line = frame.line;
  node.tag = std::move(frame.tag);
  bool tainted = frame.collectionKey;
  if (frame.isMap) {
    node.kind = NodeKind::kMap;
    node.map = frame.map.finish();
    if (!tainted && !tainted_.empty()) {
      tainted = std::any_of(node.map->begin(), node.map->end(),
                            [&](const MapEntry& e) { return holdsCollectionKey(e.value); });
    }
    if (tainted) tainted_.insert(node.map.get());
  } else {
    node.kind = NodeKind::kList;
    node.list = std::move(frame.list);
    if (!tainted_.empty() &&
        std::any_of(node.list->begin(), node.list->end(),
                    [&](const Node& item) { return holdsCollectionKey(item); })) {
      tainted_.insert(node.list.get());
    }
  }
  const int depth = frame.childDepth + 1;
  if (!frame.anchor.empty()) anchors_[frame.anchor] = Anchor{false, node, depth};
  return deliver(std::move(node), depth);
}

Status Composer::onAlias(const yaml_event_t& event) {
  const int line = static_cast<int>(event.start_mark.line) + 1;
  const std::string name(textOf(event.data.alias.anchor));
  const auto it = anchors_.find(name);
  if (it == anchors_.end()) return failAt(line, "undefined alias *" + name);
  if (it->second.building) {
    return failAt(line, "alias *" + name + " refers to a node that contains it");
  }
  if (Status s = budget_.charge(it->second.node.text.size(), line); !s.ok()) return s;
  Node node = it->second.node;
  node.line = line;
  return deliver(std::move(node), it->second.depth);
}

// `depth` is the number of levels of lists and mappings in `node`.
Status Composer::deliver(Node node, int depth) {
  if (frames_.size() + static_cast<std::size_t>(depth) > static_cast<std::size_t>(kMaxYamlDepth)) {
    return failAt(node.line, "nesting deeper than " + std::to_string(kMaxYamlDepth) + " levels");
  }
  if (frames_.empty()) {
    root_ = std::move(node);
    return Status();
  }
  Frame& frame = frames_.back();
  frame.childDepth = std::max(frame.childDepth, depth);
  if (!frame.isMap) {
    frame.list->push_back(std::move(node));
    return Status();
  }
  if (!frame.hasKey) {
    if (!isScalar(node.kind)) frame.collectionKey = true;
    frame.key = std::move(node);
    frame.hasKey = true;
    return Status();
  }
  frame.hasKey = false;
  MapEntry entry{std::move(frame.key), std::move(node)};
  frame.key = Node();
  if (isMergeKey(entry.key)) return merge(frame, std::move(entry));
  if (frame.top) {
    frame.map.append(std::move(entry));
  } else {
    frame.map.put(std::move(entry));
  }
  return Status();
}

// Copies the entries of the mapping or mappings of a merge key's value into
// `frame`'s mapping: they replace entries written before the merge key, and
// entries written after it will replace them; of several mappings, the
// earlier one wins.
Status Composer::merge(Frame& frame, MapEntry entry) {
  const Node& value = entry.value;
  std::vector<const ls*> sources;
  if (value.kind == NodeKind::kMap) {
    sources.push_back(value.map.get());
  } else if (value.kind == NodeKind::kList) {
    for (const Node& item : *value.list) {
      if (item.kind != NodeKind::kMap) {
        return failAt(item.line, "merge key value is neither a mapping nor a list of mappings");
      }
      sources.push_back(item.map.get());
    }
  } else {
    return failAt(value.line, "merge key value is neither a mapping nor a list of mappings");
  }
  if (frame.top) {
    frame.map.append(std::move(entry));
    return Status();
  }
  if (sources.size() == 1) {
    for (const MapEntry& merged : *sources.front()) {
      if (Status s = budget_.charge(Budget::costOf(merged), value.line); !s.ok()) return s;
      if (!isScalar(merged.key.kind)) frame.collectionKey = true;
      frame.map.put(merged);
    }
    return Status();
  }
  MapBuilder collected;
  for (const ls* source : sources) {
    for (const MapEntry& merged : *source) {
      if (Status s = budget_.charge(Budget::costOf(merged), value.line); !s.ok()) return s;
      if (!isScalar(merged.key.kind)) frame.collectionKey = true;
      collected.putIfAbsent(merged);
    }
  }
  for (const MapEntry& merged : collected.entries()) frame.map.put(merged);
  return Status();
}

// ---------------------------------------------------------------------------
// Decoder: the document's tree into a ConfigDocument

// Writes `node` in flow style into `out`, stopping once `out` is full.
void renderFlow(const Node& node, std::string& out) {
  if (out.size() >= kMaxKeyRendering) return;
  if (node.kind == NodeKind::kList || node.kind == NodeKind::kMap) {
    const bool isMap = node.kind == NodeKind::kMap;
    out.push_back(isMap ? '{' : '[');
    const std::size_t size = isMap ? node.map->size() : node.list->size();
    for (std::size_t i = 0; i < size && out.size() < kMaxKeyRendering; ++i) {
      if (i > 0) out.append(", ");
      if (isMap) {
        renderFlow((*node.map)[i].key, out);
        out.append(": ");
        renderFlow((*node.map)[i].value, out);
      } else {
        renderFlow((*node.list)[i], out);
      }
    }
    out.push_back(isMap ? '}' : ']');
  } else if (node.text.empty()) {
    out.append(node.kind == NodeKind::kNull ? "null" : "\"\"");
  } else {
    out.append(node.text, 0, kMaxKeyRendering);
  }
}

std::string renderKey(const Node& key) {
  std::string out;
  renderFlow(key, out);
  if (out.size() > kMaxKeyRendering) {
    out.resize(kMaxKeyRendering);
    out.append("...");
  }
  return out;
}

class DocumentDecoder {
 public:
  DocumentDecoder(const Composer& composer, Budget& budget)
      : composer_(composer), budget_(budget) {}

  Status decode(const Node& root, ConfigDocument* out);

 private:
  Status decodeEntry(const MapEntry& entry);
  Status decodeLs(const Node& value);
  Status decodeIgnore(const Node& value);
  Status checkKeys(const Node& map);
  Status typeError(const Node& node, std::string_view target);

  const Composer& composer_;
  Budget& budget_;
  std::string errors_;
  std::shared_ptr<const ls> ls_;
  // Set once a second "ls" mapping adds to the first.
  std::optional<MapBuilder> joined_;
  std::vector<std::string> ignore_;
};

Status DocumentDecoder::decode(const Node& root, ConfigDocument* out) {
  if (root.kind == NodeKind::kMap) {
    for (const MapEntry& entry : *root.map) {
      if (!isMergeKey(entry.key)) {
        if (Status s = decodeEntry(entry); !s.ok()) return s;
        continue;
      }
      // The composer left the merge keys of the top mapping in place and
      // checked their values. Merged entries apply as if written here; of
      // several mappings the earlier wins, so they apply last.
      const Node& value = entry.value;
      std::vector<const ls*> sources;
      if (value.kind == NodeKind::kMap) {
        sources.push_back(value.map.get());
      } else {
        for (auto it = value.list->rbegin(); it != value.list->rend(); ++it) {
          sources.push_back(it->map.get());
        }
      }
      for (const ls* source : sources) {
        for (const MapEntry& merged : *source) {
          if (Status s = budget_.charge(Budget::costOf(merged), value.line); !s.ok()) return s;
          if (Status s = decodeEntry(merged); !s.ok()) return s;
        }
      }
    }
  } else if (root.kind != NodeKind::kNull) {
    if (Status s = typeError(root, "Config"); !s.ok()) return s;
  }
  if (!errors_.empty()) return Status::failure("yaml: unmarshal errors:" + errors_);
  out->Ls = joined_ ? joined_->finish() : std::move(ls_);
  out->Ignore = std::move(ignore_);
  return Status();
}

Status DocumentDecoder::decodeEntry(const MapEntry& entry) {
  const Node& key = entry.key;
  if (!isScalar(key.kind)) return typeError(key, "string");
  if (key.kind != NodeKind::kText) return Status();
  if (key.text == "ls") return decodeLs(entry.value);
  if (key.text == "ignore") return decodeIgnore(entry.value);
  return Status();
}

Status DocumentDecoder::decodeLs(const Node& value) {
  switch (value.kind) {
    case NodeKind::kNull:
      ls_.reset();
      joined_.reset();
      return Status();
    case NodeKind::kMap:
      break;
    default:
      return typeError(value, "ls");
  }
  if (Status s = checkKeys(value); !s.ok()) return s;
  if (!ls_ && !joined_) {
    ls_ = value.map;
    return Status();
  }
  if (!joined_) {
    for (const MapEntry& entry : *ls_) {
      if (Status s = budget_.charge(Budget::costOf(entry), value.line); !s.ok()) return s;
    }
    joined_.emplace(*ls_);
    ls_.reset();
  }
  for (const MapEntry& entry : *value.map) {
    if (Status s = budget_.charge(Budget::costOf(entry), value.line); !s.ok()) return s;
    joined_->put(entry);
  }
  return Status();
}

Status DocumentDecoder::decodeIgnore(const Node& value) {
  if (value.kind == NodeKind::kNull) {
    ignore_.clear();
    return Status();
  }
  if (value.kind != NodeKind::kList) return typeError(value, "[]string");
  std::vector<std::string> items;
  items.reserve(value.list->size());
  for (const Node& item : *value.list) {
    if (!isScalar(item.kind)) {
      if (Status s = typeError(item, "string"); !s.ok()) return s;
      continue;
    }
    if (Status s = budget_.charge(sizeof(std::string) + item.text.size(), item.line); !s.ok()) {
      return s;
    }
    items.push_back(item.kind == NodeKind::kNull ? std::string() : item.text);
  }
  ignore_ = std::move(items);
  return Status();
}

// Fails on the first list or mapping used as a key in `map` or below it,
// in the order of the file. Only collections that hold such a key are
// entered, so this follows a single path.
Status DocumentDecoder::checkKeys(const Node& map) {
  const Node* node = &map;
  while (node != nullptr && composer_.holdsCollectionKey(*node)) {
    const Node* next = nullptr;
    if (node->kind == NodeKind::kList) {
      for (const Node& item : *node->list) {
        if (composer_.holdsCollectionKey(item)) {
          next = &item;
          break;
        }
      }
    } else {
      for (const MapEntry& entry : *node->map) {
        if (!isScalar(entry.key.kind)) {
          return Status::failure("yaml: invalid map key: " + escapeControls(renderKey(entry.key)));
        }
        if (composer_.holdsCollectionKey(entry.value)) {
          next = &entry.value;
          break;
        }
      }
    }
    node = next;
  }
  return Status();
}

Status DocumentDecoder::typeError(const Node& node, std::string_view target) {
  std::string line = "\n  line " + std::to_string(node.line) + ": cannot unmarshal ";
  appendEscaped(line, node.tag);
  if (isScalar(node.kind)) appendEscaped(line, " " + quoteShort(node.text));
  line += " into ";
  line += target;
  if (Status s = budget_.charge(line.size(), node.line); !s.ok()) return s;
  errors_ += line;
  return Status();
}

}  // namespace

Status decodeDocument(std::string_view bytes, ConfigDocument* out) {
  Budget budget(bytes.size());
  Composer composer(budget);
  Status status = composer.run(bytes, false);
  const Composer* document = &composer;
  // libyaml decodes text ahead of the parse, so it may fail on bytes of a
  // later document. Parsing again up to the line of the bad bytes tells
  // whether the first document had ended before them.
  std::optional<Budget> retryBudget;
  std::optional<Composer> retry;
  if (!status.ok() && composer.readerFailed()) {
    const std::size_t cut = cutBefore(bytes, composer.readerOffset(), composer.encoding());
    if (cut > 0) {
      retryBudget.emplace(bytes.size());
      retry.emplace(*retryBudget);
      if (retry->run(bytes.substr(0, cut), true).ok() && retry->documentClosed()) {
        status = Status();
        document = &*retry;
      }
    }
  }
  if (!status.ok()) return status;
  DocumentDecoder decoder(*document, retry ? *retryBudget : budget);
  return decoder.decode(document->root(), out);
}

}  // namespace quorvel
