// The YAML reader: composes libyaml's parse events into a tree of Nodes,
// resolves plain scalars by the YAML 1.1 types (null, bool, int, float; no
// base-60 numbers), honours anchors, aliases and merge keys, and decodes the
// first document of a configuration file into a ConfigDocument. Later
// documents are never parsed.
//
// Trees are at most kMaxYamlDepth collections deep (aliases included), so
// that code which recurses over a tree, its destructor among them, has a
// bounded depth. Every failure is a Status whose message begins with "yaml: ".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
  bool boolean = false;       // kBool
  std::int64_t integer = 0;   // kInt
  std::uint64_t uinteger = 0;  // kUint
  double number = 0;          // kFloat
  std::shared_ptr<const NodeList> list;  // kList
  std::shared_ptr<const ls> map;         // kMap
  // Line of the node's first character, counted from 1; for a node reached
  // through an alias, the alias's line.
  int line = 0;
};

struct MapEntry {
  Node key;
  Node value;
};

// A text scalar, and a mapping of text keys, for trees built in code.
inline Node textNode(std::string text) {
  Node node;
  node.kind = NodeKind::kText;
  node.text = std::move(text);
  return node;
}

inline Node mapNode(std::vector<std::pair<std::string, Node>> entries) {
  auto map = std::make_shared<ls>();
  for (auto& [key, value] : entries) map->push_back(MapEntry{textNode(key), std::move(value)});
  Node node;
  node.kind = NodeKind::kMap;
  node.map = std::move(map);
  return node;
}

// The two top-level entries of a configuration file that the linter reads.
struct ConfigDocument {
  // The mapping under "ls"; null when absent or null.
  std::shared_ptr<const ls> Ls;
  // The texts under "ignore".
  std::vector<std::string> Ignore;
};

// Decodes `bytes` (UTF-8 with an optional byte-order mark, or UTF-16 with
// one) into `out`: the mapping under "ls" into `out->Ls`, the texts under
// "ignore" into `out->Ignore`. Other top-level keys are ignored. An empty
// document, or a document that is null, leaves both fields empty.
// A repeated key replaces the earlier entry, except that a second top-level
// "ls" mapping adds its entries to the first.
// Failures: "yaml: line N: <problem>" for malformed text and for other
// faults (undefined alias, alias inside its own anchor, bad merge value,
// scalar that its explicit tag does not fit, nesting or alias expansion out
// of bounds); "yaml: unmarshal errors:\n  line N: cannot unmarshal !!T `text`
// into <target>", one line per value of the wrong kind, with the target
// "Config" (the document), "ls", "[]string" (the ignore list) or "string" (an
// ignore item or a top-level key); and "yaml: invalid map key: <key>" for a
// list or mapping used as a key below "ls", written in flow style. On
// failure `*out` is left unchanged.
Status decodeDocument(std::string_view bytes, ConfigDocument* out);

}  // namespace quorvel
