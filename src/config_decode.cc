// The configuration decoder: the tree of the configuration file's first
// YAML document into a Config, its "ls" mapping and its "ignore" list.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "log.h"
#include "yaml_tree.h"

namespace quorvel {
namespace {

class ConfigDecoder {
 public:
  explicit ConfigDecoder(YamlDocument& document) : document_(document) {}

  // Decodes the document into `config`, which is left unchanged on failure.
  Status decode(Config& config);

 private:
  Status decodeEntry(const MapEntry& entry);
  Status decodeLs(const Node& value);
  Status decodeIgnore(const Node& value);
  Status checkKeys(const Node& map);
  Status typeError(const Node& node, std::string_view target);

  YamlDocument& document_;
  std::string errors_;
  std::shared_ptr<const ls> ls_;
  // Set once a second "ls" mapping adds to the first.
  std::optional<MapBuilder> joined_;
  std::vector<std::string> ignore_;
  Config::Place lsKey_;
  std::vector<Config::Place> ignoreItems_;
};

Status ConfigDecoder::decode(Config& config) {
  const Node& root = document_.root();
  if (root.kind == NodeKind::kMap) {
    if (Status s =
            document_.forEachTopEntry([this](const MapEntry& entry) { return decodeEntry(entry); });
        !s.ok()) {
      return s;
    }
  } else if (root.kind != NodeKind::kNull) {
    if (Status s = typeError(root, "Config"); !s.ok()) return s;
  }
  if (!errors_.empty()) return Status::failure("yaml: unmarshal errors:" + errors_);
  config.Ls = joined_ ? joined_->finish() : std::move(ls_);
  config.Ignore = std::move(ignore_);
  config.LsKey = lsKey_;
  config.IgnoreItems = std::move(ignoreItems_);
  return Status();
}

// Of the top-level keys only the texts "ls" and "ignore" count; a key that
// is a list or mapping is an error.
Status ConfigDecoder::decodeEntry(const MapEntry& entry) {
  const Node& key = entry.key;
  if (!isScalar(key.kind)) return typeError(key, "string");
  if (key.kind != NodeKind::kText) return Status();
  if (key.text == kLsKey) {
    if (lsKey_.line == 0) lsKey_ = Config::Place{key.line, key.column};
    return decodeLs(entry.value);
  }
  if (key.text == kIgnoreKey) return decodeIgnore(entry.value);
  return Status();
}

// A null "ls" empties it; a second mapping adds its entries to the first,
// replacing those with equal keys.
Status ConfigDecoder::decodeLs(const Node& value) {
  switch (value.kind) {
    case NodeKind::kNull:
      ls_.reset();
      joined_.reset();
      return Status();
    case NodeKind::kMap:
      break;
    default:
      return typeError(value, kLsKey);
  }
  if (Status s = checkKeys(value); !s.ok()) return s;
  if (!ls_ && !joined_) {
    ls_ = value.map;
    return Status();
  }
  if (!joined_) {
    for (const MapEntry& entry : *ls_) {
      if (Status s = document_.charge(YamlDocument::costOf(entry), value.line); !s.ok()) {
        return s;
      }
    }
    joined_.emplace(*ls_);
    ls_.reset();
  }
  for (const MapEntry& entry : *value.map) {
    if (Status s = document_.charge(YamlDocument::costOf(entry), value.line); !s.ok()) return s;
    joined_->put(entry);
  }
  return Status();
}

// Every scalar item is its text (null: the empty text); a later "ignore"
// replaces the earlier one, a null empties it.
Status ConfigDecoder::decodeIgnore(const Node& value) {
  if (value.kind == NodeKind::kNull) {
    ignore_.clear();
    ignoreItems_.clear();
    return Status();
  }
  if (value.kind != NodeKind::kList) return typeError(value, "[]string");
  std::vector<std::string> items;
  std::vector<Config::Place> places;
  items.reserve(value.list->size());
  for (const Node& item : *value.list) {
    if (!isScalar(item.kind)) {
      if (Status s = typeError(item, "string"); !s.ok()) return s;
      continue;
    }
    if (Status s = document_.charge(sizeof(std::string) + item.text.size(), item.line); !s.ok()) {
      return s;
    }
    items.push_back(item.kind == NodeKind::kNull ? std::string() : item.text);
    places.push_back(Config::Place{item.line, item.column});
  }
  ignore_ = std::move(items);
  ignoreItems_ = std::move(places);
  return Status();
}

// Fails on the first list or mapping used as a key in `map` or below it,
// in the order of the file. Only collections that hold such a key are
// entered, so this follows a single path.
Status ConfigDecoder::checkKeys(const Node& map) {
  const Node* node = &map;
  while (node != nullptr && document_.holdsCollectionKey(*node)) {
    const Node* next = nullptr;
    if (node->kind == NodeKind::kList) {
      for (const Node& item : *node->list) {
        if (document_.holdsCollectionKey(item)) {
          next = &item;
          break;
        }
      }
    } else {
      for (const MapEntry& entry : *node->map) {
        if (!isScalar(entry.key.kind)) {
          return Status::failure("yaml: invalid map key: " + escapeControls(renderFlow(entry.key)));
        }
        if (document_.holdsCollectionKey(entry.value)) {
          next = &entry.value;
          break;
        }
      }
    }
    node = next;
  }
  return Status();
}

// Records "line N: cannot unmarshal <node> into <target>"; decoding goes
// on, and every such line is reported at the end.
Status ConfigDecoder::typeError(const Node& node, std::string_view target) {
  std::string line = "\n  line " + std::to_string(node.line) + ": cannot unmarshal ";
  appendEscaped(line, describeNode(node));
  line += " into ";
  line += target;
  if (Status s = document_.charge(line.size(), node.line); !s.ok()) return s;
  errors_ += line;
  return Status();
}

}  // namespace

Status decodeConfig(std::string_view bytes, Config& config) {
  YamlDocument document;
  if (Status s = readYaml(bytes, &document); !s.ok()) return s;
  return ConfigDecoder(document).decode(config);
}

}  // namespace quorvel
