// Glob expansion in three steps: the literal base is cut off and cleaned;
// alternatives that span components are expanded textually; each resulting
// pattern is matched component by component against sorted listings. One
// component is matched by a small automaton (Thompson's construction) run
// as a set of states, so stars and nested alternatives never backtrack.
#include "glob.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "unicode.h"
#include "walk.h"

namespace quorvel {
namespace {

// Inside a pattern, components are separated by "/" on every host.
constexpr char kSlash = '/';

// Bounds on the textual expansion of alternatives that span components,
// whose count grows as the product of the groups' sizes.
constexpr std::size_t kMaxAlternatives = 10000;
constexpr std::size_t kMaxAlternativeBytes = std::size_t{1} << 26;

constexpr std::size_t kNone = std::string_view::npos;

Status syntaxError() { return Status::failure("syntax error in pattern"); }

// Decodes the character at `text[*pos]` (which must exist) and advances
// `*pos` past it, by at least one byte and never beyond the end.
char32_t decodeAt(std::string_view text, std::size_t* pos) {
  const std::size_t start = *pos;
  const char32_t c = decodeUtf8(text, pos);
  *pos = std::clamp(*pos, start + 1, text.size());
  return c;
}

// One component pattern compiled to an automaton. Compiling reuses the
// buffers of earlier patterns, and matching allocates nothing.
class ComponentMatcher {
 public:
  // Compiles `pattern`; false when it is malformed.
  bool compile(std::string_view pattern, bool escapes);
  // Whether the whole of `name` matches the pattern compiled last.
  bool matches(std::string_view name);

 private:
  enum class Op : std::uint8_t { kChar, kAny, kClass, kStar, kSplit, kJump, kMatch };
  struct Inst {
    Op op = Op::kMatch;
    bool negated = false;  // kClass.
    // kChar: the character's bytes [a, b) in pattern_; kClass: its members
    // [a, b) in ranges_; kSplit: its targets [a, b) in targets_; kJump: the
    // target in a.
    std::size_t a = 0;
    std::size_t b = 0;
  };
  // A "{" whose "}" has not been seen: its split and where its alternatives'
  // starts and end jumps begin in starts_ and jumps_.
  struct OpenGroup {
    std::size_t split;
    std::size_t firstStart;
    std::size_t firstJump;
  };

  std::size_t compileClass(std::size_t pos, bool escapes);
  bool classMember(std::size_t* pos, bool escapes, char32_t* c) const;
  void addState(std::vector<std::size_t>& list, std::size_t pc);
  bool consumes(const Inst& inst, std::string_view unit, char32_t c) const;
  void nextGeneration();

  std::string pattern_;
  // No character of the pattern is special: a name matches when its bytes
  // are the pattern's.
  bool literal_ = false;
  std::vector<Inst> program_;
  std::vector<std::pair<char32_t, char32_t>> ranges_;
  std::vector<std::size_t> targets_;
  std::vector<OpenGroup> groups_;
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> jumps_;
  // The state sets of the current and the next character, the work stack
  // of addState, and per instruction the generation that last added it.
  std::vector<std::size_t> current_;
  std::vector<std::size_t> next_;
  std::vector<std::size_t> stack_;
  std::vector<std::uint32_t> marks_;
  std::uint32_t generation_ = 0;
};

bool ComponentMatcher::compile(std::string_view pattern, bool escapes) {
  pattern_.assign(pattern);
  literal_ = pattern.find_first_of(escapes ? "*?[{\\" : "*?[{") == std::string_view::npos;
  if (literal_) return true;
  program_.clear();
  ranges_.clear();
  targets_.clear();
  groups_.clear();
  starts_.clear();
  jumps_.clear();
  const std::string_view p = pattern_;
  std::size_t pos = 0;
  bool afterStar = false;
  while (pos < p.size()) {
    const char c = p[pos];
    if (c == '*') {
      if (!afterStar) program_.push_back({Op::kStar});
      afterStar = true;
      ++pos;
      continue;
    }
    afterStar = false;
    if (c == '?') {
      program_.push_back({Op::kAny});
      ++pos;
    } else if (c == '[') {
      pos = compileClass(pos, escapes);
      if (pos == kNone) return false;
    } else if (c == '{') {
      groups_.push_back({program_.size(), starts_.size(), jumps_.size()});
      program_.push_back({Op::kSplit});
      starts_.push_back(program_.size());
      ++pos;
    } else if (c == ',' && !groups_.empty()) {
      jumps_.push_back(program_.size());
      program_.push_back({Op::kJump});
      starts_.push_back(program_.size());
      ++pos;
    } else if (c == '}' && !groups_.empty()) {
      const OpenGroup group = groups_.back();
      groups_.pop_back();
      for (std::size_t j = group.firstJump; j < jumps_.size(); ++j) {
        program_[jumps_[j]].a = program_.size();
      }
      Inst& split = program_[group.split];
      split.a = targets_.size();
      targets_.insert(targets_.end(), starts_.begin() + group.firstStart, starts_.end());
      split.b = targets_.size();
      starts_.resize(group.firstStart);
      jumps_.resize(group.firstJump);
      ++pos;
    } else {
      if (escapes && c == '\\' && ++pos == p.size()) return false;
      const std::size_t begin = pos;
      decodeAt(p, &pos);
      program_.push_back({Op::kChar, false, begin, pos});
    }
  }
  if (!groups_.empty()) return false;  // A "{" without its "}".
  program_.push_back({Op::kMatch});
  marks_.assign(program_.size(), 0);
  generation_ = 0;
  current_.reserve(program_.size());
  next_.reserve(program_.size());
  // Every instruction is expanded once per state set, pushing its edges.
  stack_.reserve(program_.size() + targets_.size() + 1);
  return true;
}

// Reads one member character of a class at `*pos`; false at the end of the
// pattern, also after an escaping backslash.
bool ComponentMatcher::classMember(std::size_t* pos, bool escapes, char32_t* c) const {
  const std::string_view p = pattern_;
  if (*pos == p.size()) return false;
  if (escapes && p[*pos] == '\\' && ++*pos == p.size()) return false;
  *c = decodeAt(p, pos);
  return true;
}

// Compiles the class that opens at `pattern_[pos]`; returns the index after
// its "]", or kNone when it is malformed.
std::size_t ComponentMatcher::compileClass(std::size_t pos, bool escapes) {
  const std::string_view p = pattern_;
  Inst inst{Op::kClass};
  inst.a = ranges_.size();
  ++pos;
  if (pos < p.size() && p[pos] == '^') {
    inst.negated = true;
    ++pos;
  }
  for (;;) {
    if (pos == p.size()) return kNone;
    if (p[pos] == ']') {
      if (ranges_.size() == inst.a) return kNone;  // An empty class.
      ++pos;
      break;
    }
    if (p[pos] == '-') return kNone;  // No member begins with "-".
    char32_t low;
    if (!classMember(&pos, escapes, &low)) return kNone;
    char32_t high = low;
    if (pos < p.size() && p[pos] == '-') {
      ++pos;
      if (pos == p.size() || p[pos] == ']' || p[pos] == '-') return kNone;
      if (!classMember(&pos, escapes, &high)) return kNone;
    }
    ranges_.emplace_back(low, high);
  }
  inst.b = ranges_.size();
  program_.push_back(inst);
  return pos;
}

void ComponentMatcher::nextGeneration() {
  if (++generation_ == 0) {
    std::fill(marks_.begin(), marks_.end(), 0);
    generation_ = 1;
  }
}

// Adds `pc` and every instruction reachable from it without consuming a
// character to `list`, skipping those already added in this generation.
void ComponentMatcher::addState(std::vector<std::size_t>& list, std::size_t pc) {
  stack_.clear();
  stack_.push_back(pc);
  while (!stack_.empty()) {
    pc = stack_.back();
    stack_.pop_back();
    if (marks_[pc] == generation_) continue;
    marks_[pc] = generation_;
    const Inst& inst = program_[pc];
    switch (inst.op) {
      case Op::kJump:
        stack_.push_back(inst.a);
        break;
      case Op::kSplit:
        for (std::size_t t = inst.b; t-- > inst.a;) stack_.push_back(targets_[t]);
        break;
      case Op::kStar:
        list.push_back(pc);
        stack_.push_back(pc + 1);
        break;
      default:
        list.push_back(pc);
    }
  }
}

bool ComponentMatcher::consumes(const Inst& inst, std::string_view unit, char32_t c) const {
  switch (inst.op) {
    case Op::kChar:
      return unit == std::string_view(pattern_).substr(inst.a, inst.b - inst.a);
    case Op::kAny:
      return true;
    case Op::kClass:
      for (std::size_t r = inst.a; r < inst.b; ++r) {
        if (ranges_[r].first <= c && c <= ranges_[r].second) return !inst.negated;
      }
      return inst.negated;
    default:
      return false;
  }
}

bool ComponentMatcher::matches(std::string_view name) {
  if (literal_) return name == pattern_;
  nextGeneration();
  current_.clear();
  addState(current_, 0);
  std::size_t pos = 0;
  while (pos < name.size()) {
    if (current_.empty()) return false;
    const std::size_t begin = pos;
    const char32_t c = decodeAt(name, &pos);
    const std::string_view unit = name.substr(begin, pos - begin);
    nextGeneration();
    next_.clear();
    for (const std::size_t pc : current_) {
      const Inst& inst = program_[pc];
      if (inst.op == Op::kStar) {
        addState(next_, pc);
      } else if (consumes(inst, unit, c)) {
        addState(next_, pc + 1);
      }
    }
    current_.swap(next_);
  }
  // kMatch is the last instruction; it is in the current set when this
  // generation marked it.
  return marks_.back() == generation_;
}

// The index past the class that opens at `text[pos]`, or pos + 1 when this
// "[" opens none: a class ends at the next unescaped "]" and never spans a
// "/". Only used to keep braces and commas inside classes out of groups.
std::size_t skipClass(std::string_view text, std::size_t pos, bool escapes) {
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kSlash) break;
    if (escapes && c == '\\') {
      ++i;
    } else if (c == ']') {
      return i + 1;
    }
  }
  return pos + 1;
}

// A brace group: the positions of its "{", its "}" and the commas of its
// own level.
struct Group {
  std::size_t open = 0;
  std::size_t close = 0;
  std::vector<std::size_t> commas;
};

// Finds the first group of `text` that holds a "/" at any depth. Stops at a
// "{" without a matching "}": the component holding it is malformed, and no
// comparison gets past that component.
bool findSpanningGroup(std::string_view text, bool escapes, Group* group) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (escapes && c == '\\') {
      i += 2;
      continue;
    }
    if (c == '[') {
      i = skipClass(text, i, escapes);
      continue;
    }
    if (c != '{') {
      ++i;
      continue;
    }
    group->open = i;
    group->commas.clear();
    bool slash = false;
    std::size_t depth = 0;
    std::size_t j = i;
    while (j < text.size()) {
      const char d = text[j];
      if (escapes && d == '\\') {
        j += 2;
        continue;
      }
      if (d == '[') {
        j = skipClass(text, j, escapes);
        continue;
      }
      if (d == kSlash) {
        slash = true;
      } else if (d == '{') {
        ++depth;
      } else if (d == '}') {
        if (--depth == 0) break;
      } else if (d == ',' && depth == 1) {
        group->commas.push_back(j);
      }
      ++j;
    }
    if (j >= text.size()) return false;
    if (slash) {
      group->close = j;
      return true;
    }
    i = j + 1;
  }
  return false;
}

// Replaces each group that spans components by each of its alternatives in
// turn, leftmost group first, until none is left; identical results are
// kept once. Groups within one component are left to the matcher.
Status expandSpanningGroups(std::string text, bool escapes, std::vector<std::string>* patterns) {
  std::vector<std::string> current;
  current.push_back(std::move(text));
  std::vector<std::string> next;
  std::unordered_set<std::string> seen;
  Group group;
  for (bool expanded = true; expanded;) {
    expanded = false;
    next.clear();
    seen.clear();
    std::size_t bytes = 0;
    auto add = [&](std::string pattern) {
      if (!seen.insert(pattern).second) return;
      bytes += pattern.size();
      next.push_back(std::move(pattern));
    };
    for (std::string& pattern : current) {
      if (!findSpanningGroup(pattern, escapes, &group)) {
        add(std::move(pattern));
        continue;
      }
      expanded = true;
      group.commas.push_back(group.close);
      std::size_t from = group.open + 1;
      for (const std::size_t end : group.commas) {
        std::string alternative = pattern.substr(0, group.open);
        alternative.append(pattern, from, end - from);
        alternative.append(pattern, group.close + 1);
        add(std::move(alternative));
        from = end + 1;
      }
      if (next.size() > kMaxAlternatives || bytes > kMaxAlternativeBytes) {
        return Status::failure("too many alternatives in pattern");
      }
    }
    current.swap(next);
  }
  *patterns = std::move(current);
  return Status();
}

// The position of the "/" that ends the literal base of `pattern`: the last
// one before the first special character, or kNone.
std::size_t literalBaseEnd(std::string_view pattern, bool escapes) {
  std::size_t stop = 0;
  while (stop < pattern.size()) {
    const char c = pattern[stop];
    if (c == '*' || c == '?' || c == '[' || c == '{' || (escapes && c == '\\')) break;
    ++stop;
  }
  return stop == 0 ? kNone : pattern.rfind(kSlash, stop - 1);
}

// `base` cleaned lexically as a path relative to the working directory
// ("." and empty components dropped, ".." folded into its parent where
// there is one) and joined with the separator; empty for the directory
// itself.
std::string cleanBase(std::string_view base) {
  std::vector<std::string_view> parts;
  while (!base.empty()) {
    const std::size_t slash = base.find(kSlash);
    const std::string_view part = base.substr(0, slash);
    base = slash == kNone ? std::string_view() : base.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string cleaned;
  for (const std::string_view part : parts) {
    if (!cleaned.empty()) cleaned.push_back(kSeparator);
    cleaned.append(part);
  }
  return cleaned;
}

struct Component {
  bool doubleStar = false;
  bool malformed = false;
  ComponentMatcher matcher;
};

// Matches one pattern without spanning groups below a directory, appending
// the matches. path_ is the directory being worked on, as the match would
// spell it; ancestors_ holds the identity of every directory from the base
// down to it.
class Expander {
 public:
  // Compiles `pattern`, the part of a pattern below its base; returns
  // whether every component is well formed.
  bool compile(std::string_view pattern) {
    parts_.clear();
    // Components end at every "/" that is not escaped.
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < pattern.size()) {
      if (kGlobEscapes && pattern[i] == '\\') {
        i += 2;
        continue;
      }
      if (pattern[i] == kSlash) {
        parts_.push_back(pattern.substr(start, i - start));
        start = i + 1;
      }
      ++i;
    }
    parts_.push_back(pattern.substr(start));
    components_.resize(parts_.size());
    std::size_t count = 0;
    std::size_t doubleStars = 0;
    bool wellFormed = true;
    for (const std::string_view part : parts_) {
      // "**/**" matches what "**" matches: keep one.
      if (part == "**" && count > 0 && components_[count - 1].doubleStar) continue;
      Component& component = components_[count++];
      component.doubleStar = part == "**";
      component.malformed = !component.doubleStar && !component.matcher.compile(part, kGlobEscapes);
      if (component.doubleStar) ++doubleStars;
      wellFormed = wellFormed && !component.malformed;
    }
    count_ = count;
    // With one "**" every directory is reached at most once per component;
    // with more, the same directory and component can be reached in many
    // ways, all giving the same matches.
    dedupe_ = doubleStars > 1;
    return wellFormed;
  }

  // Matches the compiled pattern below `base`, appending the matches.
  Status expand(const std::string& base, std::vector<std::string>* matches) {
    matches_ = matches;
    onMatch_ = nullptr;
    return expandFrom(base, {}, 0, false);
  }

  // Matches components i.. inside `path`, a directory reached from the
  // base through `ancestors`, handing each match to `onMatch`, whose
  // failure ends the matching; `guard` as for enter().
  Status expandFrom(const std::string& path, const std::vector<FileIdentity>& ancestors,
                    std::size_t i, bool guard, const WalkGlobs::MatchHandler& onMatch) {
    matches_ = nullptr;
    onMatch_ = &onMatch;
    return expandFrom(path, ancestors, i, guard);
  }

  std::size_t count() const { return count_; }
  bool doubleStar(std::size_t i) const { return components_[i].doubleStar; }
  // Whether `name` matches component i, which is well formed and not "**".
  bool matches(std::size_t i, std::string_view name) {
    return components_[i].matcher.matches(name);
  }

 private:
  using Identity = FileIdentity;

  Status expandFrom(const std::string& path, const std::vector<FileIdentity>& ancestors,
                    std::size_t i, bool guard) {
    path_ = path;
    ancestors_ = ancestors;
    visited_.clear();
    return enter(i, guard);
  }

  // path_ is a match.
  Status addMatch() {
    if (onMatch_ != nullptr) return (*onMatch_)(path_);
    matches_->push_back(path_);
    return Status();
  }

  const std::string& hostPath() const {
    static const std::string kWorkingDir(kRootPath);
    return path_.empty() ? kWorkingDir : path_;
  }

  // Appends `name` to path_; returns the length to restore.
  std::size_t push(std::string_view name) {
    const std::size_t length = path_.size();
    if (length != 0) path_.push_back(kSeparator);
    path_.append(name);
    return length;
  }

  bool isAncestor(const FileStatus& status) const {
    const Identity id(status.device, status.inode);
    return std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end();
  }

  // Matches components i.. inside path_, a directory. With `guard`, a
  // directory already on the way down from the base is not entered again.
  // A directory that can't be listed contributes nothing.
  Status enter(std::size_t i, bool guard) {
    if (dedupe_ && components_[i].doubleStar) {
      std::string key = path_;
      key.push_back('\0');
      key.append(std::to_string(i));
      if (!visited_.insert(std::move(key)).second) return Status();
    }
    std::vector<DirEntry> entries;
    FileStatus dir;
    if (!listDir(hostPath(), &entries, &dir).ok()) return Status();
    if (guard && isAncestor(dir)) return Status();
    ancestors_.emplace_back(dir.device, dir.inode);
    Status s = components_[i].doubleStar ? descend(i, entries) : matchNames(i, entries);
    ancestors_.pop_back();
    return s;
  }

  // Whether the entry just pushed onto path_ can be entered as a directory,
  // links followed: `*exists` tells whether its status could be read at all.
  // The listing's kind spares the status read for all but links and
  // entries of unknown kind.
  bool isDirectory(const DirEntry& entry, bool* exists) const {
    *exists = true;
    if (entry.kind == EntryKind::kDirectory) return true;
    if (entry.kind == EntryKind::kOther) return false;
    Result<FileStatus> status = statPath(hostPath());
    *exists = status.ok();
    return status.ok() && status.value().isDir;
  }

  // Compares the entries of path_ with component i, which is not "**".
  Status matchNames(std::size_t i, const std::vector<DirEntry>& entries) {
    if (entries.empty()) return Status();
    Component& component = components_[i];
    if (component.malformed) return syntaxError();
    const bool last = i + 1 == count_;
    bool exists = false;
    for (const DirEntry& entry : entries) {
      if (!component.matcher.matches(entry.name)) continue;
      const std::size_t length = push(entry.name);
      if (last) {
        if (Status s = addMatch(); !s.ok()) return s;
      } else if (isDirectory(entry, &exists)) {
        if (Status s = enter(i + 1, false); !s.ok()) return s;
      }
      path_.resize(length);
    }
    return Status();
  }

  // Component i is "**": the rest is matched in path_ itself, then in each
  // directory below it. Entries whose status can't be read are passed over.
  Status descend(std::size_t i, const std::vector<DirEntry>& entries) {
    const bool last = i + 1 == count_;
    if (!last) {
      if (Status s = matchNames(i + 1, entries); !s.ok()) return s;
    }
    bool exists = false;
    for (const DirEntry& entry : entries) {
      const std::size_t length = push(entry.name);
      const bool isDir = isDirectory(entry, &exists);
      if (exists && last) {
        if (Status s = addMatch(); !s.ok()) return s;
      }
      if (isDir) {
        if (Status s = enter(i, true); !s.ok()) return s;
      }
      path_.resize(length);
    }
    return Status();
  }

  std::string path_;
  std::vector<std::string>* matches_ = nullptr;
  const WalkGlobs::MatchHandler* onMatch_ = nullptr;
  std::vector<std::string_view> parts_;
  std::vector<Component> components_;  // The first count_ are in use.
  std::size_t count_ = 0;
  bool dedupe_ = false;
  std::unordered_set<std::string> visited_;
  std::vector<Identity> ancestors_;
};

// A pattern key cut at the end of its literal base: the base, cleaned, and
// the rest, whose alternatives spanning components are not expanded yet.
struct SplitPattern {
  std::string base;
  std::string rest;
};

SplitPattern splitPattern(std::string_view pattern) {
  std::string text(pattern);
  if constexpr (!kGlobEscapes) std::replace(text.begin(), text.end(), '\\', kSlash);
  const std::size_t baseEnd = literalBaseEnd(text, kGlobEscapes);
  if (baseEnd == kNone) return SplitPattern{std::string(), std::move(text)};
  return SplitPattern{cleanBase(std::string_view(text).substr(0, baseEnd)),
                      text.substr(baseEnd + 1)};
}

// Whether the base `base` is a directory, links followed: otherwise the
// pattern has no matches.
bool baseIsDirectory(const std::string& base) {
  Result<FileStatus> status = statPath(base.empty() ? std::string(kRootPath) : base);
  return status.ok() && status.value().isDir;
}

}  // namespace

Result<bool> matchComponent(std::string_view pattern, std::string_view name, bool escapes) {
  thread_local ComponentMatcher matcher;
  if (!matcher.compile(pattern, escapes)) return syntaxError();
  return matcher.matches(name);
}

Result<std::vector<std::string>> expandGlob(std::string_view pattern) {
  SplitPattern split = splitPattern(pattern);
  std::vector<std::string> matches;
  if (!baseIsDirectory(split.base)) return matches;

  std::vector<std::string> patterns;
  if (Status s = expandSpanningGroups(std::move(split.rest), kGlobEscapes, &patterns); !s.ok()) {
    return s;
  }
  Expander expander;
  for (const std::string& rest : patterns) {
    expander.compile(rest);
    if (Status s = expander.expand(split.base, &matches); !s.ok()) return s;
  }
  return matches;
}

struct WalkGlobs::Glob {
  std::vector<std::string> baseNames;
  int rank = 0;
  bool reached = false;  // The walk entered the base.
  Expander expander;
};

WalkGlobs::WalkGlobs() = default;
WalkGlobs::~WalkGlobs() = default;

WalkGlobs::Plan WalkGlobs::add(std::string_view pattern, int rank, std::string* base) {
  SplitPattern split = splitPattern(pattern);
  *base = split.base;
  std::vector<std::string> names;
  for (std::size_t start = 0; start < base->size();) {
    std::size_t end = base->find(kSeparator, start);
    if (end == std::string::npos) end = base->size();
    names.push_back(base->substr(start, end - start));
    start = end + 1;
  }
  // A base outside the working directory is never walked.
  if (!names.empty() && names.front() == "..") return Plan::kBeforeWalk;
  if (!baseIsDirectory(*base)) return Plan::kNoMatches;
  // The walk reaches the base only through directories, never links.
  std::string prefix;
  for (const std::string& name : names) {
    if (!prefix.empty()) prefix.push_back(kSeparator);
    prefix.append(name);
    Result<FileStatus> status = linkStatus(prefix);
    if (!status.ok() || !status.value().isDir) return Plan::kBeforeWalk;
  }

  std::vector<std::string> patterns;
  if (!expandSpanningGroups(std::move(split.rest), kGlobEscapes, &patterns).ok()) {
    return Plan::kBeforeWalk;
  }
  std::vector<std::unique_ptr<Glob>> globs;
  for (const std::string& rest : patterns) {
    auto glob = std::make_unique<Glob>();
    glob->baseNames = names;
    glob->rank = rank;
    glob->reached = names.empty();
    if (!glob->expander.compile(rest)) return Plan::kBeforeWalk;
    globs.push_back(std::move(glob));
  }
  for (auto& glob : globs) globs_.push_back(std::move(glob));
  return Plan::kDuringWalk;
}

void WalkGlobs::start(States* states) {
  states->clear();
  for (std::size_t g = 0; g < globs_.size(); ++g) {
    states->push_back(State{static_cast<std::uint32_t>(g), 0, false});
  }
}

namespace {

// Adds `state` to `states` unless its pattern and position are there: then
// it enters without the guard if either does.
void addState(WalkGlobs::States* states, const WalkGlobs::State& state) {
  for (WalkGlobs::State& known : *states) {
    if (known.glob == state.glob && known.position == state.position) {
      known.guard = known.guard && state.guard;
      return;
    }
  }
  states->push_back(state);
}

}  // namespace

void WalkGlobs::step(const States& parent, std::string_view name, Kind kind, Outcome* out,
                     States* child) {
  // Mirrors Expander::matchNames and Expander::descend for one entry.
  const bool mayEnter = kind != Kind::kOther;
  for (const State& state : parent) {
    Glob& glob = *globs_[state.glob];
    const std::size_t baseLength = glob.baseNames.size();
    if (state.position < baseLength) {
      if (kind == Kind::kDirectory && name == glob.baseNames[state.position]) {
        addState(child, State{state.glob, state.position + 1, false});
        if (state.position + 1 == baseLength) glob.reached = true;
      }
      continue;
    }
    auto matched = [&](bool strict) {
      out->rank = std::max(out->rank, glob.rank);
      out->strict = out->strict || strict;
    };
    Expander& expander = glob.expander;
    std::size_t i = state.position - baseLength;
    if (expander.doubleStar(i)) {
      if (mayEnter) addState(child, State{state.glob, state.position, true});
      if (i + 1 == expander.count()) {
        matched(false);
        continue;
      }
      ++i;
    }
    if (!expander.matches(i, name)) continue;
    if (i + 1 == expander.count()) {
      matched(true);
    } else if (mayEnter) {
      addState(child, State{state.glob, static_cast<std::uint32_t>(baseLength + i + 1), false});
    }
  }
}

Status WalkGlobs::expandBelow(const std::string& path, const State& state,
                              const std::vector<FileIdentity>& ancestors,
                              const MatchHandler& onMatch) {
  Glob& glob = *globs_[state.glob];
  const std::size_t baseLength = glob.baseNames.size();
  if (state.position < baseLength) return Status::failure("the base of the pattern is not reached");
  return glob.expander.expandFrom(path, ancestors, state.position - baseLength, state.guard,
                                  onMatch);
}

std::size_t WalkGlobs::baseDepth(const State& state) const {
  return globs_[state.glob]->baseNames.size();
}

bool WalkGlobs::basesReached() const {
  return std::all_of(globs_.begin(), globs_.end(), [](const auto& glob) { return glob->reached; });
}

}  // namespace quorvel
