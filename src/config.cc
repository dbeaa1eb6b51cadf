// The Config record's operations: the walk root's mapping of directory
// keys (getLs), the index built from it with each key's rule lists
// (getIndex, walkIndex, copyRule), the expansion of glob directory keys
// (globIndex) and their hand-off to the walk, and the ignore list.
#include "config.h"

#include <mutex>
#include <unordered_set>

#include "glob.h"
#include "index.h"
#include "os.h"
#include "rule.h"
#include "unicode.h"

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
    std::size_t source;  // Its Index::Source.
  };
  auto entryFor = [&index](Index::Node* from, std::string_view dirKey) {
    Index::Node* node = index.add(from, dirKey);
    if (node->rules == nullptr) node->rules = std::make_shared<RuleMap>();
    return node;
  };
  std::vector<Frame> stack;
  Index::Node* top = entryFor(index.root(), index.own(key));
  stack.push_back(Frame{top, list.get(), 0,
                        index.addSource(Index::Source{top->rules, top->pattern, nullptr, list.get(),
                                                      Index::kNoSource})});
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
        const std::size_t source = index.addSource(
            Index::Source{node->rules, node->pattern, &entry.key, value.map.get(), frame.source});
        stack.push_back(Frame{node, value.map.get(), 0, source});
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
        return Status::failure("rule list of " + entry.key.text + " in " + index.text(frame.node) +
                               " is not a text");
    }
  }
  return Status();
}

Rule* copyRule(Rule* rule, std::vector<std::unique_ptr<Rule>>& owned) {
  std::unique_ptr<Rule> own = makeForUse(rule);
  if (own == nullptr) return rule;
  owned.push_back(std::move(own));
  return owned.back()->Init();
}

Status Config::globIndex(Index& index, Env& env,
                         const std::function<bool(std::string_view)>& passOver,
                         const std::function<bool(std::string_view)>& passOverRuleless) const {
  // Pattern keys are taken in byte order, so that when two patterns match
  // one directory the result does not depend on hashing.
  std::vector<std::pair<const Index::Node*, std::shared_ptr<RuleMap>>> patterns;
  for (const Index::Node* node : index.patternKeys()) patterns.emplace_back(node, node->rules);
  for (const auto& [node, rules] : patterns) {
    Result<std::vector<std::string>> matches =
        expandGlob(index.text(node), env, rules->empty() ? passOverRuleless : passOver);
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

}  // namespace quorvel
