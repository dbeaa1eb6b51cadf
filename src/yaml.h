// The YAML reader: composes libyaml's parse events into a tree of Nodes,
// resolves plain scalars by the YAML 1.1 types (null, bool, int, float; no
// base-60 numbers), honours anchors, aliases and merge keys, and decodes the
// first document of a configuration file into a Config.
//
// Every failure is a Status whose message begins with "yaml: ".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

namespace quorvel {

class Config;

enum class NodeKind { kNull, kBool, kInt, kUint, kFloat, kText, kList, kMap };

struct Node;
struct MapEntry;

// A list, and a mapping in the order of its keys in the file (a repeated key
// keeps the place of its first occurrence and the value of its last). Both
// are shared, never copied, by the aliases that refer to them.
using NodeList = std::vector<Node>;
using ls = std::vector<MapEntry>;

struct Node {
  NodeKind kind = NodeKind::kNull;
  // For a scalar of any kind: its text as written (quotes removed, escapes
  // and folding applied). Empty for lists and mappings.
  std::string text;
  bool boolean = false;       // kBool
  std::int64_t integer = 0;   // kInt
  std::uint64_t uinteger = 0;  // kUint
  double number = 0;          // kFloat
  std::shared_ptr<const NodeList> list;  // kList
  std::shared_ptr<const ls> map;         // kMap
  int line = 0;  // Line of the node's first character, counted from 1.
};

struct MapEntry {
  Node key;
  Node value;
};

// Decodes `bytes` (UTF-8 with an optional byte-order mark, or UTF-16 with
// one) into `config`: the mapping under "ls" into `config.Ls`, the texts
// under "ignore" into `config.Ignore`. Other top-level keys are ignored. An
// empty document, or a document that is null, leaves both fields empty.
// Failures: "yaml: line N: <problem>" for malformed text, "yaml: unmarshal
// errors:\n  line N: cannot unmarshal !!T `text` into <target>" (one line per
// offending value), "yaml: invalid map key: <key>", and "yaml: <problem>"
// for other faults (undefined alias, self-containing alias, bad merge).
Status decodeConfig(std::string_view bytes, Config& config);

}  // namespace quorvel
