// The YAML reader: composes libyaml's parse events of a text's first
// document into a tree of Nodes, resolves plain scalars by the YAML 1.1
// types (null, bool, int, float; no base-60 numbers), and honours anchors,
// aliases and merge keys. Later documents are never parsed. It knows
// nothing of what the document configures: the configuration decoder
// (config_decode.cc) reads the tree.
//
// Trees are at most kMaxYamlDepth collections deep (aliases included), so
// that code which recurses over a tree, its destructor among them, has a
// bounded depth. Every failure is a Status whose message begins with "yaml: ".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "status.h"

namespace quorvel {

enum class NodeKind { kNull, kBool, kInt, kUint, kFloat, kText, kList, kMap };

struct Node;
struct MapEntry;

// The most levels of lists and mappings that a document may nest.
inline constexpr int kMaxYamlDepth = 1000;

// A list, and a mapping in the order of its keys in the file (a repeated key
// keeps the place of its first occurrence and takes the later entry whole).
// Both are shared, never copied, by the aliases that refer to them.
using NodeList = std::vector<Node>;
using ls = std::vector<MapEntry>;

struct Node {
  NodeKind kind = NodeKind::kNull;
  // For a scalar of any kind: its text as written (quotes removed, escapes
  // and folding applied), so a key such as 2021 or .5 keeps its spelling;
  // for a !!binary scalar, the decoded bytes. Empty for lists and mappings.
  std::string text;
  // The node's type in short form, as messages name it: "!!null", "!!bool",
  // "!!int", "!!float", "!!str", "!!seq", "!!map", "!!timestamp" (a plain
  // date, or an explicit tag; the kind is kText), "!!binary", "!!merge" (a
  // plain "<<"), or an explicit tag outside these, such as "!local".
  std::string tag;
  bool boolean = false;                  // kBool
  std::int64_t integer = 0;              // kInt
  std::uint64_t uinteger = 0;            // kUint
  double number = 0;                     // kFloat
  std::shared_ptr<const NodeList> list;  // kList
  std::shared_ptr<const ls> map;         // kMap
  // Line and column of the node's first character, both counted from 1 (the
  // column in characters, as editors show it); for a node reached through
  // an alias, the alias's place.
  int line = 0;
  int column = 0;
};

struct MapEntry {
  Node key;
  Node value;
};

// A text scalar, for trees built in code.
inline Node textNode(std::string text) {
  Node node;
  node.kind = NodeKind::kText;
  node.text = std::move(text);
  return node;
}

inline bool isScalar(NodeKind kind) { return kind != NodeKind::kList && kind != NodeKind::kMap; }

// The node as messages show it: its tag, and for a scalar its text in
// backquotes (whole up to 10 bytes, else its first 7 bytes and "...").
std::string describeNode(const Node& node);

// The node in flow style, cut after 120 bytes with "...": how a message
// shows a list or mapping used as a key.
std::string renderFlow(const Node& node);

// Builds a mapping in which each key occurs once: a repeated key replaces
// the earlier entry whole, at the earlier entry's place. Keys that are
// lists or mappings equal no other key; scalar keys are equal when they
// have the same kind and value (texts by their text, numbers by their
// value, all NaNs alike, 0 and -0 alike).
class MapBuilder {
 public:
  MapBuilder() = default;
  // Starts from a copy of the entries of `base`.
  explicit MapBuilder(const ls& base);

  // Adds `entry`, replacing an entry with an equal key: returns that
  // entry's position, and gives its key to `replacedKey` when not null;
  // nullopt when `entry` was added at the end.
  std::optional<std::size_t> put(MapEntry entry, Node* replacedKey = nullptr);
  // Adds `entry` unless an entry with an equal key exists.
  void putIfAbsent(const MapEntry& entry);
  // Adds `entry` at the end without looking for an equal key.
  void append(MapEntry entry);
  // Makes the builder a plain list of entries: only append() may follow.
  void keepRepeats() { keepsRepeats_ = true; }

  const ls& entries() const;
  std::shared_ptr<const ls> finish();

 private:
  // Open addressing table of the positions of the entries, found by their
  // keys' hashes.
  class KeyIndex {
   public:
    std::optional<std::size_t> find(std::size_t hash, const ls& entries, const Node& key) const;
    // Positions fit 32 bits: a mapping's entries take far more than 16 bytes.
    void insert(std::size_t hash, std::size_t position);

   private:
    struct Slot {
      std::uint32_t hash = 0;
      std::uint32_t position = 0;  // Entry position + 1; 0 marks a free slot.
    };
    void place(Slot slot, std::size_t hash);
    void grow();

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
  };

  std::optional<std::size_t> find(const Node& key) const;
  void indexLast();
  void buildIndex();

  std::shared_ptr<ls> entries_;
  KeyIndex index_;
  bool indexed_ = false;
  bool keepsRepeats_ = false;
};

// A key written twice in one mapping below the top, not through a merge
// key: the later entry replaced the earlier whole.
struct RepeatedKey {
  const ls* map = nullptr;  // The mapping, as the tree holds it.
  Node first;               // The earlier key.
  Node later;
};

// The first document of a text, as readYaml composed it. The top mapping is
// kept as written: its repeated keys and merge keys stay entries of their
// own, for the reader of the document to apply in order (see
// forEachTopEntry).
class YamlDocument {
 public:
  YamlDocument() = default;

  // The document's top node; null when the text holds no document.
  const Node& root() const { return root_; }

  // The keys written twice in a mapping below the top, in the order read.
  const std::vector<RepeatedKey>& repeatedKeys() const { return repeated_; }

  // Whether a list or mapping is a key in `node` or anywhere below it.
  bool holdsCollectionKey(const Node& node) const {
    return !tainted_.empty() && !isScalar(node.kind) && tainted_.count(sharedPart(node)) != 0;
  }

  // Calls `visit` with each entry of the top mapping, as if every merge key
  // were spelled out where it stands: merged entries apply as if written
  // there, of several mappings the earlier one wins (so it comes last).
  // Stops at the first failure of `visit` and returns it.
  Status forEachTopEntry(const std::function<Status(const MapEntry&)>& visit);

  // Aliases and merges copy text and entries; a document may copy at most
  // a fixed allowance plus a multiple of its text's size, so that a small
  // text cannot build a huge tree ("billion laughs"). Takes `bytes` from
  // what is left, or fails with "yaml: line `line`: document too large ...".
  Status charge(std::size_t bytes, int line);
  // What copying `entry` costs.
  static std::size_t costOf(const MapEntry& entry) {
    return sizeof(MapEntry) + entry.key.text.size() + entry.value.text.size();
  }

 private:
  friend class YamlComposer;
  friend Status readYaml(std::string_view bytes, YamlDocument* out);

  explicit YamlDocument(std::size_t inputSize);
  // The list or mapping that a collection node shares with its aliases.
  static const void* sharedPart(const Node& node) {
    return node.kind == NodeKind::kMap ? static_cast<const void*>(node.map.get()) : node.list.get();
  }

  Node root_;
  // The lists and mappings that hold a list or mapping as a key at any
  // depth; most documents have none.
  std::unordered_set<const void*> tainted_;
  std::vector<RepeatedKey> repeated_;
  std::size_t budgetLeft_ = 0;
};

// Reads the first document of `bytes` (UTF-8 with an optional byte-order
// mark, or UTF-16 with one) into `out`. An empty text, or one whose first
// document is empty, gives a null root. Failures: "yaml: line N: <problem>"
// for malformed text and for other faults (undefined alias, alias inside
// its own anchor, bad merge value, scalar that its explicit tag does not
// fit, nesting or alias expansion out of bounds). On failure `*out` is left
// unchanged.
Status readYaml(std::string_view bytes, YamlDocument* out);

}  // namespace quorvel
