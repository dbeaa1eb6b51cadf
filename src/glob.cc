// Glob expansion: the literal base is cut off and cleaned; the rest of the
// pattern, alternatives that span components included, is compiled into one
// small automaton (Thompson's construction) over its characters, in which
// "/" ends a component. It is run one path component at a time against
// sorted listings, as a set of states, so stars and alternatives never
// backtrack and their combinations are never spelled out.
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

// Bounds on spelling out the alternatives that span components of the few
// patterns that the automaton does not take (Program::compileRest), whose
// count grows as the product of the groups' sizes.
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

// Where a scan for braces goes on from `text[i]`: past it and the
// character it escapes, or past the class that it opens; `i` itself when
// it is neither.
std::size_t skipEscapeOrClass(std::string_view text, std::size_t i, bool escapes) {
  if (escapes && text[i] == '\\') return i + 2;
  if (text[i] == '[') return skipClass(text, i, escapes);
  return i;
}

// A brace group: the positions of its "{", its "}" and the commas of its
// own level.
struct Group {
  std::size_t open = 0;
  std::size_t close = 0;
  std::vector<std::size_t> commas;
};

// Reads the group that opens at `text[open]` into `*group`; `*slash` tells
// whether it holds a "/" at any depth, so that its alternatives span
// components. False when the "{" has no matching "}".
bool scanGroup(std::string_view text, std::size_t open, bool escapes, Group* group, bool* slash) {
  group->open = open;
  group->commas.clear();
  *slash = false;
  std::size_t depth = 0;
  std::size_t j = open;
  while (j < text.size()) {
    if (const std::size_t next = skipEscapeOrClass(text, j, escapes); next != j) {
      j = next;
      continue;
    }
    const char d = text[j];
    if (d == kSlash) {
      *slash = true;
    } else if (d == '{') {
      ++depth;
    } else if (d == '}') {
      if (--depth == 0) {
        group->close = j;
        return true;
      }
    } else if (d == ',' && depth == 1) {
      group->commas.push_back(j);
    }
    ++j;
  }
  return false;
}

// Finds the first group of `text` that holds a "/" at any depth. Stops at a
// "{" without a matching "}": the component holding it is malformed, and no
// comparison gets past that component.
bool findSpanningGroup(std::string_view text, bool escapes, Group* group) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t next = skipEscapeOrClass(text, i, escapes); next != i) {
      i = next;
      continue;
    }
    if (text[i] != '{') {
      ++i;
      continue;
    }
    bool slash = false;
    if (!scanGroup(text, i, escapes, group, &slash)) return false;
    if (slash) return true;
    i = group->close + 1;
  }
  return false;
}

// Groups that span components are compiled into the automaton up to this
// depth of nesting; deeper ones are spelled out (expandSpanningGroups).
constexpr std::size_t kMaxSpanningDepth = 256;

// A pattern compiled to an automaton over its characters. Compiling reuses
// the buffers of earlier patterns, and matching allocates nothing once the
// thread has run a program of that size.
//
// The rest of a pattern key (compileRest) is one program for all of its
// components: "/" ends a component, so a run over one name from the start
// of a component ends where the name leaves the pattern: at the end of the
// pattern (the name matches) or at a "/" (the pattern goes on inside the
// entry, at the component after it). Alternatives that span components are
// groups of the program like any other; they only differ in that they are
// transparent for telling a "**" component: every state counts the stars
// of the component's text behind it (0, 1, 2, or 3 for anything else), so
// that a component whose text is exactly "**" on some way through the
// groups is told apart from the same stars in a longer text.
class Program {
 public:
  enum class Op : std::uint8_t {
    kChar,
    kAny,
    kClass,
    kStar,
    kSplit,
    kJump,
    kSlash,      // The end of a component; the next one starts after it.
    kMatch,      // The end of the pattern.
    kMalformed,  // A malformed part of a component.
  };
  // What counts as the text of a component that is exactly "**".
  static constexpr std::size_t kTwoStars = 2;
  static constexpr std::size_t kOther = 3;

  // Compiles one component pattern, in which "/" is an ordinary
  // character; false when it is malformed.
  bool compileComponent(std::string_view pattern, bool escapes);
  // Compiles the rest of a pattern key, below its base. A malformed part
  // becomes kMalformed. False when a class or group of an alternative that
  // spans components would run on into the text after the alternative, or
  // when such alternatives nest too deep: only the patterns spelled out
  // tell what that means.
  bool compileRest(std::string_view rest, bool escapes);

  // For compileComponent: whether the whole of `name` matches.
  bool matches(std::string_view name) {
    if (literal_) return name == pattern_;
    run(0, name);
    return matched_;
  }
  // Runs `name` from the instruction `start`, the start of a component.
  // Then matched() tells whether it reached the end of the pattern, and
  // exits() holds the "/" instructions that it reached. Ways on which the
  // component's text is exactly "**" don't count: that is no component to
  // run a name through.
  void run(std::size_t start, std::string_view name);
  bool matched() const { return matched_; }
  // Whether compileRest() met a group that spans components.
  bool spans() const { return spans_; }
  const std::vector<std::size_t>& exits() const;

  // Analysis of the compiled program, for the places of a pattern.
  std::size_t size() const { return program_.size(); }
  Op op(std::size_t pc) const { return program_[pc].op; }
  // The states reached from `start` before any character, as keys
  // pc * 4 + stars.
  const std::vector<std::size_t>& initial(std::size_t start);
  // Whether a malformed part can be reached from `start` within its
  // component.
  bool reachesMalformed(std::size_t start);
  // The one name that the component at `start` matches, and the end of
  // the component, when it holds nothing but ordinary characters.
  bool literalAt(std::size_t start, std::string* name, std::size_t* end) const;

 private:
  struct Inst {
    Op op = Op::kMatch;
    bool negated = false;      // kClass.
    bool transparent = false;  // kSplit, kJump: of a group that spans components.
    // kChar: the character's bytes [a, b) in pattern_; kClass: its members
    // [a, b) in ranges_; kSplit: its targets [a, b) in targets_; kJump: the
    // target in a; kStar: the number of stars in a.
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

  void reset(std::string_view pattern);
  void finish();
  // Compiles pattern_[from, to) as the text of (part of) one component.
  bool compileText(std::size_t from, std::size_t to, bool escapes);
  // compileText(), or on failure kMalformed when the component ends at
  // `to` (`ends`), else false.
  bool compileSegment(std::size_t from, std::size_t to, bool escapes, bool ends);
  bool compileSequence(std::size_t from, std::size_t to, bool escapes, std::size_t depth);
  std::size_t compileClass(std::size_t pos, std::size_t end, bool escapes);
  bool classMember(std::size_t* pos, std::size_t end, bool escapes, char32_t* c) const;
  struct Scratch;
  Scratch& scratch() const;
  void addState(Scratch& s, std::vector<std::size_t>& list, std::size_t pc, std::size_t stars);
  bool consumes(const Inst& inst, std::string_view unit, char32_t c) const;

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
  bool countsStars_ = false;  // compileRest.
  bool spans_ = false;
  bool matched_ = false;
};

// What running a program needs, shared by all programs that run on one
// thread: the state sets of the current and the next character, the work
// stack of addState, per state the generation that last added it, and the
// exits of the last run.
struct Program::Scratch {
  std::vector<std::size_t> current;
  std::vector<std::size_t> next;
  std::vector<std::size_t> stack;
  std::vector<std::uint32_t> marks;
  std::uint32_t generation = 0;
  std::vector<std::size_t> exits;

  void nextGeneration() {
    if (++generation == 0) {
      std::fill(marks.begin(), marks.end(), 0);
      generation = 1;
    }
  }
};

// The thread's scratch, with marks for every state of this program.
Program::Scratch& Program::scratch() const {
  thread_local Scratch scratch;
  if (scratch.marks.size() < program_.size() * 4) scratch.marks.resize(program_.size() * 4, 0);
  return scratch;
}

const std::vector<std::size_t>& Program::exits() const { return scratch().exits; }

const std::vector<std::size_t>& Program::initial(std::size_t start) {
  Scratch& s = scratch();
  s.nextGeneration();
  s.current.clear();
  addState(s, s.current, start, 0);
  return s.current;
}

void Program::reset(std::string_view pattern) {
  pattern_.assign(pattern);
  literal_ = false;
  program_.clear();
  ranges_.clear();
  targets_.clear();
}

void Program::finish() {
  // Every state is expanded once per state set, pushing its edges.
  Scratch& s = scratch();
  s.current.reserve(program_.size() * 4);
  s.next.reserve(program_.size() * 4);
  s.stack.reserve(4 * (program_.size() + targets_.size()) + 1);
  s.exits.reserve(program_.size());
}

bool Program::compileComponent(std::string_view pattern, bool escapes) {
  reset(pattern);
  countsStars_ = false;
  literal_ = pattern.find_first_of(escapes ? "*?[{\\" : "*?[{") == std::string_view::npos;
  if (literal_) return true;
  if (!compileText(0, pattern_.size(), escapes)) return false;
  program_.push_back({Op::kMatch});
  finish();
  return true;
}

bool Program::compileRest(std::string_view rest, bool escapes) {
  reset(rest);
  countsStars_ = true;
  spans_ = false;
  if (!compileSequence(0, pattern_.size(), escapes, 0)) return false;
  program_.push_back({Op::kMatch});
  finish();
  return true;
}

// Compiles pattern_[from, to), which holds no "," or "}" of an enclosing
// group that spans components: its components, and its groups that span
// components, whose alternatives are compiled in turn. Which groups those
// are, and where they end, is read as findSpanningGroup reads it, so that
// the program means what the patterns spelled out by expandSpanningGroups
// mean together.
bool Program::compileSequence(std::size_t from, std::size_t to, bool escapes, std::size_t depth) {
  if (depth > kMaxSpanningDepth) return false;
  const std::string_view p = pattern_;
  std::size_t segment = from;
  std::size_t i = from;
  // After a "{" without its "}", no group is read any more: the component
  // holding it is malformed, and the rest is only split at "/".
  bool plain = false;
  Group group;
  while (i < to) {
    const char c = p[i];
    if (escapes && c == '\\') {
      i += 2;
      continue;
    }
    if (c == kSlash) {
      if (!compileSegment(segment, i, escapes, true)) return false;
      program_.push_back({Op::kSlash});
      segment = ++i;
      continue;
    }
    if (plain || (c != '[' && c != '{')) {
      ++i;
      continue;
    }
    if (c == '[') {
      i = skipClass(p, i, escapes);
      if (i > to) return false;
      continue;
    }
    bool slash = false;
    if (!scanGroup(p, i, escapes, &group, &slash)) {
      plain = true;
      ++i;
      continue;
    }
    if (!slash) {
      i = group.close + 1;
      continue;
    }
    if (!compileSegment(segment, i, escapes, false)) return false;
    spans_ = true;
    const std::size_t split = program_.size();
    program_.push_back({Op::kSplit, false, true});
    std::vector<std::size_t> starts;
    std::vector<std::size_t> jumps;
    group.commas.push_back(group.close);
    const std::vector<std::size_t> ends = group.commas;
    std::size_t start = group.open + 1;
    for (const std::size_t end : ends) {
      starts.push_back(program_.size());
      if (!compileSequence(start, end, escapes, depth + 1)) return false;
      jumps.push_back(program_.size());
      program_.push_back({Op::kJump, false, true});
      start = end + 1;
    }
    for (const std::size_t jump : jumps) program_[jump].a = program_.size();
    program_[split].a = targets_.size();
    targets_.insert(targets_.end(), starts.begin(), starts.end());
    program_[split].b = targets_.size();
    segment = i = ends.back() + 1;
  }
  return compileSegment(segment, to, escapes, to == p.size());
}

bool Program::compileSegment(std::size_t from, std::size_t to, bool escapes, bool ends) {
  const std::size_t instructions = program_.size();
  const std::size_t ranges = ranges_.size();
  const std::size_t targets = targets_.size();
  if (compileText(from, to, escapes)) return true;
  program_.resize(instructions);
  ranges_.resize(ranges);
  targets_.resize(targets);
  if (!ends) return false;
  program_.push_back({Op::kMalformed});
  return true;
}

bool Program::compileText(std::size_t from, std::size_t to, bool escapes) {
  groups_.clear();
  starts_.clear();
  jumps_.clear();
  const std::string_view p = std::string_view(pattern_).substr(0, to);
  std::size_t pos = from;
  while (pos < p.size()) {
    const char c = p[pos];
    if (c == '*') {
      if (!program_.empty() && program_.back().op == Op::kStar && pos > from &&
          p[pos - 1] == '*') {
        ++program_.back().a;
      } else {
        program_.push_back({Op::kStar, false, false, 1});
      }
      ++pos;
      continue;
    }
    if (c == '?') {
      program_.push_back({Op::kAny});
      ++pos;
    } else if (c == '[') {
      pos = compileClass(pos, p.size(), escapes);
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
      program_.push_back({Op::kChar, false, false, begin, pos});
    }
  }
  return groups_.empty();  // Else a "{" without its "}".
}

// Reads one member character of a class at `*pos`; false at `end`, also
// after an escaping backslash.
bool Program::classMember(std::size_t* pos, std::size_t end, bool escapes, char32_t* c) const {
  const std::string_view p = std::string_view(pattern_).substr(0, end);
  if (*pos == p.size()) return false;
  if (escapes && p[*pos] == '\\' && ++*pos == p.size()) return false;
  *c = decodeAt(p, pos);
  return true;
}

// Compiles the class that opens at `pattern_[pos]`; returns the index after
// its "]", or kNone when it is malformed or not closed before `end`.
std::size_t Program::compileClass(std::size_t pos, std::size_t end, bool escapes) {
  const std::string_view p = std::string_view(pattern_).substr(0, end);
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
    if (!classMember(&pos, end, escapes, &low)) return kNone;
    char32_t high = low;
    if (pos < p.size() && p[pos] == '-') {
      ++pos;
      if (pos == p.size() || p[pos] == ']' || p[pos] == '-') return kNone;
      if (!classMember(&pos, end, escapes, &high)) return kNone;
    }
    ranges_.emplace_back(low, high);
  }
  inst.b = ranges_.size();
  program_.push_back(inst);
  return pos;
}

// Adds the state (`pc`, `stars`) and every state reachable from it without
// consuming a character to `list`, skipping those already added in this
// generation. A star adds its stars to the count, anything else that
// consumes, and a group that does not span components, make it kOther.
void Program::addState(Scratch& s, std::vector<std::size_t>& list, std::size_t pc,
                       std::size_t stars) {
  const auto push = [&s](std::size_t at, std::size_t count) { s.stack.push_back(at * 4 + count); };
  s.stack.clear();
  push(pc, stars);
  while (!s.stack.empty()) {
    const std::size_t top = s.stack.back();
    s.stack.pop_back();
    pc = top / 4;
    stars = top % 4;
    const Inst& inst = program_[pc];
    switch (inst.op) {
      case Op::kStar:
        stars = std::min(stars + inst.a, kOther);
        break;
      case Op::kChar:
      case Op::kAny:
      case Op::kClass:
        stars = kOther;
        break;
      default:
        break;
    }
    const std::size_t key = pc * 4 + stars;
    if (s.marks[key] == s.generation) continue;
    s.marks[key] = s.generation;
    switch (inst.op) {
      case Op::kJump:
        push(inst.a, inst.transparent ? stars : kOther);
        break;
      case Op::kSplit:
        for (std::size_t t = inst.b; t-- > inst.a;) {
          push(targets_[t], inst.transparent ? stars : kOther);
        }
        break;
      case Op::kStar:
        list.push_back(key);
        push(pc + 1, stars);
        break;
      default:
        list.push_back(key);
    }
  }
}

bool Program::consumes(const Inst& inst, std::string_view unit, char32_t c) const {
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

void Program::run(std::size_t start, std::string_view name) {
  Scratch& s = scratch();
  matched_ = false;
  s.exits.clear();
  s.nextGeneration();
  s.current.clear();
  // In a component pattern, "**" is a star like any other.
  addState(s, s.current, start, countsStars_ ? 0 : kOther);
  std::size_t pos = 0;
  while (pos < name.size()) {
    if (s.current.empty()) return;
    const std::size_t begin = pos;
    const char32_t c = decodeAt(name, &pos);
    const std::string_view unit = name.substr(begin, pos - begin);
    s.nextGeneration();
    s.next.clear();
    for (const std::size_t key : s.current) {
      const std::size_t pc = key / 4;
      const Inst& inst = program_[pc];
      if (inst.op == Op::kStar) {
        // The star stays, with the count that it has.
        if (s.marks[key] != s.generation) {
          s.marks[key] = s.generation;
          s.next.push_back(key);
          addState(s, s.next, pc + 1, key % 4);
        }
      } else if (consumes(inst, unit, c)) {
        addState(s, s.next, pc + 1, kOther);
      }
    }
    s.current.swap(s.next);
  }
  for (const std::size_t key : s.current) {
    if (key % 4 == kTwoStars) continue;
    const Op op = program_[key / 4].op;
    if (op == Op::kMatch) {
      matched_ = true;
    } else if (op == Op::kSlash) {
      s.exits.push_back(key / 4);
    }
  }
}

bool Program::reachesMalformed(std::size_t start) {
  Scratch& s = scratch();
  s.nextGeneration();
  s.stack.clear();
  s.stack.push_back(start);
  while (!s.stack.empty()) {
    const std::size_t pc = s.stack.back();
    s.stack.pop_back();
    if (s.marks[pc * 4] == s.generation) continue;
    s.marks[pc * 4] = s.generation;
    const Inst& inst = program_[pc];
    switch (inst.op) {
      case Op::kMalformed:
        return true;
      case Op::kSlash:
      case Op::kMatch:
        break;
      case Op::kJump:
        s.stack.push_back(inst.a);
        break;
      case Op::kSplit:
        for (std::size_t t = inst.a; t < inst.b; ++t) s.stack.push_back(targets_[t]);
        break;
      default:
        s.stack.push_back(pc + 1);
    }
  }
  return false;
}

bool Program::literalAt(std::size_t start, std::string* name, std::size_t* end) const {
  name->clear();
  std::size_t pc = start;
  while (program_[pc].op == Op::kChar) {
    name->append(pattern_, program_[pc].a, program_[pc].b - program_[pc].a);
    ++pc;
  }
  *end = pc;
  return !name->empty() && (program_[pc].op == Op::kSlash || program_[pc].op == Op::kMatch);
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

// A state's position below the base: the component (its place) and what
// the state does there.
enum Aspect : std::uint32_t {
  kReached = 0,  // The directory was reached with the component still to match.
  kNames = 1,    // Entries are matched against the component,
  kStars = 2,    // or the component is "**", which holds in every directory below.
};

// The start of a component of a pattern.
struct Place {
  std::size_t pc = 0;  // Its first instruction.
  // Names can match it: it is no "**" on every way through the groups.
  bool names = false;
  bool malformed = false;
  // On some way through the groups it is "**": the components after it
  // (places), and whether it can be the last.
  bool stars = false;
  bool starsLast = false;
  std::vector<std::uint32_t> starsNext;
  // One of those is "**" on some way too, so that the closure goes on.
  bool chains = false;
  // The one name that matches it when it holds nothing but ordinary
  // characters, and the instruction that ends it.
  std::string literal;
  std::size_t literalEnd = 0;
};

}  // namespace

// One pattern: its base, as names, and below it one program for all of its
// components, with the places where components start. A state's position
// is an index into the base's names, or the base's length + 4 × place +
// aspect.
struct GlobSet::Glob {
  std::vector<std::string> baseNames;
  std::uint32_t baseLength = 0;  // baseNames.size()
  Program program;
  std::vector<Place> places;
  std::vector<std::uint32_t> placeAfter;  // For each "/" instruction.
  int rank = 0;
  // Its alternatives span components.
  bool spans = false;
  // More than one "**", or alternatives that span components: the same
  // directory and component can then be reached in many ways, all giving
  // the same matches.
  bool dedupe = false;
  bool wellFormed = true;
  // The rest compiled (else it must be spelled out by expandSpanningGroups).
  bool compiled = true;
  bool overBudget = false;  // Too costly to analyse; not compiled.
  bool reached = false;  // The walk entered the base.

  // Scratch of closure() and advance().
  std::vector<std::uint32_t> marks;
  std::uint32_t generation = 0;
  struct Frame {
    std::uint32_t place;
    std::uint32_t next;
  };
  std::vector<Frame> frames;
  std::vector<std::uint32_t> nexts;

  Glob(const std::string& base, std::string_view rest, int globRank)
      : baseNames(baseNamesOf(base)),
        baseLength(static_cast<std::uint32_t>(baseNames.size())),
        rank(globRank) {
    reached = baseNames.empty();
    compiled = program.compileRest(rest, kGlobEscapes);
    if (!compiled) return;
    spans = program.spans();
    placeAfter.assign(program.size(), 0);
    std::vector<std::size_t> starts{0};
    for (std::size_t pc = 0; pc < program.size(); ++pc) {
      if (program.op(pc) == Program::Op::kSlash) {
        placeAfter[pc] = static_cast<std::uint32_t>(starts.size());
        starts.push_back(pc + 1);
      }
    }
    places.resize(starts.size());
    // Each place is analysed from its own start, so chains of alternatives
    // that skip components (such as "{a/,}" repeated) could make the
    // analysis quadratic in the key's length. Beyond a budget in proportion
    // to the program, the key is refused: spelling it out would cost more.
    const std::size_t budget = 64 * program.size() + (std::size_t{1} << 20);
    std::size_t spent = 0;
    for (std::size_t s = 0; s < starts.size(); ++s) {
      Place& place = places[s];
      place.pc = starts[s];
      place.malformed = program.reachesMalformed(place.pc);
      wellFormed = wellFormed && !place.malformed;
      const std::vector<std::size_t>& initial = program.initial(place.pc);
      spent += initial.size();
      if (spent > budget) {
        compiled = false;
        overBudget = true;
        return;
      }
      for (const std::size_t key : initial) {
        const std::size_t pc = key / 4;
        const std::size_t stars = key % 4;
        const Program::Op op = program.op(pc);
        if (op == Program::Op::kSlash || op == Program::Op::kMatch) {
          // Reached before any character: with two stars the component is
          // "**"; with none it is empty and matches no name.
          if (stars == Program::kTwoStars) {
            place.stars = true;
            if (op == Program::Op::kMatch) {
              place.starsLast = true;
            } else {
              place.starsNext.push_back(placeAfter[pc]);
            }
          } else if (stars != 0) {
            place.names = true;
          }
        } else if (op != Program::Op::kMalformed && (op != Program::Op::kStar || stars == Program::kOther)) {
          place.names = true;
        }
      }
      if (!program.literalAt(place.pc, &place.literal, &place.literalEnd)) place.literal.clear();
    }
    // "**/**" matches what "**" matches: a "**" goes on past the "**"
    // components after it. Places after a "/" come later, so those are
    // settled first.
    std::size_t starPlaces = 0;
    for (std::size_t s = places.size(); s-- > 0;) {
      Place& place = places[s];
      if (!place.stars) continue;
      ++starPlaces;
      std::vector<std::uint32_t> next;
      for (const std::uint32_t n : place.starsNext) {
        const Place& after = places[n];
        if (after.stars && !after.names && !after.malformed) {
          place.starsLast = place.starsLast || after.starsLast;
          next.insert(next.end(), after.starsNext.begin(), after.starsNext.end());
        } else {
          next.push_back(n);
        }
      }
      std::sort(next.begin(), next.end());
      next.erase(std::unique(next.begin(), next.end()), next.end());
      spent += next.size();
      if (spent > budget) {
        compiled = false;
        overBudget = true;
        return;
      }
      place.starsNext = std::move(next);
      place.chains = std::any_of(place.starsNext.begin(), place.starsNext.end(),
                                 [this](std::uint32_t n) { return places[n].stars; });
    }
    dedupe = spans || starPlaces > 1;
    marks.assign(places.size() * 4, 0);
  }

  std::uint32_t position(std::uint32_t place, Aspect aspect) const {
    return baseLength + 4 * place + aspect;
  }
  std::uint32_t placeOf(std::uint32_t position) const { return (position - baseLength) >> 2; }
  Aspect aspectOf(std::uint32_t position) const {
    return static_cast<Aspect>((position - baseLength) & 3);
  }

  void nextGeneration() {
    if (++generation == 0) {
      std::fill(marks.begin(), marks.end(), 0);
      generation = 1;
    }
  }
  // Marks `position` in this generation; false when it was marked.
  bool mark(std::uint32_t position) {
    std::uint32_t& m = marks[position - baseLength];
    if (m == generation) return false;
    m = generation;
    return true;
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
  // entries. `entered` is `own`, or with `shared`, the set that the walk's
  // expansions share, where the guard keeps out only the base below a link
  // (see GlobSet::expandBelow).
  bool belowLink = false;
  LinkedDirs own;
  LinkedDirs* entered = &own;
  bool shared = false;

  void reset(const std::string& from, const std::vector<FileId>& above, bool throughLink) {
    path = from;
    ancestors = above;
    visited.clear();
    belowLink = throughLink;
    own.clear();
  }

  Status addMatch(Dir dir, const char* name) {
    if (onMatch != nullptr) return (*onMatch)(dir, name, path);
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

  // Whether the entry `name` of `dir`, listed as `kind`, can be entered as
  // a directory, links followed: `*exists` tells whether its status could
  // be read at all, `*link` whether it is a link. The listing's kind spares
  // the status read for all but links and entries of unknown kind.
  bool isDirectory(Dir dir, const char* name, EntryKind kind, bool* exists, bool* link) {
    *exists = true;
    *link = kind == EntryKind::kLink;
    if (kind == EntryKind::kDirectory) return true;
    if (kind == EntryKind::kOther) return false;
    FileStatus status;
    if (kind == EntryKind::kUnknown) {
      *exists = env.statAt(dir, name, false, &status);
      if (!*exists) return false;
      if (status.kind != EntryKind::kLink) return status.isDir();
      *link = true;
    }
    *exists = env.statAt(dir, name, true, &status);
    return *exists && status.isDir();
  }
};

GlobSet::GlobSet() = default;
GlobSet::~GlobSet() = default;

// The states in which a directory reached in `target` is matched, in this
// order: the component itself, then, where it is "**", the components
// after it (each in turn the same way), then the "**". Each once.
void GlobSet::closure(Glob& glob, const State& target, std::vector<State>* out) {
  if (target.position < glob.baseLength || glob.aspectOf(target.position) == kNames) {
    out->push_back(target);
    return;
  }
  const std::uint32_t first = glob.placeOf(target.position);
  const Place& reached = glob.places[first];
  if (!reached.chains) {
    // No "**" after a "**": the component, those after its "**", the "**".
    const bool names = glob.aspectOf(target.position) == kReached &&
                       (reached.names || reached.malformed);
    if (names) out->push_back(State{target.glob, glob.position(first, kNames), target.guard});
    for (const std::uint32_t after : reached.starsNext) {
      const Place& place = glob.places[after];
      if (place.names || place.malformed) {
        out->push_back(State{target.glob, glob.position(after, kNames), target.guard});
      }
    }
    if (reached.stars) out->push_back(State{target.glob, glob.position(first, kStars), target.guard});
    return;
  }
  glob.nextGeneration();
  glob.frames.clear();
  const auto open = [&](std::uint32_t place, bool names) {
    const Place& p = glob.places[place];
    const std::uint32_t own = glob.position(place, kNames);
    if (names && (p.names || p.malformed) && glob.mark(own)) {
      out->push_back(State{target.glob, own, target.guard});
    }
    glob.frames.push_back(Glob::Frame{place, 0});
  };
  glob.mark(glob.position(first, kReached));
  open(first, glob.aspectOf(target.position) == kReached);
  while (!glob.frames.empty()) {
    const Glob::Frame frame = glob.frames.back();
    const Place& place = glob.places[frame.place];
    if (frame.next < place.starsNext.size()) {
      ++glob.frames.back().next;
      const std::uint32_t after = place.starsNext[frame.next];
      if (glob.mark(glob.position(after, kReached))) open(after, true);
      continue;
    }
    glob.frames.pop_back();
    const std::uint32_t stars = glob.position(frame.place, kStars);
    if (place.stars && glob.mark(stars)) out->push_back(State{target.glob, stars, target.guard});
  }
}

// The machine's step, inline: the walk takes it for every entry.
inline GlobSet::Step GlobSet::advance(Glob& glob, const State& state, std::string_view name,
                                      EntryKind kind) {
  Step step;
  if (state.position < glob.baseLength) {
    // The walk reaches the base through directories only, never links.
    if (kind == EntryKind::kDirectory && name == glob.baseNames[state.position]) {
      step.enters = true;
      step.count = 1;
      step.one = state.position + 1;
    }
    return step;
  }
  const std::uint32_t at = glob.placeOf(state.position);
  const Place& place = glob.places[at];
  const bool mayEnter = kind != EntryKind::kOther;
  if (glob.aspectOf(state.position) == kStars) {
    // Every entry below the directory where the "**" stands, but not that
    // directory itself; a link that can't be followed is passed over.
    step.matches = place.starsLast;
    step.enters = mayEnter;
    step.guard = true;
    step.count = 1;
    step.one = state.position;
    return step;
  }
  if (place.malformed) {
    step.malformed = true;
    return step;
  }
  if (!place.literal.empty()) {
    if (name != place.literal) return step;
    if (glob.program.op(place.literalEnd) == Program::Op::kMatch) {
      step.matches = true;
      step.strict = true;
    } else if (mayEnter) {
      step.enters = true;
      step.count = 1;
      step.one = glob.position(glob.placeAfter[place.literalEnd], kReached);
    }
    return step;
  }
  glob.program.run(place.pc, name);
  if (glob.program.matched()) {
    step.matches = true;
    step.strict = true;
  }
  const std::vector<std::size_t>& exits = glob.program.exits();
  if (!mayEnter || exits.empty()) return step;
  step.enters = true;
  step.count = static_cast<std::uint32_t>(exits.size());
  step.one = glob.position(glob.placeAfter[exits[0]], kReached);
  if (exits.size() > 1) {
    glob.nexts.clear();
    for (const std::size_t exit : exits) {
      glob.nexts.push_back(glob.position(glob.placeAfter[exit], kReached));
    }
    step.many = glob.nexts.data();
  }
  return step;
}

// Matches a directory reached in `target` as the expansion does: opens the
// entry `name` of `parent` (links followed), lists it, then takes the
// states of its closure one after the other, each over every entry, depth
// first. A directory that can't be listed contributes nothing; with the
// guard, neither does one already on the way down.
Status GlobSet::enter(Expansion& x, const State& target, Dir parent, const char* name) {
  Glob& glob = *globs_[target.glob];
  // A "**" is the same in the directory where it is reached and below.
  const std::uint32_t at = target.position < glob.baseLength ? 0 : glob.placeOf(target.position);
  const bool stars = target.position >= glob.baseLength &&
                     glob.aspectOf(target.position) != kNames && glob.places[at].stars &&
                     !glob.places[at].names && !glob.places[at].malformed;
  if (glob.dedupe && target.position >= glob.baseLength) {
    if (stars || glob.spans) {
      std::string key = x.path;
      key.push_back('\0');
      key.append(stars ? std::to_string(at) : "." + std::to_string(target.position));
      if (!x.visited.insert(std::move(key)).second) return Status();
    }
  }
  const Dir dir = x.env.openDir(parent, name, true);
  // One that can't be opened for want of handles can't be passed over.
  if (!dir.valid()) return dir.exhausted ? noHandles(hostPath(x.path)) : Status();
  NameList names;
  FileId id;
  bool listed = x.env.identify(dir, &id);
  if (listed && target.guard) {
    // With `shared`, below a link the guard keeps out the base alone,
    // which is on the way down whatever the way.
    const bool baseOnly = x.shared && x.belowLink && !x.ancestors.empty();
    const auto end = baseOnly ? x.ancestors.begin() + 1 : x.ancestors.end();
    listed = std::find(x.ancestors.begin(), end, id) == end;
  }
  if (listed && x.belowLink) {
    // A "**" enters alike where it is reached and where it goes on (the
    // same closure); the guard has had its say above.
    const bool alike = x.shared && stars;
    listed = x.entered->enter(id, alike ? State{target.glob, glob.position(at, kStars)} : target);
  }
  listed = listed && x.env.readNames(dir, &names);
  if (!listed) {
    x.env.closeDir(dir);
    return Status();
  }
  names.sort();
  x.ancestors.push_back(id);
  std::vector<State> closed;
  closure(glob, target, &closed);
  std::vector<std::uint32_t> nexts;
  Status s;
  for (std::size_t c = 0; c < closed.size() && s.ok(); ++c) {
    for (const NameList::Entry& entry : names.entries) {
      const std::string_view entryName = names.name(entry);
      const Step step = advance(glob, closed[c], entryName, entry.kind);
      if (step.malformed) {
        s = syntaxError();
        break;
      }
      if (!step.matches && !step.enters) continue;
      const std::size_t length = x.push(entryName);
      const char* cName = names.cName(entry);
      bool exists = true;
      bool isDir = false;
      bool link = false;
      if (step.enters || !step.strict) isDir = x.isDirectory(dir, cName, entry.kind, &exists, &link);
      if (step.matches && (step.strict || exists)) s = x.addMatch(dir, cName);
      if (s.ok() && step.enters && isDir) {
        nexts.clear();
        for (std::uint32_t i = 0; i < step.count; ++i) nexts.push_back(step.at(i));
        const bool wasBelowLink = x.belowLink;
        x.belowLink = wasBelowLink || link;
        for (std::size_t i = 0; i < nexts.size() && s.ok(); ++i) {
          s = enter(x, State{target.glob, nexts[i], step.guard}, dir, cName);
        }
        x.belowLink = wasBelowLink;
      }
      x.path.resize(length);
      if (!s.ok()) break;
    }
  }
  x.ancestors.pop_back();
  x.env.closeDir(dir);
  return s;
}

Result<bool> matchComponent(std::string_view pattern, std::string_view name, bool escapes) {
  thread_local Program program;
  if (!program.compileComponent(pattern, escapes)) return syntaxError();
  return program.matches(name);
}

// The patterns of the rest `rest` below `base`, with `rank`: one, or where
// it can't be compiled as one (see Program::compileRest), one for each
// pattern that its alternatives spanning components spell out, bounded as
// expandSpanningGroups bounds them.
Status GlobSet::makeGlobs(const std::string& base, std::string rest, int rank,
                          std::vector<std::unique_ptr<Glob>>* globs) {
  globs->clear();
  globs->push_back(std::make_unique<Glob>(base, rest, rank));
  if (globs->back()->compiled) return Status();
  if (globs->back()->overBudget) {
    globs->clear();
    return Status::failure("too many alternatives in pattern");
  }
  globs->clear();
  std::vector<std::string> patterns;
  if (Status s = expandSpanningGroups(std::move(rest), kGlobEscapes, &patterns); !s.ok()) return s;
  for (const std::string& pattern : patterns) {
    globs->push_back(std::make_unique<Glob>(base, pattern, rank));
  }
  return Status();
}

Status GlobSet::expandRest(const std::string& base, std::string rest, Env& env,
                           std::vector<std::string>* matches, bool* spans) {
  GlobSet set;
  if (Status s = makeGlobs(base, std::move(rest), 0, &set.globs_); !s.ok()) return s;
  Expansion x(env);
  x.matches = matches;
  const std::string from = hostPath(base);
  for (std::uint32_t g = 0; g < set.globs_.size(); ++g) {
    *spans = *spans || set.globs_[g]->spans;
    x.reset(base, {}, false);
    const State start{g, set.globs_[g]->baseLength, false};
    if (Status s = set.enter(x, start, kWorkingDir, from.c_str()); !s.ok()) return s;
  }
  return Status();
}

namespace {

// Whether the status of some match, links followed, can't be read.
bool anyUnreadable(const std::vector<std::string>& matches, Env& env) {
  return std::any_of(matches.begin(), matches.end(), [&env](const std::string& match) {
    return !env.statPath(getFullPath(match), true).ok();
  });
}

}  // namespace

// Where alternatives span components, the matches come in another order
// than if each pattern that they spell out were expanded in turn, and the
// pass names the first match whose status can't be read. That one is found
// as the patterns spelled out would find it: down the alternatives of the
// first group that spans components, into the first whose matches hold
// one, until no such group is left.
Result<std::string> GlobSet::firstUnreadable(const std::string& base, std::string rest,
                                             Env& env) {
  Group group;
  while (findSpanningGroup(rest, kGlobEscapes, &group)) {
    group.commas.push_back(group.close);
    std::size_t from = group.open + 1;
    std::unordered_set<std::string> seen;
    bool found = false;
    for (const std::size_t end : group.commas) {
      std::string alternative = rest.substr(0, group.open);
      alternative.append(rest, from, end - from);
      alternative.append(rest, group.close + 1);
      from = end + 1;
      if (!seen.insert(alternative).second) continue;
      std::vector<std::string> matches;
      bool spans = false;
      if (Status s = expandRest(base, alternative, env, &matches, &spans); !s.ok()) return s;
      if (anyUnreadable(matches, env)) {
        rest = std::move(alternative);
        found = true;
        break;
      }
    }
    if (!found) return std::string();
  }
  std::vector<std::string> matches;
  bool spans = false;
  if (Status s = expandRest(base, rest, env, &matches, &spans); !s.ok()) return s;
  for (const std::string& match : matches) {
    if (!env.statPath(getFullPath(match), true).ok()) return match;
  }
  return std::string();
}

Result<std::vector<std::string>> expandGlob(std::string_view pattern, Env& env) {
  SplitPattern split = splitPattern(pattern);
  std::vector<std::string> matches;
  if (!baseIsDirectory(env, split.base)) return matches;
  bool spans = false;
  if (Status s = GlobSet::expandRest(split.base, split.rest, env, &matches, &spans); !s.ok()) {
    return s;
  }
  if (spans && anyUnreadable(matches, env)) {
    Result<std::string> first = GlobSet::firstUnreadable(split.base, split.rest, env);
    if (!first.ok()) return first.status();
    if (!first.value().empty()) matches.insert(matches.begin(), first.value());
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

  std::vector<std::unique_ptr<Glob>> globs;
  if (!makeGlobs(*base, std::move(split.rest), rank, &globs).ok()) {
    return GlobFallback::kTooManyAlternatives;
  }
  for (auto& glob : globs) {
    if (!glob->wellFormed) return GlobFallback::kMalformed;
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
  // reusing the buffers of this one. The components after a "**" that are
  // "**" themselves on some way through the groups join the group too.
  void build(const StarGroup* above, GlobSet& set) {
    up = above;
    next.clear();
    byName.named.clear();
    byName.scan.clear();
    keys.clear();
    lastRank = up == nullptr ? -1 : up->lastRank;
    std::size_t kept = 0;
    for (const State& star : stars) {
      if (keys.insert(placeKey(star)).second) stars[kept++] = star;
    }
    stars.resize(kept);
    for (std::size_t i = 0; i < stars.size(); ++i) {
      const State star = stars[i];
      Glob& glob = *set.globs_[star.glob];
      const Place& place = glob.places[glob.placeOf(star.position)];
      if (place.starsLast) lastRank = std::max(lastRank, glob.rank);
      if (place.starsNext.empty()) continue;
      closed.clear();
      set.closure(glob, star, &closed);
      for (const State& state : closed) {
        if (!set.isDoubleStar(state)) {
          next.push_back(state);
        } else if (state.position != star.position &&
                   (up == nullptr || !up->holds(placeKey(state))) &&
                   keys.insert(placeKey(state)).second) {
          stars.push_back(state);
        }
      }
    }
    indexed = stars.size() >= kIndexFrom;
    if (!indexed) return;
    for (const State& state : next) set.addByName(state, &byName);
  }

  // Whether the chain holds the "**" state with `key`.
  bool holds(std::uint64_t key) const {
    for (const StarGroup* group = this; group != nullptr; group = group->up) {
      if (group->keys.count(key) != 0) return true;
    }
    return false;
  }

  const StarGroup* up = nullptr;
  std::vector<State> stars;  // Its own "**" states, all guarded.
  // The components after them, which every entry is compared with; with
  // many, those that wait for one name by that name, and the others.
  std::vector<State> next;
  bool indexed = false;
  ByName byName;
  std::unordered_set<std::uint64_t> keys;  // Of `stars`.
  // The highest rank of a last "**" of the chain: it matches every entry.
  int lastRank = -1;
  std::vector<State> closed;  // Scratch.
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
  return state.position >= glob.baseLength && glob.aspectOf(state.position) == kStars;
}

std::string_view GlobSet::nameOf(const State& state) const {
  const Glob& glob = *globs_[state.glob];
  if (state.position < glob.baseLength) return glob.baseNames[state.position];
  if (glob.aspectOf(state.position) != kNames) return std::string_view();
  const Place& place = glob.places[glob.placeOf(state.position)];
  if (place.malformed) return std::string_view();
  return place.literal;
}

void GlobSet::addByName(const State& state, ByName* index) const {
  const std::string_view name = nameOf(state);
  if (name.empty()) {
    index->scan.push_back(state);
  } else {
    index->named.emplace(name, state);
  }
}

// A "**" among the closed states needs no place in the index: it goes on
// into the subdirectories through their group, and a last one matches
// every entry.
void GlobSet::buildIndex(const States& parent, StateIndex* index) {
  index->byName_.named.clear();
  index->byName_.scan.clear();
  index->lastRank_ = -1;
  for (const State& target : parent.own) {
    Glob& glob = *globs_[target.glob];
    closed_.clear();
    closure(glob, target, &closed_);
    for (const State& state : closed_) {
      if (isDoubleStar(state)) {
        if (glob.places[glob.placeOf(state.position)].starsLast) {
          index->lastRank_ = std::max(index->lastRank_, glob.rank);
        }
        continue;
      }
      addByName(state, &index->byName_);
    }
  }
  index->built_ = true;
}

const GlobSet::StarGroup* GlobSet::childStars(const States& parent, StateIndex* index) {
  if (index->starsBuilt_) return index->childStars_;
  index->starsBuilt_ = true;
  index->childStars_ = parent.stars;
  bool fresh = false;
  for (const State& target : parent.own) {
    Glob& glob = *globs_[target.glob];
    closed_.clear();
    closure(glob, target, &closed_);
    for (const State& state : closed_) {
      if (!isDoubleStar(state)) continue;
      if (parent.stars != nullptr && parent.stars->holds(placeKey(state))) continue;
      if (!fresh) {
        if (index->group_ == nullptr) index->group_ = std::make_shared<StarGroup>();
        index->group_->stars.clear();
        fresh = true;
      }
      // Repeated ones are dropped by build().
      index->group_->stars.push_back(State{state.glob, state.position, true});
    }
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
  if (!step.enters) return;
  for (std::uint32_t i = 0; i < step.count; ++i) {
    const std::uint32_t next = step.at(i);
    // A "**" goes on in the same state: the subdirectories' group holds it.
    if (next == state.position) continue;
    addChild(&child->own, State{state.glob, next, step.guard});
    if (next == glob.baseLength && state.position < glob.baseLength) glob.reached = true;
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
    for (const State& target : parent.own) {
      Glob& glob = *globs_[target.glob];
      closed_.clear();
      closure(glob, target, &closed_);
      for (const State& state : closed_) take(glob, state, name, kind, out, child);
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

Status GlobSet::expandBelow(Dir parent, const char* name, const std::string& path,
                            bool throughLink, const State& state,
                            const std::vector<FileId>& ancestors, LinkedDirs* linked,
                            const MatchHandler& onMatch, Env& env) {
  if (state.position < globs_[state.glob]->baseLength) {
    return Status::failure("the base of the pattern is not reached");
  }
  Expansion x(env);
  x.onMatch = &onMatch;
  x.reset(path, ancestors, throughLink);
  x.entered = linked;
  x.shared = true;
  return enter(x, state, parent, name);
}

std::size_t GlobSet::baseDepth(const State& state) const {
  return globs_[state.glob]->baseLength;
}

bool GlobSet::basesReached() const {
  return std::all_of(globs_.begin(), globs_.end(), [](const auto& glob) { return glob->reached; });
}

}  // namespace quorvel
