// What `quorvel --init` leaves out for the tree as it grows, not only as it
// is: the folders that the tools of its ecosystems fill, as glob keys that
// give them no rules wherever they appear, and the patterns of its
// .gitignore files that a key or an ignore entry can say with the same
// meaning.
//
// A .gitignore is read as git reads it: blank lines and "#" comments
// skipped, a carriage return before the line feed and trailing blanks
// dropped (a blank unless escaped), "!" negates, a trailing
// "/" names folders only, a pattern with a "/" at its start or in its middle
// is anchored to the folder of its file, and one without matches a name at
// any depth. A glob key leaves out folders alone, and everything below
// them, so a pattern that may name a file is carried over only where no
// rule could judge that file (a name without a dot has no ending), or as an
// ignore entry, which names its own path only. A negation is not carried
// over, nor a pattern that a negation after it (later in its file, or in a
// file below its folder) may take back part of: one that may match its
// last name, below a folder that the pattern's matches may lie in. The
// work is linear in the bytes of the files times the depth of their
// folders, with at most Negations::kMaxPatterns negations of patterns of
// names compared with each pattern.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "env.h"
#include "init_internal.h"
#include "project_folders.h"
#include "yaml_write.h"

namespace quorvel::init_internal {
namespace {

constexpr char kNegation[] = "a negation, which no key or ignore entry can say";
constexpr char kFiles[] = "it may name files, which only an entry of their own paths leaves out";
constexpr char kOneByte[] = "`?` and `[!...]` match a byte in git, a character in a glob key";
constexpr char kSpecial[] = "it holds a character that a glob key reads otherwise";
constexpr char kClass[] = "a class that a glob key reads otherwise";
constexpr char kStars[] = "a name of three or more stars, which git reads as `**`";
constexpr char kDots[] = "a name `.` or `..`, which git never matches";
constexpr char kEmpty[] = "an empty name, which git never matches";
constexpr char kTrailingEscape[] = "it ends in a backslash, which git never matches";
constexpr char kFolderSpecial[] =
    "the path of its .gitignore holds a character that a glob key reads otherwise";
constexpr char kUnwritable[] = "the configuration can't hold its path";

// The characters that a glob key or its groups read as more than
// themselves, and the separator that escapes would need on Windows.
bool isGlobSpecial(char c) {
  return c == '*' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' ||
         c == '\\';
}

// One line of a .gitignore as git reads it: `body` without its "!" and
// trailing "/", escapes kept.
struct GitPattern {
  std::string_view body;
  bool negated = false;
  bool foldersOnly = false;
};

// Reads `line`; false for a line that holds no pattern.
bool readPattern(std::string_view line, GitPattern* pattern) {
  if (line.empty() || line[0] == '#') return false;
  // Trailing blanks go, unless a backslash escapes the first of them.
  std::size_t end = line.size();
  std::size_t lastBlank = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (lastBlank == std::string_view::npos) lastBlank = i;
      continue;
    }
    lastBlank = std::string_view::npos;
    if (line[i] == '\\' && ++i == line.size()) break;
  }
  if (lastBlank != std::string_view::npos) end = lastBlank;
  line = line.substr(0, end);
  if (line.empty()) return false;
  *pattern = GitPattern{};
  if (line[0] == '!') {
    pattern->negated = true;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    pattern->foldersOnly = true;
    line.remove_suffix(1);
  }
  pattern->body = line;
  return true;
}

// The names of `body` between its unescaped "/" (a leading "/" gives an
// empty first name).
std::vector<std::string_view> namesOf(std::string_view body) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= body.size(); ++i) {
    if (i == body.size() || body[i] == '/') {
      names.push_back(body.substr(start, i - start));
      start = i + 1;
    } else if (body[i] == '\\') {
      ++i;
    }
  }
  return names;
}

// A name of a pattern, as a name of a glob key.
struct KeyName {
  std::string text;
  bool wild = false;  // It matches more than one name.
  // It may match a name with a dot after its first character: a file
  // with an ending. A file such as ".idea", all ending, is judged only by
  // an ending key of that whole name.
  bool dotted = false;
};

// Translates the name `name` of a git pattern into `out`; the reason it
// can't be, or nullptr.
const char* translateName(std::string_view name, KeyName* out) {
  *out = KeyName{};
  if (name == "**") {
    *out = KeyName{"**", true, true};
    return nullptr;
  }
  if (name.empty()) return kEmpty;
  if (name.find_first_not_of('*') == std::string_view::npos && name.size() > 2) return kStars;
  if (name == "." || name == "..") return kDots;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '*') {
      out->text += '*';
      out->wild = out->dotted = true;
      continue;
    }
    if (c == '?') return kOneByte;
    if (c == '[') {
      std::size_t j = i + 1;
      if (j < name.size() && (name[j] == '!' || name[j] == '^')) return kOneByte;
      const std::size_t first = j;
      while (j < name.size() && name[j] != ']') {
        const unsigned char m = static_cast<unsigned char>(name[j]);
        if (m <= ' ' || m >= 0x7f || m == '[' || isGlobSpecial(m)) return kClass;
        ++j;
      }
      if (j == name.size() || j == first) return kClass;
      const std::string_view members = name.substr(first, j - first);
      // Each "-" stands between the two ends of one range, low to high.
      for (std::size_t k = 0; k < members.size(); ++k) {
        if (members[k] == '-') return kClass;
        if (k + 1 < members.size() && members[k + 1] == '-') {
          if (k + 2 == members.size() || members[k + 2] == '-' || members[k + 2] < members[k]) {
            return kClass;
          }
          if (members[k] <= '.' && members[k + 2] >= '.') out->dotted = true;
          k += 2;
        } else if (members[k] == '.') {
          out->dotted = true;
        }
      }
      out->text += '[';
      out->text += members;
      out->text += ']';
      out->wild = true;
      i = j;
      continue;
    }
    if (c == '\\') {
      if (++i == name.size()) return kTrailingEscape;
      c = name[i];
    }
    if (isGlobSpecial(c)) return kSpecial;
    if (c == '.' && !out->text.empty()) out->dotted = true;
    out->text += c;
  }
  if (!out->wild && (out->text == "." || out->text == "..")) return kDots;
  return nullptr;
}

// The last name of `body`, and whether it is literal (then unescaped).
struct LastName {
  std::string text;
  bool literal = true;
};
LastName lastNameOf(std::string_view body) {
  const std::string_view last = namesOf(body).back();
  LastName name;
  for (std::size_t i = 0; i < last.size(); ++i) {
    char c = last[i];
    if (c == '*' || c == '?' || c == '[') return LastName{std::string(last), false};
    if (c == '\\' && i + 1 < last.size()) c = last[++i];
    name.text += c;
  }
  return name;
}

// The folder below which every path that `body`, a pattern of a
// .gitignore in `folder`, matches lies: the folder, and the literal names
// that an anchored pattern begins with.
std::string literalBase(std::string_view folder, std::string_view body) {
  std::vector<std::string_view> names = namesOf(body);
  std::string base(folder);
  if (names.size() < 2) return base;
  if (names.front().empty()) names.erase(names.begin());
  for (std::string_view name : names) {
    const LastName literal = lastNameOf(name);
    if (!literal.literal || literal.text == "**") break;
    if (!base.empty()) base += '/';
    base += literal.text;
  }
  return base;
}

// Whether no path lies below both folders `a` and `b`: they part at a
// name.
bool apart(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const std::size_t endA = std::min(a.find('/'), a.size());
    const std::size_t endB = std::min(b.find('/'), b.size());
    if (a.substr(0, endA) != b.substr(0, endB)) return true;
    a.remove_prefix(std::min(endA + 1, a.size()));
    b.remove_prefix(std::min(endB + 1, b.size()));
  }
  return false;
}

// Whether the name `name` may match the one-name git pattern `pattern`:
// "*", "?", classes and escapes as git has them; a class it can't read
// matches, so that the answer errs towards a match. Time is the product
// of the two lengths at most.
bool mayMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starN = 0;
  while (n < name.size()) {
    bool step = false;
    std::size_t next = p + 1;
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
      continue;
    }
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '?') {
        step = true;
      } else if (c == '[') {
        std::size_t j = p + 1;
        const bool negated = j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^');
        if (negated) ++j;
        const std::size_t first = j;
        while (j < pattern.size() && (pattern[j] != ']' || j == first)) ++j;
        if (j == pattern.size()) return true;
        bool in = false;
        for (std::size_t k = first; k < j; ++k) {
          const char low = pattern[k];
          if (low == '\\' || low == '[') return true;
          if (k + 2 < j && pattern[k + 1] == '-') {
            in = in || (name[n] >= low && name[n] <= pattern[k + 2]);
            k += 2;
          } else {
            in = in || name[n] == low;
          }
        }
        step = in != negated;
        next = j + 1;
      } else if (c == '\\' && p + 1 < pattern.size()) {
        step = pattern[p + 1] == name[n];
        next = p + 2;
      } else {
        step = c == name[n];
      }
    }
    if (step) {
      p = next;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// What a pattern became.
struct Carried {
  std::string text;
  bool key = false;       // A glob key, or else an ignore entry.
  std::string name;       // The name it ends in, empty when it may be any.
  bool anywhere = false;  // The key "FOLDER/**/NAME".
  std::string pattern;    // As the line has it.
  std::string base;       // What literalBase gives.
  std::size_t file = 0;
  std::size_t line = 0;
};

// The configuration that means what the positive pattern `pattern` of a
// .gitignore in `folder` means: into `out`, or the reason it can't.
const char* translate(std::string_view folder, const GitPattern& pattern, Carried* out) {
  std::string_view body = pattern.body;
  const std::vector<std::string_view> written = namesOf(body);
  // A pattern with no "/" but at its end matches a name at any depth.
  const bool anchored = written.size() > 1;
  std::vector<std::string_view> names =
      anchored ? written : std::vector<std::string_view>{"**", body};
  if (anchored && names.front().empty()) names.erase(names.begin());
  if (names.empty()) return kEmpty;
  std::vector<KeyName> keyNames(names.size());
  bool wild = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (const char* reason = translateName(names[i], &keyNames[i]); reason != nullptr) {
      return reason;
    }
    wild = wild || keyNames[i].wild;
  }
  // "P/*" and "P/**", P a path of literal names, leave out all that is in
  // P: as an entry for P, which leaves the folder's own name unjudged too,
  // a folder that holds only what git ignores.
  if (!pattern.foldersOnly && anchored && names.size() >= 2 &&
      (names.back() == "*" || names.back() == "**") &&
      std::none_of(keyNames.begin(), keyNames.end() - 1,
                   [](const KeyName& name) { return name.wild; })) {
    std::string path(folder);
    for (std::size_t i = 0; i + 1 < keyNames.size(); ++i) {
      if (!path.empty()) path += '/';
      path += keyNames[i].text;
    }
    if (!yamlWritable(path)) return kUnwritable;
    out->name = keyNames[keyNames.size() - 2].text;
    out->anywhere = false;
    out->text = std::move(path);
    out->key = false;
    return nullptr;
  }
  const KeyName& last = keyNames.back();
  std::string text(folder);
  for (const KeyName& name : keyNames) {
    if (!text.empty()) text += '/';
    text += name.text;
  }
  out->name = last.wild ? std::string() : last.text;
  out->anywhere = !anchored && !last.wild;
  if (!wild && (!pattern.foldersOnly || !last.dotted)) {
    // A path: an ignore entry leaves it out, and what is below it; where
    // only a folder is meant, a file of that name has no ending.
    if (!yamlWritable(text)) return kUnwritable;
    out->text = std::move(text);
    out->key = false;
    return nullptr;
  }
  if (!pattern.foldersOnly && (last.wild || last.dotted)) return kFiles;
  if (std::any_of(folder.begin(), folder.end(), isGlobSpecial)) return kFolderSpecial;
  // A key without a star is a pattern once its last name is a group.
  if (text.find('*') == std::string::npos) {
    text.insert(text.size() - last.text.size(), "{");
    text += '}';
  }
  if (!yamlWritable(text)) return kUnwritable;
  out->text = std::move(text);
  out->key = true;
  return nullptr;
}

// Where a negation stands: a file among the .gitignore files, and a line.
struct Place {
  std::size_t file = 0;
  std::size_t line = 0;
};

// The negations of a .gitignore, or of the files below a folder: a
// pattern that one of them may take back is not carried over. `order` is
// the line in the file's own negations, or 1 for those of files below.
struct Negations {
  // Beyond this many negations of patterns of names, any name is taken to
  // match one, so that the work stays in proportion to the files.
  static constexpr std::size_t kMaxPatterns = 32;

  struct Negation {
    std::string pattern;  // Of the last name.
    std::string base;     // What literalBase gives.
    std::size_t order;
    Place at;
  };
  // The last negation of each literal name, and those of patterns.
  std::unordered_map<std::string, std::pair<std::size_t, Place>> names;
  std::vector<Negation> patterns;
  // The last negation of all, and whether there were more patterns than
  // are kept.
  std::size_t lastAny = 0;
  Place anyAt;
  bool tooMany = false;

  void add(const LastName& name, std::string_view base, std::size_t order, Place at) {
    if (name.literal) {
      lastAny = order;
      anyAt = at;
      names[name.text] = {order, at};
    } else if (patterns.size() < kMaxPatterns) {
      patterns.push_back(Negation{name.text, std::string(base), order, at});
    } else {
      lastAny = order;
      anyAt = at;
      tooMany = true;
    }
  }
  // Where a negation after `order` may take back part of what a pattern
  // below the folder `base` that ends in `name` (empty: any name) leaves
  // out; nullptr where none.
  const Place* after(const std::string& name, std::string_view base, std::size_t order) const {
    for (const Negation& negation : patterns) {
      if (negation.order > order && !apart(negation.base, base) &&
          (name.empty() || mayMatch(negation.pattern, name))) {
        return &negation.at;
      }
    }
    if (lastAny <= order) return nullptr;
    if (name.empty() || tooMany) return &anyAt;
    auto it = names.find(name);
    return it != names.end() && it->second.first > order ? &it->second.second : nullptr;
  }
};

// The file's path, and its line where `line` is one.
std::string whereOf(const TreeFile& file, std::size_t line) {
  std::string where = file.folder.empty() ? std::string() : file.folder + "/";
  where += ".gitignore";
  if (line != 0) where += ":" + std::to_string(line);
  return where;
}

// The folders above `folder`, nearest first, down to the root's ("").
template <typename F>
void forEachFolderAbove(std::string_view folder, F f) {
  while (!folder.empty()) {
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
    f(folder);
  }
}

// Adds `text` to `list` once.
void addOnce(std::vector<std::string>& list, std::unordered_set<std::string>& seen,
             std::string text) {
  if (seen.insert(text).second) list.push_back(std::move(text));
}

}  // namespace

LeftOut leaveOut(Env& env, GatheredTree& tree) {
  LeftOut out;
  std::unordered_set<std::string> keys;
  std::unordered_set<std::string> entries(tree.ignoreEntries.begin(), tree.ignoreEntries.end());
  // The folders that keys leave out by name: "FOLDER\0NAME" for
  // "FOLDER/**/NAME", and the names with a star of the root's keys.
  std::unordered_set<std::string> byName;
  std::vector<std::string_view> starNames;

  const std::span<const Ecosystem> all = ecosystems();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i >= tree.ecosystems.size() || !tree.ecosystems[i]) continue;
    std::vector<std::string_view> names(all[i].anywhere.begin(), all[i].anywhere.end());
    for (std::string_view name : all[i].anywhereFound) {
      if (tree.foldersFound.count(name) != 0) names.push_back(name);
    }
    for (std::string_view name : names) {
      addOnce(out.toolKeys, keys, "**/" + std::string(name));
      if (name.find('*') == std::string_view::npos) {
        byName.insert(std::string(1, '\0') + std::string(name));
      } else {
        starNames.push_back(name);
      }
    }
  }
  for (const TreeFile& marker : tree.markers) {
    const auto besideMarker = [&](std::string_view name, bool ifNew) {
      std::string entry =
          marker.folder.empty() ? std::string(name) : marker.folder + "/" + std::string(name);
      // A folder of that name that the walk kept holds the project's own
      // names.
      if (ifNew && env.statPath(entry, false).ok() &&
          std::find(tree.ignoreEntries.begin(), tree.ignoreEntries.end(), entry) ==
              tree.ignoreEntries.end()) {
        return;
      }
      if (yamlWritable(entry)) addOnce(out.toolEntries, entries, std::move(entry));
    };
    for (std::string_view name : all[marker.ecosystem].besideMarker) besideMarker(name, false);
    for (std::string_view name : all[marker.ecosystem].besideMarkerIfNew) besideMarker(name, true);
  }

  // Each .gitignore's patterns, and the negations that may take some back:
  // those later in the same file, and those of the files below its folder.
  std::vector<Carried> carried;
  std::vector<Negations> ownNegations(tree.gitignores.size());
  std::unordered_map<std::string, Negations> negationsBelow;
  for (std::size_t f = 0; f < tree.gitignores.size(); ++f) {
    const TreeFile& file = tree.gitignores[f];
    Result<std::string> read = env.readFile(file.path);
    if (!read.ok()) {
      out.notCarried.push_back(
          NotCarried{whereOf(file, 0), "", "not read: " + read.status().message(), f, 0});
      continue;
    }
    std::string_view text = read.value();
    if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
    std::size_t line = 0;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view lineText = text.substr(start, end - start);
      if (lineText.ends_with('\r')) lineText.remove_suffix(1);
      start = end + 1;
      ++line;
      GitPattern pattern;
      if (!readPattern(lineText, &pattern)) continue;
      if (pattern.negated) {
        out.notCarried.push_back(
            NotCarried{whereOf(file, 0), std::string(lineText), kNegation, f, line});
        const LastName name = lastNameOf(pattern.body);
        const std::string base = literalBase(file.folder, pattern.body);
        ownNegations[f].add(name, base, line, Place{f, line});
        forEachFolderAbove(file.folder, [&](std::string_view above) {
          negationsBelow[std::string(above)].add(name, base, 1, Place{f, line});
        });
        continue;
      }
      Carried one;
      if (const char* reason = translate(file.folder, pattern, &one); reason != nullptr) {
        out.notCarried.push_back(
            NotCarried{whereOf(file, 0), std::string(lineText), reason, f, line});
        continue;
      }
      one.file = f;
      one.line = line;
      one.pattern = lineText;
      one.base = literalBase(file.folder, pattern.body);
      carried.push_back(std::move(one));
    }
  }

  for (Carried& one : carried) {
    const TreeFile& file = tree.gitignores[one.file];
    const Place* negation = ownNegations[one.file].after(one.name, one.base, one.line);
    if (negation == nullptr) {
      auto below = negationsBelow.find(file.folder);
      if (below != negationsBelow.end()) negation = below->second.after(one.name, one.base, 0);
    }
    if (negation != nullptr) {
      out.notCarried.push_back(
          NotCarried{whereOf(file, 0), std::move(one.pattern),
                     "the negation at " + whereOf(tree.gitignores[negation->file], negation->line) +
                         " may take back part of what it leaves out",
                     one.file, one.line});
      continue;
    }
    if (!one.key) {
      addOnce(out.gitignoreEntries, entries, std::move(one.text));
      continue;
    }
    if (one.anywhere) byName.insert(file.folder + '\0' + one.name);
    addOnce(out.gitignoreKeys, keys, std::move(one.text));
  }
  // The notes in the order of the files and their lines.
  std::stable_sort(out.notCarried.begin(), out.notCarried.end(),
                   [](const NotCarried& a, const NotCarried& b) {
                     return std::pair(a.file, a.line) < std::pair(b.file, b.line);
                   });

  // A folder that a key leaves out by its name needs no ignore entry, nor
  // does a path below one, or below another entry.
  std::string probe;
  const auto keyCovers = [&](std::string_view folderPath) {
    const std::size_t slash = folderPath.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? folderPath : folderPath.substr(slash + 1);
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : folderPath.substr(0, slash);
    bool covered = false;
    const auto keyBelow = [&](std::string_view above) {
      probe.assign(above);
      probe += '\0';
      probe += name;
      covered = covered || byName.count(probe) != 0;
    };
    keyBelow(folder);
    forEachFolderAbove(folder, keyBelow);
    return covered || std::any_of(starNames.begin(), starNames.end(), [&](std::string_view star) {
             return matchesFolderName(star, name);
           });
  };
  const auto coveredBelow = [&](std::string_view path) {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      const std::string_view above = path.substr(0, slash);
      if (keyCovers(above) || entries.count(std::string(above)) != 0) return true;
    }
    return false;
  };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < tree.ignoreEntries.size(); ++i) {
    const std::string& entry = tree.ignoreEntries[i];
    // git's own folder stays an entry, whatever a key says.
    if (!isVersionControlName(entry) &&
        ((tree.ignoredFolders[i] && keyCovers(entry)) || coveredBelow(entry))) {
      continue;
    }
    if (kept != i) {
      tree.ignoreEntries[kept] = std::move(tree.ignoreEntries[i]);
      tree.ignoredFolders[kept] = tree.ignoredFolders[i];
    }
    ++kept;
  }
  tree.ignoreEntries.resize(kept);
  tree.ignoredFolders.resize(kept);
  // Whether a path that may not exist yet is a folder is not known: only
  // a key over a folder above it makes its entry needless.
  for (std::vector<std::string>* list : {&out.toolEntries, &out.gitignoreEntries}) {
    std::erase_if(*list, coveredBelow);
  }
  return out;
}

}  // namespace quorvel::init_internal
