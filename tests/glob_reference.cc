#include "glob_reference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "env.h"
#include "glob.h"
#include "name_list.h"

namespace quorvel {
namespace {

void sortUnique(std::vector<std::string>* paths) {
  std::sort(paths->begin(), paths->end());
  paths->erase(std::unique(paths->begin(), paths->end()), paths->end());
}

// An empty path stands for the working directory, so join("", "a") gives "a" and not "/a".
std::string join(const std::string& path, std::string_view name) {
  return path.empty() ? std::string(name) : path + "/" + std::string(name);
}

// The walk: every directory from the working directory down, never through
// a link, handing each entry to GlobSet::stepMachine; below a link to a directory
// with states, the expansion's driver takes over, as the linter does.
class Walker {
 public:
  Walker(Env& env, GlobSet& set, std::vector<std::string>* out) : env_(env), set_(set), out_(out) {}

  Status walk(Dir dir, const std::string& path, const GlobSet::States& states) {
    linked_.setRoot(ids_.front());
    NameList names;
    if (!env_.readNames(dir, &names)) return Status();
    GlobSet::StateIndex index;
    for (const NameList::Entry& entry : names.entries) {
      const std::string_view name = names.name(entry);
      const char* cName = names.cName(entry);
      GlobSet::Outcome outcome;
      GlobSet::States child;
      set_.stepMachine(states, &index, name, entry.kind, &outcome, &child);
      const std::string entryPath = join(path, name);
      bool readable = true;
      bool isDir = entry.kind == EntryKind::kDirectory;
      if (entry.kind == EntryKind::kLink) {
        FileStatus target;
        readable = env_.statAt(dir, cName, true, &target);
        isDir = readable && target.isDir();
      }
      if (outcome.rank >= 0 && (outcome.strict || readable)) out_->push_back(entryPath);
      if (child.empty() || !isDir) continue;
      Status s;
      if (entry.kind == EntryKind::kDirectory) {
        const Dir sub = env_.openDir(dir, cName, false);
        if (!sub.valid()) continue;
        FileId id;
        env_.identify(sub, &id);
        ids_.push_back(id);
        s = walk(sub, entryPath, child);
        ids_.pop_back();
        env_.closeDir(sub);
      } else {
        std::vector<GlobSet::State> below;
        set_.allStates(child, &below);
        for (const GlobSet::State& state : below) {
          const std::vector<FileId> ancestors(
              ids_.begin() + static_cast<std::ptrdiff_t>(set_.baseDepth(state)), ids_.end());
          s = set_.expandUnwalked(dir, cName, entryPath, true, state, ancestors, &linked_, onMatch_,
                                  env_);
          if (!s.ok()) break;
        }
      }
      if (!s.ok()) return s;
    }
    return Status();
  }

  // Public because walkedMatches has to push the working directory's identity before the first
  // call of walk().
  std::vector<FileId> ids_;  // Of the directories from the working directory down.

 private:
  Env& env_;
  GlobSet& set_;
  std::vector<std::string>* out_;
  // As the linter keeps it: below links, each directory entered once for
  // each place over the whole walk.
  GlobSet::LinkedDirs linked_;
  // The handler captures `this`, so a copied or moved Walker would still report to the old object;
  // keep it in one place.
  const GlobSet::MatchHandler onMatch_ = [this](Dir, const char*, const std::string& match) {
    out_->push_back(match);
    return Status();
  };
};

// Spells out every group of `text`, the leftmost first, into `*out`, up to
// `max` patterns (one more tells that there are more).
void spell(const std::string& text, std::size_t max, std::vector<std::string>* out) {
  // Each group multiplies the patterns, so the recursion is cut off here: with `max` 64 the list
  // ends at 65 entries at most.
  if (out->size() > max) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] != '{') continue;
    // Collects the "{", the commas at depth 1 and the closing "}". In "x{a,b{c,d}}y" these are 1,
    // 3 and 10, so the alternatives are "a" and "b{c,d}"; the comma at depth 2 is left to the
    // recursion.
    std::vector<std::size_t> cuts{i};
    std::size_t depth = 0;
    // Starts on the "{" itself, which brings the depth to 1.
    for (std::size_t j = i; j < text.size(); ++j) {
      if (text[j] == '\\') {
        ++j;
      } else if (text[j] == '{') {
        ++depth;
      } else if (text[j] == ',' && depth == 1) {
        cuts.push_back(j);
      } else if (text[j] == '}' && --depth == 0) {
        cuts.push_back(j);
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
          // Each result is scanned again from its start, which spells out nested and later groups.
          // "{}" has two cuts and so one empty alternative: "{}x" becomes "x".
          spell(text.substr(0, i) + text.substr(cuts[k] + 1, cuts[k + 1] - cuts[k] - 1) +
                    text.substr(j + 1),
                max, out);
        }
        return;
      }
    }
    // A "{" without its "}" stays; a later group may still close.
  }
  out->push_back(text);
}

// One element of a component without groups.
struct Token {
  enum Kind { kChar, kAny, kStar, kClass } kind = kChar;
  // One byte, as matching goes byte by byte; used for kChar only, as `negated` and `ranges` are
  // for kClass.
  char c = 0;
  bool negated = false;
  std::vector<std::pair<char, char>> ranges;
};

// Reads a component without groups; false when it is malformed.
bool parse(const std::string& text, std::vector<Token>* tokens) {
  tokens->clear();
  // Spelling out left every "{" that has no "}", wherever it stands.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '{') {
      // Checked before classes are read, since a class does not protect a brace: "[{]*" is
      // malformed, while "\\{" is skipped as an escape.
      return false;
    }
  }
  // No increment here: each branch moves `i` past what it has read.
  for (std::size_t i = 0; i < text.size();) {
    Token token;
    const char c = text[i];
    if (c == '*') {
      token.kind = Token::kStar;
      ++i;
    } else if (c == '?') {
      token.kind = Token::kAny;
      ++i;
    } else if (c == '[') {
      token.kind = Token::kClass;
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '^') {
        token.negated = true;
        ++j;
      }
      // Reads one class member, escaped or not, and moves `j` past it; false when the text ends
      // first, as in "[a\\".
      const auto member = [&](char* out) {
        if (j >= text.size()) return false;
        if (text[j] == '\\') {
          if (++j >= text.size()) return false;
        }
        *out = text[j++];
        return true;
      };
      for (;;) {
        if (j >= text.size()) return false;
        if (text[j] == ']') {
          // A "]" right after "[" or "[^" closes an empty class, which is malformed, so "[]a]"
          // fails too.
          if (token.ranges.empty()) return false;
          ++j;
          break;
        }
        // A bare "-" can't begin a member. This refuses "[-a]", and also "[a-c-e]", where the
        // second "-" follows a finished range.
        if (text[j] == '-') return false;
        char low = 0;
        if (!member(&low)) return false;
        char high = low;
        if (j < text.size() && text[j] == '-') {
          ++j;
          if (j >= text.size() || text[j] == ']' || text[j] == '-') return false;
          if (!member(&high)) return false;
        }
        // A single member is a range with equal ends. A reversed one such as "z-a" is kept; it
        // holds no character.
        token.ranges.emplace_back(low, high);
      }
      i = j;
    } else {
      // The increment steps onto the escaped character; a backslash at the very end has none and
      // is malformed.
      if (c == '\\' && ++i >= text.size()) return false;
      token.c = text[i++];
    }
    tokens->push_back(std::move(token));
  }
  return true;
}

// Backtracks over the tokens from `t` on, which must use up the whole name. An empty component has
// no tokens and so matches no entry name.
bool matches(const std::vector<Token>& tokens, std::size_t t, std::string_view name) {
  if (t == tokens.size()) return name.empty();
  const Token& token = tokens[t];
  if (token.kind == Token::kStar) {
    // Tries the empty run first and the whole rest last: for "*a*b" against "xaxxb" the first star
    // ends up with "x" and the second with "xx".
    for (std::size_t k = 0; k <= name.size(); ++k) {
      if (matches(tokens, t + 1, name.substr(k))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  bool one = false;
  switch (token.kind) {
    case Token::kChar:
      one = name[0] == token.c;
      break;
    case Token::kAny:
      one = true;
      break;
    default:
      // Starts from the answer for a character outside the ranges, and a hit flips it: for
      // "[^a-c]" and "b", true becomes false.
      one = token.negated;
      for (const auto& [low, high] : token.ranges) {
        if (low <= name[0] && name[0] <= high) one = !token.negated;
      }
  }
  return one && matches(tokens, t + 1, name.substr(1));
}

// The path by which each directory below a link was first reached.
using FirstPaths = std::map<std::pair<std::uint64_t, std::uint64_t>, std::string>;

// Matches one pattern without groups, component by component, below its
// base. Below a link, a directory is entered once for each component, and
// a "**" keeps out only the working directory; elsewhere a "**" keeps out
// every directory on the way down.
class Reference {
 public:
  // `*visits`: the directories that it may still list.
  Reference(Env& env, FirstPaths* belowLinks, std::size_t* visits, std::vector<std::string>* out)
      : env_(env), out_(out), belowLinks_(*belowLinks), visits_(*visits) {}

  Status run(const std::string& base, const std::vector<std::string>& components) {
    components_ = components;
    const Dir dir = env_.openDir(kWorkingDir, base.empty() ? "." : base.c_str(), true);
    if (!dir.valid()) return Status();
    FileId id;
    env_.identify(dir, &id);
    ids_.assign(1, id);
    const Dir root = env_.openDir(kWorkingDir, ".", true);
    if (root.valid()) {
      env_.identify(root, &root_);
      env_.closeDir(root);
    }
    match(dir, base, 0, false);
    env_.closeDir(dir);
    return failed_ ? Status::failure("syntax error in pattern") : Status();
  }
  bool web() const { return web_; }

 private:
  bool readable(Dir dir, const char* name, bool* isDir) {
    FileStatus status;
    const bool ok = env_.statAt(dir, name, true, &status);
    *isDir = ok && status.isDir();
    return ok;
  }

  // `dir`, reached with the component `k` still to match.
  void match(Dir dir, const std::string& path, std::size_t k, bool belowLink) {
    // Once a component has failed or the budget is spent, the remaining calls return here and the
    // recursion unwinds.
    if (failed_ || visits_ == 0) return;
    --visits_;
    NameList names;
    if (!env_.readNames(dir, &names)) return;
    names.sort();
    const std::string& component = components_[k];
    const bool last = k + 1 == components_.size();
    if (component == "**") {
      // "**" may stand for no component, so the rest is tried in this same directory. As the last
      // component it needs at least one name, so the directory itself is not reported.
      if (!last) match(dir, path, k + 1, belowLink);
      for (const NameList::Entry& entry : names.entries) {
        bool isDir = false;
        const bool ok = readable(dir, names.cName(entry), &isDir);
        // Unlike a plain last component, a last "**" passes over links that lead nowhere.
        if (last && ok) out_->push_back(join(path, names.name(entry)));
        // The component stays at `k`, so only the guard against directories already on the path
        // ends a cycle of links.
        if (isDir) descend(dir, names, entry, path, k, true, belowLink);
      }
      return;
    }
    std::vector<Token> tokens;
    // Parsed only when there is a name to compare: "empty/[a-]x" is no error in an empty
    // directory, but "src/[a-]x" is one as soon as "src" has an entry.
    if (!names.entries.empty() && !parse(component, &tokens)) {
      failed_ = true;
      return;
    }
    for (const NameList::Entry& entry : names.entries) {
      if (!matches(tokens, 0, names.name(entry))) continue;
      if (last) {
        out_->push_back(join(path, names.name(entry)));
        continue;
      }
      bool isDir = false;
      if (readable(dir, names.cName(entry), &isDir) && isDir) {
        descend(dir, names, entry, path, k + 1, false, belowLink);
      }
    }
  }

  void descend(Dir dir, const NameList& names, const NameList::Entry& entry,
               const std::string& path, std::size_t k, bool guarded, bool belowLink) {
    const Dir sub = env_.openDir(dir, names.cName(entry), true);
    if (!sub.valid()) return;
    FileId id;
    const bool below = belowLink || entry.kind == EntryKind::kLink;
    const bool identified = env_.identify(sub, &id);
    const bool kept = below ? id == root_ : std::find(ids_.begin(), ids_.end(), id) != ids_.end();
    if (identified && !(guarded && kept)) {
      const std::string subPath = join(path, names.name(entry));
      bool first = true;
      if (below) {
        const auto [it, added] = belowLinks_.try_emplace(std::pair(id.device, id.inode), subPath);
        if (!added && it->second != subPath) web_ = true;
        first = entered_.insert({id.device, id.inode, k}).second;
      }
      if (first) {
        ids_.push_back(id);
        match(sub, subPath, k, below);
        ids_.pop_back();
      }
    }
    env_.closeDir(sub);
  }

  Env& env_;
  std::vector<std::string>* out_;
  std::vector<std::string> components_;
  std::vector<FileId> ids_;
  FileId root_;  // The working directory, which a "**" below a link keeps out.
  FirstPaths& belowLinks_;
  std::set<std::tuple<std::uint64_t, std::uint64_t, std::size_t>> entered_;  // Below links.
  std::size_t& visits_;
  bool failed_ = false;
  bool web_ = false;
};

// Splits `text` at the "/" that no backslash escapes.
std::vector<std::string> components(const std::string& text) {
  // Starts with one part, so the result is never empty; "a/" gives "a" and "".
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/') {
      parts.emplace_back();
      continue;
    }
    parts.back().push_back(text[i]);
    // The backslash is kept for parse(), which resolves the escape.
    if (text[i] == '\\' && i + 1 < text.size()) parts.back().push_back(text[++i]);
  }
  return parts;
}

}  // namespace

Result<std::vector<std::string>> expandedMatches(std::string_view key, Env& env) {
  Result<std::vector<std::string>> got = expandGlob(key, env);
  if (!got.ok()) return got.status();
  std::vector<std::string> paths = got.value();
  sortUnique(&paths);
  return paths;
}

Result<std::vector<std::string>> walkedMatches(std::string_view key, Env& env, bool* taken) {
  GlobSet set;
  std::vector<std::string> bases;
  *taken = set.add(key, 0, &bases, env) == GlobFallback::kNone;
  std::vector<std::string> paths;
  if (!*taken || bases.empty()) return paths;
  GlobSet::States root;
  set.startMachine(&root);
  const Dir dir = env.openDir(kWorkingDir, ".", false);
  if (!dir.valid()) return paths;
  Walker walker(env, set, &paths);
  FileId id;
  env.identify(dir, &id);
  walker.ids_.push_back(id);
  Status s = walker.walk(dir, "", root);
  env.closeDir(dir);
  if (!s.ok()) return s;
  sortUnique(&paths);
  return paths;
}

Result<std::vector<std::string>> referenceMatches(std::string_view key, Env& env,
                                                  std::size_t maxPatterns, std::size_t* spelled,
                                                  bool* web) {
  *web = false;
  // Every group of the key spelled out, each text then read as written.
  std::vector<std::string> patterns;
  spell(std::string(key), maxPatterns, &patterns);
  *spelled = patterns.size();
  std::vector<std::string> paths;
  if (patterns.size() > maxPatterns) return paths;
  FirstPaths belowLinks;
  // Links can make the paths through a tree many more than its directories.
  std::size_t visits = 20000;
  for (const std::string& text : patterns) {
    // The base: up to the last "/" before the first special character,
    // cleaned.
    const std::size_t special = text.find_first_of("*?[{\\");
    const std::size_t cut = text.rfind('/', special == std::string::npos ? text.size() : special);
    std::vector<std::string> baseNames;
    std::string rest = text;
    if (cut != std::string::npos) {
      for (const std::string& name : components(text.substr(0, cut))) {
        if (name.empty() || name == ".") continue;
        if (name != "..") {
          baseNames.push_back(name);
        } else if (baseNames.empty()) {
          return Status::failure("unsupported base");
        } else {
          baseNames.pop_back();
        }
      }
      rest = text.substr(cut + 1);
    }
    std::string base;
    for (const std::string& name : baseNames) base = join(base, name);
    Result<FileStatus> baseStatus = env.statPath(base.empty() ? "." : base, true);
    if (!baseStatus.ok() || !baseStatus.value().isDir()) continue;
    Reference reference(env, &belowLinks, &visits, &paths);
    const Status s = reference.run(base, components(rest));
    *web = *web || reference.web();
    if (!s.ok()) return s;
  }
  if (visits == 0) return Status::failure("too many paths");
  sortUnique(&paths);
  return paths;
}

namespace {

std::string describe(const Result<std::vector<std::string>>& got) {
  if (!got.ok()) return "error: " + got.status().message();
  std::string text = "[";
  for (const std::string& path : got.value()) text += " " + path;
  return text + " ]";
}

using BelowLinks = std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::string>>;

// Splits `paths` into those that lie below a link to a directory and the
// others; the first are given as the identity of their directory and their
// name, sorted.
void splitBelowLinks(Env& env, const std::vector<std::string>& paths,
                     std::vector<std::string>* direct, BelowLinks* below) {
  for (const std::string& path : paths) {
    bool linked = false;
    for (std::size_t cut = path.find('/'); cut != std::string::npos && !linked;
         cut = path.find('/', cut + 1)) {
      const Result<FileStatus> status = env.statPath(path.substr(0, cut), false);
      linked = status.ok() && status.value().kind == EntryKind::kLink;
    }
    if (!linked) {
      direct->push_back(path);
      continue;
    }
    const std::size_t slash = path.rfind('/');
    const Result<FileStatus> parent = env.statPath(path.substr(0, slash), true);
    if (!parent.ok()) continue;
    below->push_back({{parent.value().id.device, parent.value().id.inode}, path.substr(slash + 1)});
  }
  std::sort(below->begin(), below->end());
  below->erase(std::unique(below->begin(), below->end()), below->end());
}

// Whether `a` and `b` give the same paths where no link lies on the way and,
// below links, where each is entered once for each place whatever the way,
// the same directories and names; with `covers`, `a` needs only hold those
// of `b` below links.
bool sameMatches(Env& env, const std::vector<std::string>& a, const std::vector<std::string>& b,
                 bool covers) {
  std::vector<std::string> aDirect, bDirect;
  BelowLinks aBelow, bBelow;
  splitBelowLinks(env, a, &aDirect, &aBelow);
  splitBelowLinks(env, b, &bDirect, &bBelow);
  if (aDirect != bDirect) return false;
  return covers ? std::includes(aBelow.begin(), aBelow.end(), bBelow.begin(), bBelow.end())
                : aBelow == bBelow;
}

}  // namespace

std::string disagreement(std::string_view key, Env& env, std::size_t maxPatterns) {
  std::size_t spelled = 0;
  bool web = false;
  const Result<std::vector<std::string>> reference =
      referenceMatches(key, env, maxPatterns, &spelled, &web);
  if (spelled > maxPatterns) return std::string();
  if (!reference.ok() && (reference.status().message() == "unsupported base" ||
                          reference.status().message() == "too many paths")) {
    return std::string();
  }
  const Result<std::vector<std::string>> expanded = expandedMatches(key, env);
  bool taken = false;
  const Result<std::vector<std::string>> walked = walkedMatches(key, env, &taken);
  const std::string all = "key " + std::string(key) + ": expanded " + describe(expanded) +
                          ", walked " + (taken ? describe(walked) : "(not taken)") +
                          ", reference " + describe(reference) + (web ? " (web)" : "");
  if (!expanded.ok() && expanded.status().message() == "too many alternatives in pattern") {
    return std::string();
  }
  if (expanded.ok() != reference.ok()) return all;
  if (expanded.ok() && !sameMatches(env, expanded.value(), reference.value(), false)) return all;
  if (!taken) return std::string();
  if (!walked.ok() || !expanded.ok()) return all;
  if (!sameMatches(env, walked.value(), expanded.value(), true)) return all;
  return std::string();
}

}  // namespace quorvel
