// The YAML reader: libyaml's events of the first document into a tree of
// Nodes, with anchors, aliases, merge keys and the bounds on the tree's
// depth and on what aliases copy. Scalars resolve in yaml_scalar.cc.
#include "yaml_tree.h"

#include <yaml.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "yaml_scalar.h"

namespace quorvel {
namespace {

constexpr std::string_view kMergeKey = "<<";

// Aliases and merges copy text and entries; a document may copy at most
// this much beyond a fixed allowance per input byte.
constexpr std::size_t kExpansionAllowance = std::size_t{64} << 20;
constexpr std::size_t kExpansionPerInputByte = 16;

// Mappings with more entries than this find repeated keys through a hash
// set; smaller ones by a scan.
constexpr std::size_t kKeyIndexThreshold = 8;

// Rendering of a key that is a collection: at most this many bytes.
constexpr std::size_t kMaxKeyRendering = 120;

bool isMergeKey(const Node& key) {
  return key.kind == NodeKind::kText && key.tag == "!!merge" && key.text == kMergeKey;
}

}  // namespace

// ---------------------------------------------------------------------------
// Mappings

std::optional<std::size_t> MapBuilder::KeyIndex::find(std::size_t hash, const ls& entries,
                                                      const Node& key) const {
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  const auto shortHash = static_cast<std::uint32_t>(hash);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.position == 0) return std::nullopt;
    if (slot.hash == shortHash && sameKey(entries[slot.position - 1].key, key)) {
      return slot.position - 1;
    }
  }
}

void MapBuilder::KeyIndex::insert(std::size_t hash, std::size_t position) {
  if ((used_ + 1) * 2 > slots_.size()) grow();
  place(Slot{static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(position + 1)}, hash);
  ++used_;
}

void MapBuilder::KeyIndex::place(Slot slot, std::size_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].position != 0) i = (i + 1) & mask;
  slots_[i] = slot;
}

void MapBuilder::KeyIndex::grow() {
  std::vector<Slot> old(std::max<std::size_t>(32, slots_.size() * 2));
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.position != 0) place(slot, slot.hash);
  }
}

MapBuilder::MapBuilder(const ls& base) : entries_(std::make_shared<ls>(base)) {
  if (entries_->size() > kKeyIndexThreshold) buildIndex();
}

std::optional<std::size_t> MapBuilder::put(MapEntry entry, Node* replacedKey) {
  const std::optional<std::size_t> at = find(entry.key);
  if (!at) {
    append(std::move(entry));
    return at;
  }
  if (replacedKey != nullptr) *replacedKey = std::move((*entries_)[*at].key);
  (*entries_)[*at] = std::move(entry);
  return at;
}

void MapBuilder::putIfAbsent(const MapEntry& entry) {
  if (!find(entry.key)) append(entry);
}

void MapBuilder::append(MapEntry entry) {
  if (!entries_) entries_ = std::make_shared<ls>();
  entries_->push_back(std::move(entry));
  if (indexed_) {
    indexLast();
  } else if (entries_->size() > kKeyIndexThreshold && !keepsRepeats_) {
    buildIndex();
  }
}

const ls& MapBuilder::entries() const {
  static const ls kEmpty;
  return entries_ ? *entries_ : kEmpty;
}

std::shared_ptr<const ls> MapBuilder::finish() {
  if (!entries_) return std::make_shared<const ls>();
  return std::move(entries_);
}

std::optional<std::size_t> MapBuilder::find(const Node& key) const {
  if (!entries_ || !isScalar(key.kind)) return std::nullopt;
  const ls& entries = *entries_;
  if (indexed_) return index_.find(hashKey(key), entries, key);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (sameKey(entries[i].key, key)) return i;
  }
  return std::nullopt;
}

void MapBuilder::indexLast() {
  const Node& key = entries_->back().key;
  if (isScalar(key.kind)) index_.insert(hashKey(key), entries_->size() - 1);
}

void MapBuilder::buildIndex() {
  indexed_ = true;
  for (std::size_t i = 0; i < entries_->size(); ++i) {
    const Node& key = (*entries_)[i].key;
    if (isScalar(key.kind)) index_.insert(hashKey(key), i);
  }
}

// ---------------------------------------------------------------------------
// The document

YamlDocument::YamlDocument(std::size_t inputSize)
    : budgetLeft_(kExpansionAllowance + kExpansionPerInputByte * inputSize) {}

Status YamlDocument::charge(std::size_t bytes, int line) {
  if (bytes <= budgetLeft_) {
    budgetLeft_ -= bytes;
    return Status();
  }
  budgetLeft_ = 0;
  return failAt(line, "document too large after expanding aliases and merges");
}

Status YamlDocument::forEachTopEntry(const std::function<Status(const MapEntry&)>& visit) {
  if (root_.kind != NodeKind::kMap) return Status();
  for (const MapEntry& entry : *root_.map) {
    if (!isMergeKey(entry.key)) {
      if (Status s = visit(entry); !s.ok()) return s;
      continue;
    }
    // The composer left the merge keys of the top mapping in place and
    // checked their values. Of several mappings the earlier wins, so they
    // apply last.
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
        if (Status s = charge(costOf(merged), value.line); !s.ok()) return s;
        if (Status s = visit(merged); !s.ok()) return s;
      }
    }
  }
  return Status();
}

// ---------------------------------------------------------------------------
// Composer: libyaml events to a Node tree

namespace {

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

}  // namespace

// Pulls the events of the first document and builds its tree in a
// YamlDocument. The top mapping of the document is kept as written: its
// repeated keys and merge keys stay entries of their own.
class YamlComposer {
 public:
  explicit YamlComposer(YamlDocument& document) : document_(document) {}

  // Composes the first document of `bytes`. With `confirmEnd`, it then
  // reads one event more if needed, for documentClosed().
  Status run(std::string_view bytes, bool confirmEnd);

  // After run() with `confirmEnd`: whether the first document ended with
  // "..." or where another began, not at the end of the text.
  bool documentClosed() const { return closed_; }
  // After a failure of run(): whether libyaml could not decode the text,
  // and at which byte.
  bool readerFailed() const { return readerFailed_; }
  std::size_t readerOffset() const { return readerOffset_; }
  yaml_encoding_t encoding() const { return encoding_; }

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
    int column = 0;
    int childDepth = 0;          // Depth of the deepest child.
    bool collectionKey = false;  // A key of the mapping is a list or mapping.
    // By position in the mapping: where the entry's key was written in
    // it (line 0: merged, never written).
    struct Written {
      int line = 0;
      int column = 0;
    };
    std::vector<Written> written;
    // The document's repeated keys from this one on are of this mapping
    // or of those inside it.
    std::size_t firstRepeat = 0;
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

  YamlDocument& document_;
  std::vector<Frame> frames_;
  std::unordered_map<std::string, Anchor> anchors_;
  bool closed_ = false;
  bool readerFailed_ = false;
  std::size_t readerOffset_ = 0;
  yaml_encoding_t encoding_ = YAML_ANY_ENCODING;
};

Status YamlComposer::run(std::string_view bytes, bool confirmEnd) {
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

Status YamlComposer::parseFailure(const yaml_parser_t& parser, std::string_view bytes) {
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

Status YamlComposer::onScalar(const yaml_event_t& event) {
  const auto& scalar = event.data.scalar;
  Node node;
  node.line = static_cast<int>(event.start_mark.line) + 1;
  node.column = static_cast<int>(event.start_mark.column) + 1;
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

Status YamlComposer::onStart(const yaml_event_t& event, bool isMap) {
  const int line = static_cast<int>(event.start_mark.line) + 1;
  if (frames_.size() >= static_cast<std::size_t>(kMaxYamlDepth)) {
    return failAt(line, "nesting deeper than " + std::to_string(kMaxYamlDepth) + " levels");
  }
  const yaml_char_t* rawTag = isMap ? event.data.mapping_start.tag : event.data.sequence_start.tag;
  const yaml_char_t* anchor =
      isMap ? event.data.mapping_start.anchor : event.data.sequence_start.anchor;
  Frame frame;
  frame.isMap = isMap;
  frame.top = isMap && frames_.empty();
  if (frame.top) frame.map.keepRepeats();
  frame.line = line;
  frame.column = static_cast<int>(event.start_mark.column) + 1;
  frame.tag = isMap ? "!!map" : "!!seq";
  if (rawTag != nullptr && textOf(rawTag) != "!") {
    std::string tag = shortTag(textOf(rawTag));
    if (isScalarTag(tag) || tag == (isMap ? "!!seq" : "!!map")) {
      Node shown;
      shown.kind = isMap ? NodeKind::kMap : NodeKind::kList;
      shown.tag = frame.tag;
      shown.line = line;
      shown.column = static_cast<int>(event.start_mark.column) + 1;
      return cannotDecode(shown, tag);
    }
    frame.tag = std::move(tag);
  }
  if (!isMap) frame.list = std::make_shared<NodeList>();
  if (anchor != nullptr) {
    frame.anchor = textOf(anchor);
    anchors_[frame.anchor] = Anchor{true, Node(), 0};
  }
  frame.firstRepeat = document_.repeated_.size();
  frames_.push_back(std::move(frame));
  return Status();
}

Status YamlComposer::onEnd() {
  Frame frame = std::move(frames_.back());
  frames_.pop_back();
  Node node;
  node.line = frame.line;
  node.column = frame.column;
  node.tag = std::move(frame.tag);
  bool tainted = frame.collectionKey;
  if (frame.isMap) {
    node.kind = NodeKind::kMap;
    node.map = frame.map.finish();
    for (std::size_t i = frame.firstRepeat; i < document_.repeated_.size(); ++i) {
      if (document_.repeated_[i].map == nullptr) document_.repeated_[i].map = node.map.get();
    }
    if (!tainted && !document_.tainted_.empty()) {
      tainted = std::any_of(node.map->begin(), node.map->end(), [&](const MapEntry& e) {
        return document_.holdsCollectionKey(e.value);
      });
    }
    if (tainted) document_.tainted_.insert(node.map.get());
  } else {
    node.kind = NodeKind::kList;
    node.list = std::move(frame.list);
    if (!document_.tainted_.empty() &&
        std::any_of(node.list->begin(), node.list->end(),
                    [&](const Node& item) { return document_.holdsCollectionKey(item); })) {
      document_.tainted_.insert(node.list.get());
    }
  }
  const int depth = frame.childDepth + 1;
  if (!frame.anchor.empty()) anchors_[frame.anchor] = Anchor{false, node, depth};
  return deliver(std::move(node), depth);
}

Status YamlComposer::onAlias(const yaml_event_t& event) {
  const int line = static_cast<int>(event.start_mark.line) + 1;
  const std::string name(textOf(event.data.alias.anchor));
  const auto it = anchors_.find(name);
  if (it == anchors_.end()) return failAt(line, "undefined alias *" + name);
  if (it->second.building) {
    return failAt(line, "alias *" + name + " refers to a node that contains it");
  }
  if (Status s = document_.charge(it->second.node.text.size(), line); !s.ok()) return s;
  Node node = it->second.node;
  node.line = line;
  node.column = static_cast<int>(event.start_mark.column) + 1;
  return deliver(std::move(node), it->second.depth);
}

// `depth` is the number of levels of lists and mappings in `node`.
Status YamlComposer::deliver(Node node, int depth) {
  if (frames_.size() + static_cast<std::size_t>(depth) > static_cast<std::size_t>(kMaxYamlDepth)) {
    return failAt(node.line, "nesting deeper than " + std::to_string(kMaxYamlDepth) + " levels");
  }
  if (frames_.empty()) {
    document_.root_ = std::move(node);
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
    return Status();
  }
  const Frame::Written place{entry.key.line, entry.key.column};
  Node first;
  if (const std::optional<std::size_t> at = frame.map.put(std::move(entry), &first)) {
    Frame::Written& was = frame.written[*at];
    if (was.line != 0) {
      Node later = frame.map.entries()[*at].key;
      later.map.reset();
      later.list.reset();
      // A merge may have replaced the key written first since.
      if (first.line != was.line || first.column != was.column) first = later;
      first.line = was.line;
      first.column = was.column;
      first.map.reset();
      first.list.reset();
      document_.repeated_.push_back(RepeatedKey{nullptr, std::move(first), std::move(later)});
    }
    was = place;
  } else {
    frame.written.push_back(place);
  }
  return Status();
}

// Copies the entries of the mapping or mappings of a merge key's value into
// `frame`'s mapping: they replace entries written before the merge key, and
// entries written after it will replace them; of several mappings, the
// earlier one wins.
Status YamlComposer::merge(Frame& frame, MapEntry entry) {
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
      if (Status s = document_.charge(YamlDocument::costOf(merged), value.line); !s.ok()) return s;
      if (!isScalar(merged.key.kind)) frame.collectionKey = true;
      if (!frame.map.put(merged)) frame.written.emplace_back();
    }
    return Status();
  }
  MapBuilder collected;
  for (const ls* source : sources) {
    for (const MapEntry& merged : *source) {
      if (Status s = document_.charge(YamlDocument::costOf(merged), value.line); !s.ok()) return s;
      if (!isScalar(merged.key.kind)) frame.collectionKey = true;
      collected.putIfAbsent(merged);
    }
  }
  for (const MapEntry& merged : collected.entries()) {
    if (!frame.map.put(merged)) frame.written.emplace_back();
  }
  return Status();
}

// ---------------------------------------------------------------------------
// Messages

namespace {

// Writes `node` in flow style into `out`, stopping once `out` is full.
void renderFlowInto(const Node& node, std::string& out) {
  if (out.size() >= kMaxKeyRendering) return;
  if (node.kind == NodeKind::kList || node.kind == NodeKind::kMap) {
    const bool isMap = node.kind == NodeKind::kMap;
    out.push_back(isMap ? '{' : '[');
    const std::size_t size = isMap ? node.map->size() : node.list->size();
    for (std::size_t i = 0; i < size && out.size() < kMaxKeyRendering; ++i) {
      if (i > 0) out.append(", ");
      if (isMap) {
        renderFlowInto((*node.map)[i].key, out);
        out.append(": ");
        renderFlowInto((*node.map)[i].value, out);
      } else {
        renderFlowInto((*node.list)[i], out);
      }
    }
    out.push_back(isMap ? '}' : ']');
  } else if (node.text.empty()) {
    out.append(node.kind == NodeKind::kNull ? "null" : "\"\"");
  } else {
    out.append(node.text, 0, kMaxKeyRendering);
  }
}

}  // namespace

std::string renderFlow(const Node& node) {
  std::string out;
  renderFlowInto(node, out);
  if (out.size() > kMaxKeyRendering) {
    out.resize(kMaxKeyRendering);
    out.append("...");
  }
  return out;
}

// ---------------------------------------------------------------------------
// Reading

Status readYaml(std::string_view bytes, YamlDocument* out) {
  YamlDocument document(bytes.size());
  YamlComposer composer(document);
  Status status = composer.run(bytes, false);
  // libyaml decodes text ahead of the parse, so it may fail on bytes of a
  // later document. Parsing again up to the line of the bad bytes tells
  // whether the first document had ended before them.
  if (!status.ok() && composer.readerFailed()) {
    const std::size_t cut = cutBefore(bytes, composer.readerOffset(), composer.encoding());
    if (cut > 0) {
      YamlDocument retry(bytes.size());
      YamlComposer recomposer(retry);
      if (recomposer.run(bytes.substr(0, cut), true).ok() && recomposer.documentClosed()) {
        status = Status();
        document = std::move(retry);
      }
    }
  }
  if (!status.ok()) return status;
  *out = std::move(document);
  return Status();
}

}  // namespace quorvel
