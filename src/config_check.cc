// The mistakes of a configuration's text: the top-level keys, the folder
// and ending keys below "ls" with their rule lists, and the ignore entries.
#include "config_check.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "config_names.h"
#include "log.h"
#include "os.h"
#include "rule.h"
#include "unicode.h"

namespace quorvel {

namespace mistake {
constexpr auto kTopKeyText = joinTexts(
    "Only `", kLsKey, "` and `", kIgnoreKey, "` are read at the top of ", kConfigFileName,
    " (written in lower case); any other key, a misspelt one too, is passed over without a word. "
    "Check the spelling, or indent the key below `",
    kLsKey,
    ":` if it was meant to be one of its "
    "keys.");
const char* const kTopKey = kTopKeyText.data();
const char kLsNoMapping[] =
    "`ls` holds a mapping: ending keys such as `.js: kebabcase` and folder keys such as `src:`, "
    "each on its own line, indented below `ls:`.";
const char kIgnoreNoList[] = "`ignore` holds a list: each path on a line of its own, after `- `.";
const char kRuleListNoText[] =
    "A rule list is one text, rule names separated by `|`: write `.js: kebabcase | camelcase`, "
    "not a YAML list (`[kebabcase, camelcase]` or lines of `- kebabcase`), a number or "
    "true/false.";
const char kEmptyRule[] =
    "An empty rule: the list is empty, or begins or ends with `|`, or holds `||`. Remove the "
    "extra `|`: `kebabcase | camelcase`.";
const char kRegexWithoutPattern[] =
    "`regex` needs a pattern after its colon, with no blank before the colon: "
    "`regex:[a-z]+(\\.spec)?`.";
const char kUnknownRule[] =
    "Unknown rule. The rules are lowercase, camelcase (or camelCase), pascalcase (PascalCase), "
    "snakecase (snake_case), kebabcase (kebab-case), pointcase (point.case) and regex:PATTERN, "
    "written exactly so and separated by `|`. A regex pattern cannot hold `|`, which separates "
    "rules: write `(a|b)` as `[ab]`, or as two rules, `regex:a | regex:b`.";
const char kNoEnding[] =
    "Only a key that starts with a dot and holds none of `/`, `*`, `{` and `}` names an ending "
    "and holds a rule list: write `.js: kebabcase`, not `js:` or `*.js:`, and give `.js` and "
    "`.ts` keys of their own. Any other key names a folder (a path or a glob pattern) and holds a "
    "mapping: `src:` with its keys indented below it.";
const char kNothingAfterColon[] =
    "Nothing after the colon: this key is skipped and changes nothing. If the lines below were "
    "meant to belong to it, indent them one level deeper; to give a folder no rules at all, write "
    "`{}` after the colon; otherwise remove the key.";
const char kNeverMatches[] =
    "This key never matches anything: keys are taken as written and compared with paths such as "
    "`src/lib`. Write the path without `./` or `/` in front, without a `/` at its end and without "
    "`//`: `src/lib:`.";
const char kIgnoreNoPath[] =
    "An ignore entry is one path. A `-` with nothing after it is an empty entry, which leaves out "
    "the whole tree: remove it. A nested list or a mapping is no path.";
const char kIgnoreEverythingOrNothing[] =
    "An empty entry and `./` leave out the whole tree, so that nothing is checked; `.` leaves out "
    "nothing. Remove the entry, or name the path: `node_modules`.";
const char kIgnoreSlash[] =
    "An entry that begins or ends with `/` matches nothing. Write the path from the root without "
    "them: `node_modules`, `src/generated`.";
const char kIgnoreWildcard[] =
    "Ignore entries are literal paths: `*` and `?` match only themselves, so this entry leaves "
    "nothing out. List each path (`packages/app/node_modules`), or give the folders no rules with "
    "a glob key under `ls`: `'**/node_modules': {}`.";
}  // namespace mistake

namespace {

bool isSlash(char c) { return c == kUnixSeparator || c == kSeparator; }

// Whether the folder key `key` can never equal a walked path: it starts
// with "/" or "./", or holds "//", before any glob character, or ends
// with "/".
bool neverMatches(std::string_view key) {
  if (!key.empty() && isSlash(key.back())) return true;
  const std::size_t glob = std::find_if(key.begin(), key.end(), isPatternChar) - key.begin();
  const std::string_view plain = key.substr(0, glob);
  if (glob == key.size()) {
    if (!plain.empty() && isSlash(plain[0])) return true;
    if (plain.size() >= 2 && plain[0] == '.' && isSlash(plain[1])) return true;
  }
  for (std::size_t i = 1; i < plain.size(); ++i) {
    if (isSlash(plain[i - 1]) && isSlash(plain[i])) return true;
  }
  return false;
}

std::string placeText(const Node& node) {
  return "line " + std::to_string(node.line) + ", column " + std::to_string(node.column);
}

std::string keyText(const Node& key) {
  std::string text = "`";
  appendEscaped(text, key.text);
  return text + "`";
}

// The edit distance of `a` and `b`, letters compared without their case
// (ASCII): insertions, deletions and substitutions.
std::size_t editDistance(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min(
          {row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The accepted rule names nearest to the unknown `name`, in the table's
// order: those at the least edit distance, where it is small for the
// name's length, and those that begin with it (`kebab`).
std::vector<std::string_view> nearestRules(std::string_view name) {
  const std::string_view trimmed = trimSpace(name);
  const std::size_t limit = std::max<std::size_t>(2, trimmed.size() / 3);
  std::size_t best = limit + 1;
  std::vector<std::string_view> nearest;
  for (const auto& [accepted, rule] : rules) {
    // The distance is at least the difference of the lengths.
    if (trimmed.size() > accepted.size() + limit) continue;
    std::size_t distance = editDistance(trimmed, accepted);
    if (trimmed.size() >= 3 && accepted.size() > trimmed.size() &&
        editDistance(trimmed, std::string_view(accepted).substr(0, trimmed.size())) == 0) {
      distance = std::min<std::size_t>(distance, 1);
    }
    if (distance > best) continue;
    if (distance < best) nearest.clear();
    best = distance;
    nearest.push_back(accepted);
  }
  return nearest;
}

class ConfigChecker {
 public:
  ConfigChecker(const YamlDocument& document, std::string_view bytes) : bytes_(bytes) {
    for (const RepeatedKey& repeat : document.repeatedKeys()) {
      repeats_[repeat.map].push_back(&repeat);
    }
  }

  std::vector<ConfigMistake> take() {
    // The sort has to be stable: one key can carry several mistakes at the same line and column,
    // and these keep the order in which they were added.
    std::stable_sort(mistakes_.begin(), mistakes_.end(), [](const auto& a, const auto& b) {
      return std::tie(a.line, a.column) < std::tie(b.line, b.column);
    });
    // Moves the collected list out, so this is the last call on a checker.
    return std::move(mistakes_);
  }

  void topEntry(const MapEntry& entry) {
    const Node& key = entry.key;
    if (!isScalar(key.kind)) return;  // The decoder refuses it.
    if (key.kind == NodeKind::kText && key.text == kLsKey) {
      if (entry.value.kind == NodeKind::kMap) secondLs(entry);
      lsEntry(entry);
    } else if (key.kind == NodeKind::kText && key.text == kIgnoreKey) {
      if (firstIgnore_.line != 0) {
        add(key, "`ignore` is given twice (first at " + placeText(firstIgnore_) +
                     "): the later list replaces the earlier whole, so the entries of the "
                     "earlier leave nothing out. Join the two lists.");
      } else {
        firstIgnore_ = key;
      }
      ignoreEntry(entry);
    } else {
      add(key, mistake::kTopKey);
    }
  }

 private:
  void add(const Node& at, std::string message) {
    mistakes_.push_back(ConfigMistake{at.line, at.column, std::move(message)});
  }

  // A second `ls` mapping adds its keys to the first; a key in both takes
  // the later value.
  void secondLs(const MapEntry& entry) {
    if (firstLs_.line == 0) {
      firstLs_ = entry.key;
      for (const MapEntry& item : *entry.value.map) {
        if (isScalar(item.key.kind)) lsKeys_.try_emplace(item.key.text, item.key);
      }
      return;
    }
    mistakes_.push_back(ConfigMistake{
        entry.key.line, entry.key.column,
        "A second `ls` (the first at " + placeText(firstLs_) +
            ") adds its keys to those of the first; a key given in both takes the later value.",
        true});
    for (const MapEntry& item : *entry.value.map) {
      if (!isScalar(item.key.kind)) continue;
      auto [it, added] = lsKeys_.try_emplace(item.key.text, item.key);
      if (added) continue;
      add(item.key, "The key " + keyText(item.key) + " is given in two `ls` mappings (first at " +
                        placeText(it->second) +
                        "): the later value replaces the earlier whole. Keep one of them.");
      it->second = item.key;
    }
  }

  void lsEntry(const MapEntry& entry) {
    if (entry.value.kind == NodeKind::kMap) {
      // A null `ls` falls through both branches without a mistake, since the decoder takes it as
      // an empty one.
      folder(*entry.value.map);
    } else if (entry.value.kind != NodeKind::kNull) {
      add(entry.key, mistake::kLsNoMapping);
    }
  }

  // The keys of one folder's mapping, and the mappings below it.
  void folder(const ls& map) {
    if (!checked_.insert(&map).second) return;
    if (auto it = repeats_.find(&map); it != repeats_.end()) {
      for (const RepeatedKey* repeat : it->second) {
        add(repeat->later, "The key " + keyText(repeat->later) + " is given twice here (first at " +
                               placeText(repeat->first) +
                               "): the later replaces the earlier whole, so the earlier counts "
                               "nowhere. Keep one of them.");
      }
    }
    for (const MapEntry& entry : map) {
      const Node& key = entry.key;
      const Node& value = entry.value;
      if (!isScalar(key.kind)) continue;  // The decoder refuses it.
      if (value.kind == NodeKind::kMap) {
        if (!isEndingKey(key.text) && neverMatches(key.text)) add(key, mistake::kNeverMatches);
        folder(*value.map);
      } else if (value.kind == NodeKind::kNull) {
        add(key, isEndingKey(key.text) || !neverMatches(key.text) ? mistake::kNothingAfterColon
                                                                  : mistake::kNeverMatches);
      } else if (isEndingKey(key.text)) {
        ruleList(entry);
      } else {
        add(key, neverMatches(key.text) ? mistake::kNeverMatches : mistake::kNoEnding);
      }
    }
  }

  // A rule list as the index reads it: items between '|', each trimmed,
  // its name before the first ':'.
  void ruleList(const MapEntry& entry) {
    if (entry.value.kind != NodeKind::kText) {
      add(entry.key, mistake::kRuleListNoText);
      return;
    }
    bool empty = false, regexBare = false;
    // The first few unknown rules of a list are told, each where it is
    // written: locating each costs the length of the list.
    constexpr std::size_t kMostUnknownRules = 8;
    std::vector<std::string_view> unknown;
    const std::string_view text = entry.value.text;
    for (std::size_t start = 0;;) {
      const std::size_t bar = text.find('|', start);
      const std::string_view item =
          trimSpace(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
      const std::size_t colon = item.find(':');
      const std::string_view name = item.substr(0, colon);
      if (item.empty()) {
        empty = true;
      } else if (name == "regex" && (colon == std::string_view::npos || colon + 1 == item.size())) {
        regexBare = true;
      } else if (findRule(name) == nullptr && unknown.size() < kMostUnknownRules) {
        unknown.push_back(name);
      }
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    if (empty) add(entry.key, mistake::kEmptyRule);
    if (regexBare) add(entry.key, mistake::kRegexWithoutPattern);
    for (std::string_view name : unknown) {
      std::string message = "Unknown rule " + keyText(textNode(std::string(name)));
      const std::vector<std::string_view> nearest = nearestRules(name);
      for (std::size_t i = 0; i < nearest.size(); ++i) {
        message += i == 0 ? ", perhaps `" : i + 1 == nearest.size() ? " or `" : ", `";
        message.append(nearest[i]);
        message += '`';
      }
      // The rest of the editor's words, after its "Unknown rule".
      message += std::string_view(mistake::kUnknownRule).substr(std::strlen("Unknown rule"));
      const Node at =
          bytes_.empty() ? entry.key : placeOf(entry.value, name.data() - text.data(), name.size());
      add(at, std::move(message));
    }
  }

  // Where the `length` bytes of the scalar `value` from byte `offset` on
  // are written: found on the scalar's first line, as written plain or
  // after its quote; the scalar's own place where they are not there as
  // they read (escapes, or a scalar folded over lines).
  Node placeOf(const Node& value, std::size_t offset, std::size_t length) {
    Node at;
    at.line = value.line;
    at.column = value.column;
    if (lineStarts_.empty()) {
      lineStarts_.push_back(0);
      for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (bytes_[i] == '\n') lineStarts_.push_back(i + 1);
      }
    }
    if (value.line < 1 || static_cast<std::size_t>(value.line) > lineStarts_.size()) return at;
    std::string_view line = bytes_.substr(lineStarts_[value.line - 1]);
    line = line.substr(0, line.find('\n'));
    // Columns count characters: skip the continuation bytes of UTF-8.
    std::size_t start = 0;
    for (int column = 1; column < value.column && start < line.size(); ++column) {
      ++start;
      while (start < line.size() && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) {
        ++start;
      }
    }
    const std::string_view raw = line.substr(start);
    const std::string_view written = std::string_view(value.text).substr(0, offset + length);
    std::size_t skip = std::string_view::npos;
    if (raw.substr(0, written.size()) == written) {
      skip = 0;
    } else if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'') &&
               raw.substr(1, written.size()) == written) {
      skip = 1;
    }
    if (skip == std::string_view::npos) return at;
    for (std::size_t i = 0; i < skip + offset; ++i) {
      if ((static_cast<unsigned char>(raw[i]) & 0xC0) != 0x80) ++at.column;
    }
    return at;
  }

  void ignoreEntry(const MapEntry& entry) {
    if (entry.value.kind == NodeKind::kNull) return;
    if (entry.value.kind != NodeKind::kList) {
      add(entry.key, mistake::kIgnoreNoList);
      return;
    }
    for (const Node& item : *entry.value.list) {
      if (!isScalar(item.kind) || item.kind == NodeKind::kNull) {
        add(item, mistake::kIgnoreNoPath);
        continue;
      }
      const std::string_view path = item.text;
      // Must come before the slash test, which would otherwise claim `/` and `./`. Of these
      // branches an item gets one message at most.
      if (path.empty() || path == "." || path == "/" || path == "./") {
        add(item, mistake::kIgnoreEverythingOrNothing);
      } else if (path.front() == '/' || path.back() == '/') {
        add(item, mistake::kIgnoreSlash);
      } else if (path.find_first_of("*?") != std::string_view::npos) {
        add(item, mistake::kIgnoreWildcard);
      }
    }
  }

  std::string_view bytes_;
  std::vector<std::size_t> lineStarts_;  // Of bytes_, made when first asked.
  std::vector<ConfigMistake> mistakes_;
  std::unordered_set<const ls*> checked_;
  std::unordered_map<const ls*, std::vector<const RepeatedKey*>> repeats_;
  Node firstLs_;
  Node firstIgnore_;
  std::unordered_map<std::string, Node> lsKeys_;
};

}  // namespace

std::vector<ConfigMistake> checkConfig(YamlDocument& document, std::string_view bytes) {
  ConfigChecker checker(document, bytes);
  (void)document.forEachTopEntry([&checker](const MapEntry& entry) {
    checker.topEntry(entry);
    return Status();
  });
  return checker.take();
}

}  // namespace quorvel
