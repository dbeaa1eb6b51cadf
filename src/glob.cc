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
  bool matches(std::string_view name) { return literal_ ? name == pattern_ : runs(name); }
  // The one name that the pattern matches, or an empty view when it has
  // special characters.
  std::string_view literalName() const {
    return literal_ ? std::string_view(pattern_) : std::string_view();
  }

 private:
  // matches() for a pattern with special characters.
  bool runs(std::string_view name);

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

bool ComponentMatcher::runs(std::string_view name) {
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
      const auto tooMany = [&] {
        return next.size() > kMaxAlternatives || bytes > kMaxAlternativeBytes;
      };
      for (const std::size_t end : group.commas) {
        // Checked before each copy, so that at most one goes past a bound.
        if (tooMany()) return Status::failure("too many alternatives in pattern");
        std::string alternative = pattern.substr(0, group.open);
        alternative.append(pattern, from, end - from);
        alternative.append(pattern, group.close + 1);
        add(std::move(alternative));
        from = end + 1;
      }
      if (tooMany()) return Status::failure("too many alternatives in pattern");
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
  bool last = false;
  ComponentMatcher matcher;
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

// The host's name of the directory `path`, relative to the working
// directory: "." for the working directory itself.
std::string hostPath(const std::string& path) {
  return path.empty() ? std::string(kRootPath) : path;
}

// The names of the base `base`, as cleanBase joined them.
std::vector<std::string> baseNamesOf(const std::string& base) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start < base.size();) {
    std::size_t end = base.find(kSeparator, start);
    if (end == std::string::npos) end = base.size();
    names.push_back(base.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Whether the base `base` is a directory, links followed: otherwise the
// pattern has no matches.
bool baseIsDirectory(Env& env, const std::string& base) {
  Result<FileStatus> status = env.statPath(hostPath(base), true);
  return status.ok() && status.value().isDir();
}

}  // namespace

// One pattern without spanning groups: its base, as names, and its
// components below the base.
struct GlobSet::Glob {
  std::vector<std::string> baseNames;
  std::uint32_t baseLength = 0;  // baseNames.size()
  std::vector<Component> components;
  int rank = 0;
  // More than one "**": the same directory and component can then be
  // reached in many ways, all giving the same matches.
  bool dedupe = false;
  bool wellFormed = true;
  bool reached = false;  // The walk entered the base.

  Glob(const std::string& base, std::string_view rest, int globRank)
      : baseNames(baseNamesOf(base)),
        baseLength(static_cast<std::uint32_t>(baseNames.size())),
        rank(globRank) {
    reached = baseNames.empty();
    // Components end at every "/" that is not escaped.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (kGlobEscapes && rest[i] == '\\') {
        ++i;
      } else if (rest[i] == kSlash) {
        parts.push_back(rest.substr(start, i - start));
        start = i + 1;
      }
    }
    parts.push_back(rest.substr(start));
    std::size_t doubleStars = 0;
    for (const std::string_view part : parts) {
      // "**/**" matches what "**" matches: keep one.
      if (part == "**" && !components.empty() && components.back().doubleStar) continue;
      Component& component = components.emplace_back();
      component.doubleStar = part == "**";
      component.malformed = !component.doubleStar && !component.matcher.compile(part, kGlobEscapes);
      if (component.doubleStar) ++doubleStars;
      wellFormed = wellFormed && !component.malformed;
    }
    components.back().last = true;
    dedupe = doubleStars > 1;
  }
};

// Where the expansion stands: the directory being worked on, as a match
// would spell it, and the identity of every directory from the base down
// to it. Matches go to `matches` or to `onMatch`.
struct GlobSet::Expansion {
  explicit Expansion(Env& host) : env(host) {}

  Env& env;
  std::vector<std::string>* matches = nullptr;
  const MatchHandler* onMatch = nullptr;
  std::string path;
  std::vector<FileId> ancestors;
  std::unordered_set<std::string> visited;
  // Below a link that was followed, each directory is entered at most once
  // for each place in the pattern: links can make a web of 2^n paths to
  // the same few directories, and every path through it leads to the same
  // entries.
  bool belowLink = false;
  struct Place {
    FileId id;
    std::uint32_t position;
    bool operator==(const Place&) const = default;
  };
  struct PlaceHash {
    std::size_t operator()(const Place& place) const {
      return std::hash<std::uint64_t>()(place.id.inode * 31 + place.id.device) ^ place.position;
    }
  };
  std::unordered_set<Place, PlaceHash> entered;

  void reset(const std::string& from, const std::vector<FileId>& above, bool throughLink) {
    path = from;
    ancestors = above;
    visited.clear();
    belowLink = throughLink;
    entered.clear();
  }

  Status addMatch() {
    if (onMatch != nullptr) return (*onMatch)(path);
    matches->push_back(path);
    return Status();
  }

  // Appends `name` to path; returns the length to restore.
  std::size_t push(std::string_view name) {
    const std::size_t length = path.size();
    if (length != 0) path.push_back(kSeparator);
    path.append(name);
    return length;
  }

  // Whether the entry just pushed onto path, listed as `kind`, can be
  // entered as a directory, links followed: `*exists` tells whether its
  // status could be read at all, `*link` whether it is a link. The
  // listing's kind spares the status read for all but links and entries
  // of unknown kind.
  bool isDirectory(EntryKind kind, bool* exists, bool* link) {
    *exists = true;
    *link = kind == EntryKind::kLink;
    if (kind == EntryKind::kDirectory) return true;
    if (kind == EntryKind::kOther) return false;
    if (kind == EntryKind::kUnknown) {
      Result<FileStatus> own = env.statPath(path, false);
      *exists = own.ok();
      if (!own.ok()) return false;
      if (own.value().kind != EntryKind::kLink) return own.value().isDir();
      *link = true;
    }
    Result<FileStatus> status = env.statPath(path, true);
    *exists = status.ok();
    return status.ok() && status.value().isDir();
  }
};

GlobSet::GlobSet() = default;
GlobSet::~GlobSet() = default;

// The machine's two steps, inline: the walk takes them for every entry.
inline std::size_t GlobSet::closure(const Glob& glob, const State& target, State out[2]) {
  std::size_t count = 0;
  if (target.position >= glob.baseLength) {
    const Component& component = glob.components[target.position - glob.baseLength];
    if (component.doubleStar && !component.last) {
      out[count++] = State{target.glob, target.position + 1, target.guard};
    }
  }
  out[count++] = target;
  return count;
}

inline GlobSet::Step GlobSet::advance(Glob& glob, const State& state, std::string_view name,
                                      EntryKind kind) {
  Step step;
  if (state.position < glob.baseLength) {
    // The walk reaches the base through directories only, never links.
    if (kind == EntryKind::kDirectory && name == glob.baseNames[state.position]) {
      step.enters = true;
      step.next = State{state.glob, state.position + 1, false};
    }
    return step;
  }
  Component& component = glob.components[state.position - glob.baseLength];
  const bool mayEnter = kind != EntryKind::kOther;
  if (component.doubleStar) {
    // Every entry below the directory where the "**" stands, but not that
    // directory itself; a link that can't be followed is passed over.
    step.matches = component.last;
    step.enters = mayEnter;
    step.next = State{state.glob, state.position, true};
    return step;
  }
  if (component.malformed) {
    step.malformed = true;
    return step;
  }
  if (!component.matcher.matches(name)) return step;
  if (component.last) {
    step.matches = true;
    step.strict = true;
  } else if (mayEnter) {
    step.enters = true;
    step.next = State{state.glob, state.position + 1, false};
  }
  return step;
}

void GlobSet::statesOf(const State& target, std::vector<State>* out) const {
  State closed[2];
  const std::size_t count = closure(*globs_[target.glob], target, closed);
  out->insert(out->end(), closed, closed + count);
}

GlobSet::Step GlobSet::advance(const State& state, std::string_view name, EntryKind kind) {
  return advance(*globs_[state.glob], state, name, kind);
}

// Matches a directory reached in `target` as the expansion does: lists
// it, then takes the states of statesOf(target) one after the other, each over
// every entry, depth first. A directory that can't be listed contributes
// nothing; with the guard, neither does one already on the way down.
Status GlobSet::enter(Expansion& x, const State& target) {
  Glob& glob = *globs_[target.glob];
  const std::size_t i = target.position - glob.baseLength;
  if (glob.dedupe && glob.components[i].doubleStar) {
    std::string key = x.path;
    key.push_back('\0');
    key.append(std::to_string(i));
    if (!x.visited.insert(std::move(key)).second) return Status();
  }
  NameList names;
  FileId id;
  const auto wanted = [&x, &target](const FileId& dir) {
    if (target.guard && std::find(x.ancestors.begin(), x.ancestors.end(), dir) != x.ancestors.end()) {
      return false;
    }
    return !x.belowLink || x.entered.insert(Expansion::Place{dir, target.position}).second;
  };
  if (!listDir(x.env, hostPath(x.path), &names, &id, wanted)) return Status();
  x.ancestors.push_back(id);
  State closed[2];
  const std::size_t count = closure(glob, target, closed);
  Status s;
  for (std::size_t c = 0; c < count && s.ok(); ++c) {
    for (const NameList::Entry& entry : names.entries) {
      const std::string_view name = names.name(entry);
      const Step step = advance(glob, closed[c], name, entry.kind);
      if (step.malformed) {
        s = syntaxError();
        break;
      }
      if (!step.matches && !step.enters) continue;
      const std::size_t length = x.push(name);
      bool exists = true;
      bool isDir = false;
      bool link = false;
      if (step.enters || !step.strict) isDir = x.isDirectory(entry.kind, &exists, &link);
      if (step.matches && (step.strict || exists)) s = x.addMatch();
      if (s.ok() && step.enters && isDir) {
        const bool wasBelowLink = x.belowLink;
        x.belowLink = wasBelowLink || link;
        s = enter(x, step.next);
        x.belowLink = wasBelowLink;
      }
      x.path.resize(length);
      if (!s.ok()) break;
    }
  }
  x.ancestors.pop_back();
  return s;
}

Result<bool> matchComponent(std::string_view pattern, std::string_view name, bool escapes) {
  thread_local ComponentMatcher matcher;
  if (!matcher.compile(pattern, escapes)) return syntaxError();
  return matcher.matches(name);
}

Result<std::vector<std::string>> expandGlob(std::string_view pattern, Env& env) {
  SplitPattern split = splitPattern(pattern);
  std::vector<std::string> matches;
  if (!baseIsDirectory(env, split.base)) return matches;

  std::vector<std::string> patterns;
  if (Status s = expandSpanningGroups(std::move(split.rest), kGlobEscapes, &patterns); !s.ok()) {
    return s;
  }
  GlobSet set;
  GlobSet::Expansion x(env);
  x.matches = &matches;
  for (const std::string& rest : patterns) {
    set.globs_.clear();
    set.globs_.push_back(std::make_unique<GlobSet::Glob>(split.base, rest, 0));
    x.reset(split.base, {}, false);
    if (Status s = set.enter(x, GlobSet::State{0, set.globs_[0]->baseLength, false}); !s.ok()) {
      return s;
    }
  }
  return matches;
}

GlobFallback GlobSet::add(std::string_view pattern, int rank, std::string* base, bool* added,
                          Env& env) {
  *added = false;
  SplitPattern split = splitPattern(pattern);
  *base = split.base;
  const std::vector<std::string> names = baseNamesOf(*base);
  if (!names.empty() && names.front() == "..") return GlobFallback::kBaseOutside;
  if (!baseIsDirectory(env, *base)) return GlobFallback::kNone;
  std::string prefix;
  for (const std::string& name : names) {
    if (!prefix.empty()) prefix.push_back(kSeparator);
    prefix.append(name);
    Result<FileStatus> status = env.statPath(prefix, false);
    if (!status.ok() || !status.value().isDir()) return GlobFallback::kBaseThroughLink;
  }

  std::vector<std::string> patterns;
  if (!expandSpanningGroups(std::move(split.rest), kGlobEscapes, &patterns).ok()) {
    return GlobFallback::kTooManyAlternatives;
  }
  std::vector<std::unique_ptr<Glob>> globs;
  for (const std::string& rest : patterns) {
    globs.push_back(std::make_unique<Glob>(*base, rest, rank));
    if (!globs.back()->wellFormed) return GlobFallback::kMalformed;
  }
  for (auto& glob : globs) globs_.push_back(std::move(glob));
  *added = true;
  return GlobFallback::kNone;
}

void GlobSet::start(States* states) const {
  states->clear();
  for (std::size_t g = 0; g < globs_.size(); ++g) {
    states->own.push_back(State{static_cast<std::uint32_t>(g), 0, false});
  }
}

namespace {

// Below this many states a directory's states are compared one by one; so
// are the first entries of a directory, which may have no more.
constexpr std::size_t kIndexFrom = 16;
constexpr std::size_t kIndexAfterEntries = 8;

std::uint64_t placeKey(const GlobSet::State& state) {
  return (std::uint64_t{state.glob} << 32) | state.position;
}

}  // namespace

// The "**" states that a directory's subdirectories inherit from it, and,
// through `up`, from the directories above. Each pattern and position is
// in one node of a chain at most, so a chain is no longer than the number
// of places where a "**" was reached anew on the way down.
class GlobSet::StarGroup {
 public:
  // Makes the group of the "**" states `stars` below the group `above`,
  // reusing the buffers of this one.
  void build(const StarGroup* above, const GlobSet& set) {
    up = above;
    next.clear();
    byName.named.clear();
    byName.scan.clear();
    keys.clear();
    lastRank = up == nullptr ? -1 : up->lastRank;
    for (const State& star : stars) {
      const Glob& glob = *set.globs_[star.glob];
      if (glob.components[star.position - glob.baseLength].last) {
        lastRank = std::max(lastRank, glob.rank);
      } else {
        next.push_back(State{star.glob, star.position + 1, true});
      }
    }
    indexed = stars.size() >= kIndexFrom;
    if (!indexed) return;
    for (const State& star : stars) keys.insert(placeKey(star));
    for (const State& state : next) set.addByName(state, &byName);
  }

  // Whether the chain holds the "**" state with `key`.
  bool holds(std::uint64_t key) const {
    for (const StarGroup* group = this; group != nullptr; group = group->up) {
      if (group->indexed) {
        if (group->keys.count(key) != 0) return true;
        continue;
      }
      for (const State& star : group->stars) {
        if (placeKey(star) == key) return true;
      }
    }
    return false;
  }

  const StarGroup* up = nullptr;
  std::vector<State> stars;  // Its own "**" states, all guarded.
  // For each of them that is not last, the component after it, which every
  // entry is compared with; with many, those that wait for one name by
  // that name, and the others.
  std::vector<State> next;
  bool indexed = false;
  ByName byName;
  std::unordered_set<std::uint64_t> keys;  // Of `stars`, when indexed.
  // The highest rank of a last "**" of the chain: it matches every entry.
  int lastRank = -1;
};

// Adds `state` to `child` unless its pattern and position are there: then
// it enters without the guard if either does.
void GlobSet::addChild(std::vector<State>* child, const State& state) {
  if (child->size() < kIndexFrom) {
    for (State& known : *child) {
      if (known.glob == state.glob && known.position == state.position) {
        known.guard = known.guard && state.guard;
        return;
      }
    }
    child->push_back(state);
    return;
  }
  if (indexedChild_ != child) {
    childPlaces_.clear();
    for (std::size_t i = 0; i < child->size(); ++i) childPlaces_[placeKey((*child)[i])] = i;
    indexedChild_ = child;
  }
  auto [it, added] = childPlaces_.try_emplace(placeKey(state), child->size());
  if (added) {
    child->push_back(state);
  } else {
    State& known = (*child)[it->second];
    known.guard = known.guard && state.guard;
  }
}

bool GlobSet::isDoubleStar(const State& state) const {
  const Glob& glob = *globs_[state.glob];
  return state.position >= glob.baseLength &&
         glob.components[state.position - glob.baseLength].doubleStar;
}

std::string_view GlobSet::nameOf(const State& state) const {
  const Glob& glob = *globs_[state.glob];
  if (state.position < glob.baseLength) return glob.baseNames[state.position];
  const Component& component = glob.components[state.position - glob.baseLength];
  if (component.doubleStar || component.malformed) return std::string_view();
  return component.matcher.literalName();
}

void GlobSet::addByName(const State& state, ByName* index) const {
  const std::string_view name = nameOf(state);
  if (name.empty()) {
    index->scan.push_back(state);
  } else {
    index->named.emplace(name, state);
  }
}

// A "**" among the own states needs no place in the index: it goes on into
// the subdirectories through their group, and a last one matches every
// entry.
void GlobSet::buildIndex(const States& parent, StateIndex* index) const {
  index->byName_.named.clear();
  index->byName_.scan.clear();
  index->lastRank_ = -1;
  State closed[2];
  for (const State& target : parent.own) {
    const Glob& glob = *globs_[target.glob];
    const std::size_t count = closure(glob, target, closed);
    for (std::size_t c = 0; c < count; ++c) {
      if (isDoubleStar(closed[c])) {
        if (glob.components[closed[c].position - glob.baseLength].last) {
          index->lastRank_ = std::max(index->lastRank_, glob.rank);
        }
        continue;
      }
      addByName(closed[c], &index->byName_);
    }
  }
  index->built_ = true;
}

const GlobSet::StarGroup* GlobSet::childStars(const States& parent, StateIndex* index) const {
  if (index->starsBuilt_) return index->childStars_;
  index->starsBuilt_ = true;
  index->childStars_ = parent.stars;
  bool fresh = false;
  for (const State& state : parent.own) {
    if (!isDoubleStar(state)) continue;
    if (parent.stars != nullptr && parent.stars->holds(placeKey(state))) continue;
    if (!fresh) {
      if (index->group_ == nullptr) index->group_ = std::make_shared<StarGroup>();
      index->group_->stars.clear();
      fresh = true;
    }
    index->group_->stars.push_back(State{state.glob, state.position, true});
  }
  if (fresh) {
    index->group_->build(parent.stars, *this);
    index->childStars_ = index->group_.get();
  }
  return index->childStars_;
}

inline void GlobSet::take(Glob& glob, const State& state, std::string_view name, EntryKind kind,
                          Outcome* out, States* child) {
  const Step step = advance(glob, state, name, kind);
  if (step.matches) {
    out->rank = std::max(out->rank, glob.rank);
    out->strict = out->strict || step.strict;
  }
  // A "**" goes on in the same state: the subdirectories' group holds it.
  if (!step.enters || step.next.position == state.position) return;
  addChild(&child->own, step.next);
  if (step.next.position == glob.baseLength && state.position < glob.baseLength) {
    glob.reached = true;
  }
}

void GlobSet::takeByName(const ByName& index, std::string_view name, EntryKind kind,
                         Outcome* out, States* child) {
  auto [from, to] = index.named.equal_range(name);
  for (auto it = from; it != to; ++it) {
    take(*globs_[it->second.glob], it->second, name, kind, out, child);
  }
  for (const State& state : index.scan) take(*globs_[state.glob], state, name, kind, out, child);
}

void GlobSet::step(const States& parent, StateIndex* index, std::string_view name, EntryKind kind,
                   Outcome* out, States* child) {
  indexedChild_ = nullptr;
  if (parent.own.size() >= kIndexFrom && (index->built_ || ++index->steps_ > kIndexAfterEntries)) {
    if (!index->built_) buildIndex(parent, index);
    out->rank = std::max(out->rank, index->lastRank_);
    takeByName(index->byName_, name, kind, out, child);
  } else {
    State closed[2];
    for (const State& target : parent.own) {
      Glob& glob = *globs_[target.glob];
      const std::size_t count = closure(glob, target, closed);
      for (std::size_t c = 0; c < count; ++c) take(glob, closed[c], name, kind, out, child);
    }
  }
  if (parent.stars != nullptr) {
    out->rank = std::max(out->rank, parent.stars->lastRank);
    for (const StarGroup* group = parent.stars; group != nullptr; group = group->up) {
      if (group->indexed) {
        takeByName(group->byName, name, kind, out, child);
        continue;
      }
      for (const State& state : group->next) {
        take(*globs_[state.glob], state, name, kind, out, child);
      }
    }
  }
  // Every entry that may be a directory goes on in the "**" states.
  if (kind != EntryKind::kOther) child->stars = childStars(parent, index);
}

void GlobSet::allStates(const States& states, std::vector<State>* out) {
  out->assign(states.own.begin(), states.own.end());
  indexedChild_ = nullptr;
  for (const StarGroup* group = states.stars; group != nullptr; group = group->up) {
    for (const State& star : group->stars) addChild(out, star);
  }
}

Status GlobSet::expandBelow(const std::string& path, bool throughLink, const State& state,
                            const std::vector<FileId>& ancestors, const MatchHandler& onMatch,
                            Env& env) {
  if (state.position < globs_[state.glob]->baseLength) {
    return Status::failure("the base of the pattern is not reached");
  }
  Expansion x(env);
  x.onMatch = &onMatch;
  x.reset(path, ancestors, throughLink);
  return enter(x, state);
}

std::size_t GlobSet::baseDepth(const State& state) const {
  return globs_[state.glob]->baseLength;
}

bool GlobSet::basesReached() const {
  return std::all_of(globs_.begin(), globs_.end(), [](const auto& glob) { return glob->reached; });
}

}  // namespace quorvel
