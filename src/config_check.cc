// The mistakes of a configuration's text: the top-level keys, the folder
// and ending keys below "ls" with their rule lists, and the ignore entries.
#include "config_check.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "config_names.h"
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

class ConfigChecker {
 public:
  std::vector<ConfigMistake> take() {
    std::stable_sort(mistakes_.begin(), mistakes_.end(), [](const auto& a, const auto& b) {
      return std::tie(a.line, a.column) < std::tie(b.line, b.column);
    });
    return std::move(mistakes_);
  }

  void topEntry(const MapEntry& entry) {
    const Node& key = entry.key;
    if (!isScalar(key.kind)) return;  // The decoder refuses it.
    if (key.kind == NodeKind::kText && key.text == kLsKey) {
      lsEntry(entry);
    } else if (key.kind == NodeKind::kText && key.text == kIgnoreKey) {
      ignoreEntry(entry);
    } else {
      add(key, mistake::kTopKey);
    }
  }

 private:
  void add(const Node& at, const char* message) {
    mistakes_.push_back(ConfigMistake{at.line, at.column, message});
  }

  void lsEntry(const MapEntry& entry) {
    if (entry.value.kind == NodeKind::kMap) {
      folder(*entry.value.map);
    } else if (entry.value.kind != NodeKind::kNull) {
      add(entry.key, mistake::kLsNoMapping);
    }
  }

  // The keys of one folder's mapping, and the mappings below it.
  void folder(const ls& map) {
    if (!checked_.insert(&map).second) return;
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
    bool empty = false, regexBare = false, unknown = false;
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
      } else if (findRule(name) == nullptr) {
        unknown = true;
      }
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    if (empty) add(entry.key, mistake::kEmptyRule);
    if (regexBare) add(entry.key, mistake::kRegexWithoutPattern);
    if (unknown) add(entry.key, mistake::kUnknownRule);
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
      if (path.empty() || path == "." || path == "/" || path == "./") {
        add(item, mistake::kIgnoreEverythingOrNothing);
      } else if (path.front() == '/' || path.back() == '/') {
        add(item, mistake::kIgnoreSlash);
      } else if (path.find_first_of("*?") != std::string_view::npos) {
        add(item, mistake::kIgnoreWildcard);
      }
    }
  }

  std::vector<ConfigMistake> mistakes_;
  std::unordered_set<const ls*> checked_;
};

}  // namespace

std::vector<ConfigMistake> checkConfig(YamlDocument& document) {
  ConfigChecker checker;
  (void)document.forEachTopEntry([&checker](const MapEntry& entry) {
    checker.topEntry(entry);
    return Status();
  });
  return checker.take();
}

}  // namespace quorvel
