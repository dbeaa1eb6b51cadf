#include "config.h"

#include <algorithm>
#include <mutex>

#include "glob.h"
#include "os.h"
#include "rule.h"
#include "rule_regex.h"
#include "unicode.h"
#include "yaml_reader.h"

namespace quorvel {
namespace {

// Aliases let a small file name a mapping many times over ("billion
// laughs"). Visiting a mapping again costs its entries anew; a configuration
// whose repeated visits exceed this many entries is refused.
constexpr std::size_t kMaxRepeatedEntries = 100000;

// Resolves the rule list `text` and appends its rules to `list`.
Status appendRuleList(std::string_view text, RuleList& list,
                      std::vector<std::unique_ptr<Rule>>& owned) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    const std::string_view item =
        trimSpace(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
    const std::size_t colon = item.find(':');
    const std::string_view name = item.substr(0, colon);
    std::vector<std::string> params;
    if (colon != std::string_view::npos) params.emplace_back(item.substr(colon + 1));

    Rule* registered = findRule(name);
    if (registered == nullptr) {
      return Status::failure("rule " + std::string(name) + " not exists");
    }
    Rule* rule = copyRule(registered, owned);
    if (Status s = rule->SetParameters(params); !s.ok()) {
      return Status::failure("rule " + std::string(name) + " failed with " + s.message());
    }
    list.push_back(rule);
    if (bar == std::string_view::npos) return Status();
    start = bar + 1;
  }
}

}  // namespace

Status decodeConfig(std::string_view bytes, Config& config) {
  ConfigDocument document;
  if (Status s = decodeDocument(bytes, &document); !s.ok()) return s;
  config.Ls = std::move(document.Ls);
  config.Ignore = std::move(document.Ignore);
  return Status();
}

bool isPatternKey(std::string_view key) {
  return key.find_first_of("*{}") != std::string_view::npos;
}

std::shared_ptr<const ls> Config::getLs() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  auto wrapped = std::make_shared<ls>(1);
  MapEntry& root = wrapped->front();
  root.key = textNode(std::string(kRootPath));
  if (Ls != nullptr) {
    root.value.kind = NodeKind::kMap;
    root.value.map = Ls;
  }
  return wrapped;
}

Result<Index> Config::getIndex(const ls& list) const {
  Index index;
  for (const MapEntry& entry : list) {
    std::shared_ptr<const ls> value =
        entry.value.kind == NodeKind::kMap ? entry.value.map : nullptr;
    if (Status s = walkIndex(index, entry.key.text, std::move(value)); !s.ok()) return s;
  }
  return index;
}

Status Config::walkIndex(Index& index, const std::string& key,
                         std::shared_ptr<const ls> list) const {
  // Depth first with an explicit stack, so that deep nesting cannot exhaust
  // the call stack; entries are visited in the order of their mapping. A
  // key below `list` is added by its own text, which `list` holds.
  struct Frame {
    Index::Node* node;
    const ls* list;
    std::size_t next;
  };
  auto entryFor = [&index](Index::Node* from, std::string_view dirKey) {
    Index::Node* node = index.add(from, dirKey);
    if (node->rules == nullptr) node->rules = std::make_shared<RuleMap>();
    return node;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{entryFor(index.root(), index.own(key)), list.get(), 0});
  index.keep(std::move(list));
  std::unordered_set<const ls*> seen;
  std::size_t repeated = 0;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.list == nullptr || frame.next == frame.list->size()) {
      stack.pop_back();
      continue;
    }
    const MapEntry& entry = (*frame.list)[frame.next++];
    const Node& value = entry.value;
    switch (value.kind) {
      case NodeKind::kNull:
        break;
      case NodeKind::kMap: {
        if (!seen.insert(value.map.get()).second) {
          repeated += value.map->size();
          if (repeated > kMaxRepeatedEntries) {
            return Status::failure("ls is too large: its aliases repeat more than " +
                                   std::to_string(kMaxRepeatedEntries) + " entries");
          }
        }
        Index::Node* node = entryFor(frame.node, entry.key.text);
        stack.push_back(Frame{node, value.map.get(), 0});
        break;
      }
      case NodeKind::kText: {
        RuleList list;
        if (Status s = appendRuleList(value.text, list, index.owned); !s.ok()) return s;
        RuleList& target = (*frame.node->rules)[entry.key.text];
        target.insert(target.end(), list.begin(), list.end());
        break;
      }
      default:
        return Status::failure("rule list of " + entry.key.text + " in " +
                               index.text(frame.node) + " is not a text");
    }
  }
  return Status();
}

Rule* copyRule(Rule* rule, std::vector<std::unique_ptr<Rule>>& owned) {
  if (rule->GetName() != "regex") return rule;
  owned.push_back(std::make_unique<RuleRegex>());
  return owned.back()->Init();
}

const RuleMap* getConfig(const Index& index, std::string_view path) {
  return index.nearest(path);
}

namespace {

// The first component of `text`.
std::string_view firstComponent(std::string_view text) {
  return text.substr(0, text.find(kSeparator));
}

// The length of the longest run of whole components that `a` and `b`
// begin with alike, given that their first components are equal.
std::size_t commonComponents(std::string_view a, std::string_view b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t lastSeparator = 0;
  std::size_t i = 0;
  for (; i < shorter && a[i] == b[i]; ++i) {
    if (a[i] == kSeparator) lastSeparator = i;
  }
  if (i == shorter) {
    if (a.size() == b.size()) return i;
    if ((a.size() > i ? a[i] : b[i]) == kSeparator) return i;
  }
  return lastSeparator;
}

}  // namespace

Index::Index() : root_(std::make_unique<Node>()) {}

Index::Node* Index::make(Node* parent, std::string_view label) {
  nodes_.push_back(std::make_unique<Node>());
  Node* node = nodes_.back().get();
  node->label = label;
  node->parent = parent;
  node->pattern = parent->pattern || isPatternKey(label);
  return node;
}

Index::Node* Index::add(Node* from, std::string_view key) {
  Node* node = from;
  std::string_view rest = key;
  for (;;) {
    const std::string_view first = firstComponent(rest);
    auto it = children_.find(ChildKey{node, first});
    if (it == children_.end()) {
      Node* leaf = make(node, rest);
      children_.emplace(ChildKey{node, firstComponent(leaf->label)}, leaf);
      ++node->children;
      return leaf;
    }
    Node* next = it->second;
    const std::size_t common = commonComponents(next->label, rest);
    if (common < next->label.size()) {
      // The key leaves the label before its end: the label's first
      // components become a node of their own, above the rest.
      Node* upper = make(node, next->label.substr(0, common));
      it->second = upper;
      next->label = next->label.substr(common + 1);
      next->parent = upper;
      children_.emplace(ChildKey{upper, firstComponent(next->label)}, next);
      upper->children = 1;
      next = upper;
    }
    if (common == rest.size()) return next;
    rest = rest.substr(common + 1);
    node = next;
  }
}

std::string_view Index::own(std::string_view text) {
  texts_.push_back(std::make_unique<std::string>(text));
  return *texts_.back();
}

void Index::set(std::string_view key, std::shared_ptr<RuleMap> rules) {
  const Place place = locate(key);
  if (place.valid() && place.end == place.node->label.size()) {
    const_cast<Node*>(place.node)->rules = std::move(rules);
  } else {
    add(root(), own(key))->rules = std::move(rules);
  }
}

const RuleMap* Index::find(std::string_view key) const { return rulesAt(locate(key)); }

void Index::erase(const Node* node) { const_cast<Node*>(node)->rules.reset(); }

std::size_t Index::size() const {
  std::size_t keys = 0;
  for (const auto& node : nodes_) keys += node->rules != nullptr;
  return keys;
}

std::string Index::text(const Node* node) const {
  std::vector<std::string_view> labels;
  std::size_t size = 0;
  for (; node != nullptr && node->parent != nullptr; node = node->parent) {
    labels.push_back(node->label);
    size += node->label.size() + 1;
  }
  std::string joined;
  joined.reserve(size);
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    if (it != labels.rbegin()) joined.push_back(kSeparator);
    joined.append(*it);
  }
  return joined;
}

std::vector<std::string> Index::keys() const {
  std::vector<std::string> all;
  for (const auto& node : nodes_) {
    if (node->rules != nullptr) all.push_back(text(node.get()));
  }
  return all;
}

std::vector<const Index::Node*> Index::patternKeys() const {
  std::vector<std::pair<std::string, const Node*>> patterns;
  for (const auto& node : nodes_) {
    if (node->rules != nullptr && node->pattern) patterns.emplace_back(text(node.get()), node.get());
  }
  std::sort(patterns.begin(), patterns.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Node*> sorted;
  for (const auto& pattern : patterns) sorted.push_back(pattern.second);
  return sorted;
}

Index::Place Index::child(Place dir, std::string_view name) const {
  if (!dir.valid()) return Place{};
  const Node* node = dir.node;
  if (dir.end < node->label.size()) {
    const std::string_view rest = node->label.substr(dir.end + 1);
    if (rest.substr(0, name.size()) != name ||
        (rest.size() != name.size() && rest[name.size()] != kSeparator)) {
      return Place{};
    }
    return Place{node, dir.end + 1 + name.size()};
  }
  if (node->children == 0) return Place{};
  auto it = children_.find(ChildKey{node, name});
  if (it == children_.end()) return Place{};
  return Place{it->second, name.size()};
}

Index::Place Index::follow(std::string_view path, const RuleMap** nearest) const {
  Place place{root_.get(), 0};
  for (;;) {
    const std::size_t sep = path.find(kSeparator);
    place = child(place, path.substr(0, sep));
    if (!place.valid()) return place;
    if (const RuleMap* rules = rulesAt(place); rules != nullptr && nearest != nullptr) {
      *nearest = rules;
    }
    if (sep == std::string_view::npos) return place;
    path.remove_prefix(sep + 1);
  }
}

Index::Place Index::locate(std::string_view path) const { return follow(path, nullptr); }

const RuleMap* Index::nearest(std::string_view path) const {
  const RuleMap* found = nullptr;
  follow(path, &found);
  if (found != nullptr) return found;
  // The join of no component at all: the empty text.
  return rulesAt(child(Place{root_.get(), 0}, std::string_view()));
}

Status Config::globIndex(Index& index, Env& env) const {
  // Pattern keys are taken in byte order, so that when two patterns match
  // one directory the result does not depend on hashing.
  std::vector<std::pair<const Index::Node*, std::shared_ptr<RuleMap>>> patterns;
  for (const Index::Node* node : index.patternKeys()) patterns.emplace_back(node, node->rules);
  for (const auto& [node, rules] : patterns) {
    Result<std::vector<std::string>> matches = expandGlob(index.text(node), env);
    if (!matches.ok()) return matches.status();
    if (matches.value().empty()) {
      index.erase(node);
      continue;
    }
    std::vector<std::string> dirs;
    for (const std::string& match : matches.value()) {
      std::string full = getFullPath(match);
      Result<FileStatus> status = env.statPath(full, true);
      if (!status.ok()) return status.status();
      if (status.value().isDir()) dirs.push_back(std::move(full));
    }
    if (dirs.empty()) continue;
    index.erase(node);
    for (const std::string& dir : dirs) index.set(dir, rules);
  }
  return Status();
}

const std::vector<std::string>& Config::getIgnore() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return Ignore;
}

IgnoreIndex Config::getIgnoreIndex() const {
  IgnoreIndex ignoreIndex;
  for (const std::string& entry : getIgnore()) {
    ignoreIndex.insert(entry);
    ignoreIndex.insert(getFullPath(entry));
  }
  return ignoreIndex;
}

bool ignoresEverything(const IgnoreIndex& ignoreIndex) {
  return ignoreIndex.count(std::string_view()) != 0 ||
         ignoreIndex.count(std::string_view(getFullPath(""))) != 0;
}

bool shouldIgnore(const IgnoreIndex& ignoreIndex, std::string_view path) {
  if (ignoreIndex.empty()) return false;
  // One buffer holds "./" + path; every key to look up is a view of it:
  // the path, its full path, then each leading run of whole components
  // (the empty run first), bare and with "./" in front.
  thread_local std::string full;
  full.assign(1, '.');
  full.push_back(kSeparator);
  full.append(path);
  const std::string_view withDot = full;
  const std::string_view bare = withDot.substr(2);
  if (ignoreIndex.count(bare) || ignoreIndex.count(withDot)) return true;
  std::size_t end = 0;
  std::size_t from = 0;
  for (;;) {
    if (ignoreIndex.count(bare.substr(0, end)) || ignoreIndex.count(withDot.substr(0, 2 + end))) {
      return true;
    }
    const std::size_t sep = bare.find(kSeparator, from);
    if (sep == std::string_view::npos) return false;
    end = sep;
    from = sep + 1;
  }
}

}  // namespace quorvel
