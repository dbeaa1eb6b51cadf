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

// Bounds on spelling out the groups of the few patterns that the automaton
// does not take (Program::compileRest), whose count grows as the product of
// the groups' sizes: in number, and in bytes, which is what matching them
// costs per entry.
constexpr std::size_t kMaxAlternatives = 10000;
constexpr std::size_t kAlternativeBytesPerByte = 64;
constexpr std::size_t kMaxAlternativeBytes = std::size_t{1} << 16;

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

// Where a scan for braces goes on from `text[i]`: past it and the
// character it escapes, or `i` itself when it escapes nothing. Classes
// don't count: a group is delimited before the classes in its text are
// read, so a "[" protects no brace or comma.
std::size_t skipEscape(std::string_view text, std::size_t i, bool escapes) {
  return escapes && text[i] == '\\' ? i + 2 : i;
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
    if (const std::size_t next = skipEscape(text, j, escapes); next != j) {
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
    if (const std::size_t next = skipEscape(text, i, escapes); next != i) {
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
// depth of nesting; deeper ones are spelled out (spellOut).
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
// groups of the program like any other. Groups are transparent for telling
// a "**" component: every state counts the stars of the component's text
// behind it (0, 1, 2, or 3 for anything else), so that a component whose
// text is exactly "**" on some way through the groups (as in "{}**" or
// "{*,}*") is told apart from the same stars in a longer text.
//
// Groups are delimited first, by their braces and commas alone; a class is
// read within the text of one alternative. A class that runs past the end
// of its alternative, or holds a group, means a different class for each
// alternative: such a pattern is not compiled but spelled out.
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

  // What compiling some text came to.
  enum class Compiled : std::uint8_t {
    kOk,
    kMalformed,  // On every way through the groups.
    kUndecided,  // A class whose text depends on the way through a group.
  };

  // Compiles one component pattern, in which "/" is an ordinary
  // character.
  Compiled compileComponent(std::string_view pattern, bool escapes);
  // Compiles the rest of a pattern key, below its base. A malformed part
  // becomes kMalformed. False when a class depends on the way through a
  // group, or when alternatives that span components nest too deep: only
  // the patterns spelled out tell what that means. undecidedGroup() then
  // tells the "{" of a group to spell out, if it is the former.
  bool compileRest(std::string_view rest, bool escapes);
  std::size_t undecidedGroup() const { return undecided_; }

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
  // With `ends`, only ways on which the pattern may end in this component
  // are followed (for an entry that can't be entered), so that exits() may
  // miss some.
  void run(std::size_t start, std::string_view name, bool ends = false);
  // The same from several starts at once: starts() makes in `*initial`
  // the states that the instructions `starts` reach before any character,
  // and runFrom() runs a name from those, as if from each start in turn.
  void starts(const std::vector<std::size_t>& starts, std::vector<std::size_t>* initial);
  void runFrom(const std::vector<std::size_t>& initial, std::string_view name, bool ends);
  // From the scratch's current states.
  void runCurrent(std::string_view name, bool ends);
  // Whether the pattern may end in the component of the instruction `pc`,
  // after it (compileRest).
  bool mayEnd(std::size_t pc) const { return ends_[pc] != 0; }
  bool matched() const { return matched_; }
  // Whether compileRest() met a group that spans components.
  bool spans() const { return spans_; }
  const std::vector<std::size_t>& exits() const;
  // The work of all programs run on this thread so far.
  static std::uint64_t threadSteps();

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
    bool negated = false;  // kClass.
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
  // Fills partners_ for pattern_.
  void scanGroups(bool escapes);
  // Compiles pattern_[from, to) as the text of (part of) one component.
  Compiled compileText(std::size_t from, std::size_t to, bool escapes);
  // compileText(), with kMalformed in place of a malformed text; false
  // when it is undecided.
  bool compileSegment(std::size_t from, std::size_t to, bool escapes);
  // The "]" that closes the class opening at `pos` on every way through
  // the groups, or kNone.
  // When the class meets a group first, `*group` gets the group's "{".
  std::size_t classClose(std::size_t pos, bool escapes, std::size_t* group) const;
  // Whether the class opening at `pos` may close on some way through the
  // groups, when classClose() finds no "]" for it.
  bool mayClose(std::size_t pos, bool escapes) const;
  bool compileSequence(std::size_t from, std::size_t to, bool escapes, std::size_t depth);
  std::size_t compileClass(std::size_t pos, std::size_t end, bool escapes);
  bool classMember(std::size_t* pos, std::size_t end, bool escapes, char32_t* c) const;
  struct Scratch;
  Scratch& scratch() const;
  static Scratch& threadScratch();
  void addState(Scratch& s, std::vector<std::size_t>& list, std::size_t pc, std::size_t stars);
  bool consumes(const Inst& inst, std::string_view unit, char32_t c) const;

  std::string pattern_;
  // For each "{", "," and "}" of a group: the position of the group's "}"
  // (of "{" and ","), or of its "{" (of "}"); kUnmatched for a "{" without
  // its "}"; kNone for every other character.
  std::vector<std::size_t> partners_;
  static constexpr std::size_t kUnmatched = kNone - 1;
  std::size_t undecided_ = kNone;
  // No character of the pattern is special: a name matches when its bytes
  // are the pattern's.
  bool literal_ = false;
  std::vector<Inst> program_;
  std::vector<std::pair<char32_t, char32_t>> ranges_;
  std::vector<std::size_t> targets_;
  std::vector<OpenGroup> groups_;
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> jumps_;
  std::vector<std::pair<std::size_t, std::size_t>> scanOpen_;  // Scratch of scanGroups.
  std::vector<std::size_t> scanCommas_;
  bool countsStars_ = false;  // compileRest: also, "/" ends components.
  std::vector<std::uint8_t> ends_;  // mayEnd() of each instruction.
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
  // States visited by addState() and held over a character: the work that
  // matching did on this thread.
  std::uint64_t steps = 0;

  void nextGeneration() {
    if (++generation == 0) {
      std::fill(marks.begin(), marks.end(), 0);
      generation = 1;
    }
  }
};

// The thread's scratch, with marks for every state of this program.
Program::Scratch& Program::threadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

Program::Scratch& Program::scratch() const {
  Scratch& scratch = threadScratch();
  if (scratch.marks.size() < program_.size() * 4) scratch.marks.resize(program_.size() * 4, 0);
  return scratch;
}

const std::vector<std::size_t>& Program::exits() const { return scratch().exits; }

std::uint64_t Program::threadSteps() { return threadScratch().steps; }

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
  undecided_ = kNone;
  program_.clear();
  ranges_.clear();
  targets_.clear();
}

void Program::scanGroups(bool escapes) {
  partners_.assign(pattern_.size(), kNone);
  // The "{" of each open group, with where its commas start in `commas`.
  std::vector<std::pair<std::size_t, std::size_t>>& open = scanOpen_;
  std::vector<std::size_t>& commas = scanCommas_;
  open.clear();
  commas.clear();
  for (std::size_t i = 0; i < pattern_.size(); ++i) {
    const char c = pattern_[i];
    if (escapes && c == '\\') {
      ++i;
    } else if (c == '{') {
      open.emplace_back(i, commas.size());
    } else if (c == ',' && !open.empty()) {
      commas.push_back(i);
    } else if (c == '}' && !open.empty()) {
      const auto [at, firstComma] = open.back();
      open.pop_back();
      partners_[at] = i;
      partners_[i] = at;
      for (std::size_t k = firstComma; k < commas.size(); ++k) partners_[commas[k]] = i;
      commas.resize(firstComma);
    }
  }
  // The commas of a "{" without its "}" are ordinary characters.
  for (const auto& [at, firstComma] : open) partners_[at] = kUnmatched;
}

void Program::finish() {
  // Every state is expanded once per state set, pushing its edges.
  Scratch& s = scratch();
  s.current.reserve(program_.size() * 4);
  s.next.reserve(program_.size() * 4);
  s.stack.reserve(4 * (program_.size() + targets_.size()) + 1);
  s.exits.reserve(program_.size());
}

Program::Compiled Program::compileComponent(std::string_view pattern, bool escapes) {
  countsStars_ = false;
  reset(pattern);
  literal_ = pattern.find_first_of(escapes ? "*?[{\\" : "*?[{") == std::string_view::npos;
  if (literal_) return Compiled::kOk;
  scanGroups(escapes);
  if (const Compiled c = compileText(0, pattern_.size(), escapes); c != Compiled::kOk) return c;
  program_.push_back({Op::kMatch});
  finish();
  return Compiled::kOk;
}

bool Program::compileRest(std::string_view rest, bool escapes) {
  countsStars_ = true;
  reset(rest);
  scanGroups(escapes);
  spans_ = false;
  if (!compileSequence(0, pattern_.size(), escapes, 0)) return false;
  program_.push_back({Op::kMatch});
  // Every edge leads forward but a star's to itself.
  ends_.assign(program_.size(), 0);
  for (std::size_t pc = program_.size(); pc-- > 0;) {
    const Inst& inst = program_[pc];
    switch (inst.op) {
      case Op::kMatch:
        ends_[pc] = 1;
        break;
      case Op::kSlash:
      case Op::kMalformed:
        break;
      case Op::kJump:
        ends_[pc] = ends_[inst.a];
        break;
      case Op::kSplit:
        for (std::size_t t = inst.a; t < inst.b; ++t) ends_[pc] |= ends_[targets_[t]];
        break;
      default:
        ends_[pc] = ends_[pc + 1];
    }
  }
  finish();
  return true;
}

// Compiles pattern_[from, to), which holds no "," or "}" of an enclosing
// group that spans components: its components, and its groups that span
// components, whose alternatives are compiled in turn. Which groups those
// are, and where they end, is read as findSpanningGroup reads it, so that
// the program means what the patterns spelled out by spellOut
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
      if (!compileSegment(segment, i, escapes)) return false;
      program_.push_back({Op::kSlash});
      segment = ++i;
      continue;
    }
    if (plain || c != '{') {
      ++i;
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
    if (!compileSegment(segment, i, escapes)) return false;
    spans_ = true;
    const std::size_t split = program_.size();
    program_.push_back({Op::kSplit});
    std::vector<std::size_t> starts;
    std::vector<std::size_t> jumps;
    group.commas.push_back(group.close);
    const std::vector<std::size_t> ends = group.commas;
    std::size_t start = group.open + 1;
    for (const std::size_t end : ends) {
      starts.push_back(program_.size());
      if (!compileSequence(start, end, escapes, depth + 1)) return false;
      jumps.push_back(program_.size());
      program_.push_back({Op::kJump});
      start = end + 1;
    }
    for (const std::size_t jump : jumps) program_[jump].a = program_.size();
    program_[split].a = targets_.size();
    targets_.insert(targets_.end(), starts.begin(), starts.end());
    program_[split].b = targets_.size();
    segment = i = ends.back() + 1;
  }
  return compileSegment(segment, to, escapes);
}

bool Program::compileSegment(std::size_t from, std::size_t to, bool escapes) {
  const std::size_t instructions = program_.size();
  const std::size_t ranges = ranges_.size();
  const std::size_t targets = targets_.size();
  const Compiled compiled = compileText(from, to, escapes);
  if (compiled == Compiled::kOk) return true;
  program_.resize(instructions);
  ranges_.resize(ranges);
  targets_.resize(targets);
  if (compiled == Compiled::kUndecided) return false;
  // Whatever the text after it, the component is malformed.
  program_.push_back({Op::kMalformed});
  return true;
}

Program::Compiled Program::compileText(std::size_t from, std::size_t to, bool escapes) {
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
        program_.push_back({Op::kStar, false, 1});
      }
      ++pos;
      continue;
    }
    // A "{", "," or "}" of a group opened here (the text holds whole
    // groups, but be safe), else an ordinary character.
    const std::size_t partner = partners_[pos];
    if (c == '?') {
      program_.push_back({Op::kAny});
      ++pos;
    } else if (c == '[') {
      std::size_t group = kNone;
      const std::size_t close = classClose(pos, escapes, &group);
      if (close == kNone) {
        if (group == kNone || !mayClose(pos, escapes)) return Compiled::kMalformed;
        undecided_ = group;
        return Compiled::kUndecided;
      }
      pos = compileClass(pos, close + 1, escapes);
      if (pos == kNone) return Compiled::kMalformed;
    } else if (c == '{' && partner == kUnmatched) {
      return Compiled::kMalformed;
    } else if (c == '{' && partner != kNone && partner < to) {
      groups_.push_back({program_.size(), starts_.size(), jumps_.size()});
      program_.push_back({Op::kSplit});
      starts_.push_back(program_.size());
      ++pos;
    } else if (c == ',' && partner != kNone && !groups_.empty()) {
      jumps_.push_back(program_.size());
      program_.push_back({Op::kJump});
      starts_.push_back(program_.size());
      ++pos;
    } else if (c == '}' && partner != kNone && !groups_.empty()) {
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
      if (escapes && c == '\\' && ++pos == p.size()) return Compiled::kMalformed;
      const std::size_t begin = pos;
      decodeAt(p, &pos);
      program_.push_back({Op::kChar, false, begin, pos});
    }
  }
  return groups_.empty() ? Compiled::kOk : Compiled::kMalformed;
}

std::size_t Program::classClose(std::size_t pos, bool escapes, std::size_t* group) const {
  for (std::size_t j = pos + 1; j < pattern_.size(); ++j) {
    const char c = pattern_[j];
    if (escapes && c == '\\') {
      ++j;
    } else if (partners_[j] != kNone) {
      // The class meets a group: its text depends on the way through it.
      *group = c == '{' ? j : c == '}' ? partners_[j] : partners_[partners_[j]];
      return kNone;
    } else if (c == kSlash && countsStars_) {
      return kNone;
    } else if (c == ']') {
      return j;
    }
  }
  return kNone;
}

bool Program::mayClose(std::size_t pos, bool escapes) const {
  // Groups opened after the "[" and still open: within them, any way
  // through may hold a "]" or a "/".
  std::size_t depth = 0;
  for (std::size_t j = pos + 1; j < pattern_.size(); ++j) {
    const char c = pattern_[j];
    const std::size_t partner = partners_[j];
    if (escapes && c == '\\') {
      ++j;
    } else if (c == ']') {
      return true;
    } else if (partner == kUnmatched || (c == kSlash && countsStars_ && depth == 0)) {
      // A "{" without its "}" makes the component malformed anyway.
      return false;
    } else if (partner == kNone) {
      continue;
    } else if (c == '{') {
      ++depth;
    } else if ((c == '}' ? partner : partners_[partner]) > pos) {
      if (c == '}') --depth;
    } else if (c == ',') {
      // The end of the class's alternative: the text goes on after its
      // group's "}".
      j = partner;
    }
  }
  return false;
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
// consumes makes it kOther; groups leave it as it is.
void Program::addState(Scratch& s, std::vector<std::size_t>& list, std::size_t pc,
                       std::size_t stars) {
  const auto push = [&s](std::size_t at, std::size_t count) { s.stack.push_back(at * 4 + count); };
  s.stack.clear();
  push(pc, stars);
  while (!s.stack.empty()) {
    const std::size_t top = s.stack.back();
    s.stack.pop_back();
    ++s.steps;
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
        push(inst.a, stars);
        break;
      case Op::kSplit:
        for (std::size_t t = inst.b; t-- > inst.a;) push(targets_[t], stars);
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

void Program::run(std::size_t start, std::string_view name, bool ends) {
  Scratch& s = scratch();
  s.nextGeneration();
  s.current.clear();
  // In a component pattern, "**" is a star like any other.
  addState(s, s.current, start, countsStars_ ? 0 : kOther);
  runCurrent(name, ends);
}

void Program::starts(const std::vector<std::size_t>& starts, std::vector<std::size_t>* initial) {
  Scratch& s = scratch();
  s.nextGeneration();
  initial->clear();
  for (const std::size_t start : starts) addState(s, *initial, start, countsStars_ ? 0 : kOther);
}

void Program::runFrom(const std::vector<std::size_t>& initial, std::string_view name,
                      bool ends) {
  Scratch& s = scratch();
  s.current.assign(initial.begin(), initial.end());
  runCurrent(name, ends);
}

void Program::runCurrent(std::string_view name, bool ends) {
  Scratch& s = scratch();
  matched_ = false;
  s.exits.clear();
  std::size_t pos = 0;
  while (pos < name.size()) {
    if (s.current.empty()) return;
    const std::size_t begin = pos;
    const char32_t c = decodeAt(name, &pos);
    const std::string_view unit = name.substr(begin, pos - begin);
    s.nextGeneration();
    s.next.clear();
    s.steps += s.current.size();
    for (const std::size_t key : s.current) {
      const std::size_t pc = key / 4;
      if (ends && ends_[pc] == 0) continue;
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

// Appends to `*out` the texts that `text` spells out with `group` (which
// must be one of its groups) replaced by each of its alternatives in turn.
void spellGroup(const std::string& text, Group group, std::vector<std::string>* out) {
  group.commas.push_back(group.close);
  std::size_t from = group.open + 1;
  for (const std::size_t end : group.commas) {
    std::string alternative = text.substr(0, group.open);
    alternative.append(text, from, end - from);
    alternative.append(text, group.close + 1);
    out->push_back(std::move(alternative));
    from = end + 1;
  }
}

// The group of `text` to spell out so that what is left compiles: the one
// that a class depends on, or the first that spans components.
bool groupToSpell(const std::string& text, const Program& program, bool escapes,
                  Group* group) {
  bool slash = false;
  if (program.undecidedGroup() != kNone) {
    return scanGroup(text, program.undecidedGroup(), escapes, group, &slash);
  }
  return findSpanningGroup(text, escapes, group);
}

// Spells out the rest `text` of a pattern key that compileRest() does not
// take: replaces groups by each of their alternatives (those that classes
// depend on, then the first that spans components) until each pattern
// compiles; identical results are kept once. The patterns are matched one
// after the other, each over every entry that it reaches, so they are
// bounded in number and in bytes in proportion to the key.
Status spellOut(std::string text, bool escapes, std::vector<std::string>* patterns) {
  const std::size_t maxBytes = kAlternativeBytesPerByte * text.size() + kMaxAlternativeBytes;
  // Each pattern with whether it compiles as it is.
  std::vector<std::pair<std::string, bool>> current;
  current.emplace_back(std::move(text), false);
  std::vector<std::pair<std::string, bool>> next;
  std::vector<std::string> spelled;
  std::unordered_set<std::string> seen;
  Program program;
  Group group;
  for (bool expanded = true; expanded;) {
    expanded = false;
    next.clear();
    seen.clear();
    std::size_t bytes = 0;
    for (auto& [pattern, compiles] : current) {
      spelled.clear();
      const bool spells = !compiles && !program.compileRest(pattern, escapes) &&
                          groupToSpell(pattern, program, escapes, &group);
      if (spells) {
        spellGroup(pattern, group, &spelled);
        expanded = true;
      } else {
        spelled.push_back(std::move(pattern));
      }
      for (std::string& alternative : spelled) {
        if (!seen.insert(alternative).second) continue;
        bytes += alternative.size();
        next.emplace_back(std::move(alternative), !spells);
        if (next.size() > kMaxAlternatives || bytes > maxBytes) {
          return Status::failure("too many alternatives in pattern");
        }
      }
    }
    current.swap(next);
  }
  patterns->clear();
  for (auto& [pattern, compiles] : current) patterns->push_back(std::move(pattern));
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
  // The rest compiled (else it must be spelled out by spellOut).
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

  // `*left`: the analysis steps left to the patterns of the key.
  Glob(const std::string& base, std::string_view rest, int globRank, std::size_t* left)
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
    // to the key, the key is refused: spelling it out would cost more.
    const std::size_t budget = *left;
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
    *left -= spent;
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
  return ranStep(glob, place.pc, name, kind);
}

GlobSet::Step GlobSet::ranStep(Glob& glob, std::size_t start, std::string_view name,
                               EntryKind kind) {
  // An entry that can't be entered matches only a component that may be
  // the last.
  if (kind == EntryKind::kOther && !glob.program.mayEnd(start)) return Step();
  glob.program.run(start, name, kind == EntryKind::kOther);
  return ranStep(glob, kind);
}

GlobSet::Step GlobSet::runAll(Glob& glob, const std::vector<std::size_t>& initial, bool ends,
                              std::string_view name, EntryKind kind) {
  if (kind == EntryKind::kOther && !ends) return Step();
  glob.program.runFrom(initial, name, kind == EntryKind::kOther);
  return ranStep(glob, kind);
}

GlobSet::Step GlobSet::ranStep(Glob& glob, EntryKind kind) {
  Step step;
  if (glob.program.matched()) {
    step.matches = true;
    step.strict = true;
  }
  const std::vector<std::size_t>& exits = glob.program.exits();
  if (kind == EntryKind::kOther || exits.empty()) return step;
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

bool GlobSet::runsProgram(const State& state) const {
  const Glob& glob = *globs_[state.glob];
  if (state.position < glob.baseLength || glob.aspectOf(state.position) != kNames) return false;
  const Place& place = glob.places[glob.placeOf(state.position)];
  return !place.malformed && place.literal.empty();
}

bool GlobSet::runStarts(Glob& glob, const State* states, std::size_t count,
                        std::vector<std::size_t>* initial) {
  starts_.clear();
  bool ends = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t pc = glob.places[glob.placeOf(states[i].position)].pc;
    starts_.push_back(pc);
    ends = ends || glob.program.mayEnd(pc);
  }
  glob.program.starts(starts_, initial);
  return ends;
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
  // The directory as it is reached, if it is to be matched once that way.
  std::string key;
  if (glob.dedupe && target.position >= glob.baseLength) {
    if (stars || glob.spans) {
      key = x.path;
      key.push_back('\0');
      key.append(stars ? std::to_string(at) : "." + std::to_string(target.position));
      if (x.visited.count(key) != 0) return Status();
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
  // Only once the guard lets it in: reached again without the guard, as a
  // link back up may be, it is matched then.
  if (listed && !key.empty()) x.visited.insert(std::move(key));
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
  // Where alternatives span components, many places of the pattern can be
  // live here, each running on into the components after it: the states
  // that match names then take each entry in one run, after the others.
  // The matches come in another order than that of the patterns spelled
  // out, which firstUnreadable() goes by.
  std::vector<std::size_t> initial;
  std::size_t others = closed.size();
  bool ends = false;
  if (glob.spans) {
    const auto together = std::stable_partition(
        closed.begin(), closed.end(), [this](const State& state) { return !runsProgram(state); });
    if (closed.end() - together >= 2) {
      others = static_cast<std::size_t>(together - closed.begin());
      ends = runStarts(glob, closed.data() + others, closed.size() - others, &initial);
    }
  }
  std::vector<std::uint32_t> nexts;
  Status s;
  for (std::size_t c = 0; c < others + (initial.empty() ? 0 : 1) && s.ok(); ++c) {
    for (const NameList::Entry& entry : names.entries) {
      const std::string_view entryName = names.name(entry);
      const Step step = c < others ? advance(glob, closed[c], entryName, entry.kind)
                                   : runAll(glob, initial, ends, entryName, entry.kind);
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

std::uint64_t globSteps() { return Program::threadSteps(); }

Result<bool> matchComponent(std::string_view pattern, std::string_view name, bool escapes) {
  thread_local Program program;
  switch (program.compileComponent(pattern, escapes)) {
    case Program::Compiled::kOk:
      return program.matches(name);
    case Program::Compiled::kMalformed:
      return syntaxError();
    case Program::Compiled::kUndecided:
      break;
  }
  // A class depends on the way through a group: the name matches when it
  // matches one of the patterns that the group spells out.
  Group group;
  bool slash = false;
  std::vector<std::string> patterns;
  const std::string text(pattern);
  if (!scanGroup(text, program.undecidedGroup(), escapes, &group, &slash)) return syntaxError();
  spellGroup(text, group, &patterns);
  bool matched = false;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    switch (program.compileComponent(patterns[i], escapes)) {
      case Program::Compiled::kOk:
        matched = matched || program.matches(name);
        break;
      case Program::Compiled::kMalformed:
        return syntaxError();
      case Program::Compiled::kUndecided:
        if (patterns.size() > kMaxAlternatives) {
          return Status::failure("too many alternatives in pattern");
        }
        const std::string spelled = patterns[i];
        if (!scanGroup(spelled, program.undecidedGroup(), escapes, &group, &slash)) {
          return syntaxError();
        }
        spellGroup(spelled, group, &patterns);
    }
  }
  return matched;
}

namespace {

// The analysis steps that the patterns of a key whose rest is `rest` may
// take.
std::size_t analysisBudget(std::string_view rest) {
  return 64 * (rest.size() + 1) + (std::size_t{1} << 20);
}

}  // namespace

// The patterns of the rest `rest` below `base`, with `rank`: one, or where
// it can't be compiled as one (see Program::compileRest), those that
// spellOut makes of it, which share one budget for their analysis.
Status GlobSet::makeGlobs(const std::string& base, std::string rest, int rank,
                          std::vector<std::unique_ptr<Glob>>* globs) {
  globs->clear();
  std::size_t budget = analysisBudget(rest);
  globs->push_back(std::make_unique<Glob>(base, rest, rank, &budget));
  if (globs->back()->compiled) return Status();
  const Status tooMany = Status::failure("too many alternatives in pattern");
  if (globs->back()->overBudget) {
    globs->clear();
    return tooMany;
  }
  globs->clear();
  std::vector<std::string> patterns;
  if (Status s = spellOut(std::move(rest), kGlobEscapes, &patterns); !s.ok()) return s;
  std::size_t bytes = 0;
  for (const std::string& pattern : patterns) bytes += pattern.size();
  budget = analysisBudget(std::string_view()) + 64 * bytes;
  for (const std::string& pattern : patterns) {
    globs->push_back(std::make_unique<Glob>(base, pattern, rank, &budget));
    if (!globs->back()->compiled) {
      globs->clear();
      return tooMany;
    }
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
  std::vector<std::string> alternatives;
  while (findSpanningGroup(rest, kGlobEscapes, &group)) {
    alternatives.clear();
    spellGroup(rest, group, &alternatives);
    std::unordered_set<std::string> seen;
    bool found = false;
    for (std::string& alternative : alternatives) {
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
// are the first entries of a directory, which may have no more, unless it
// has so many states that these few would cost more than the index.
constexpr std::size_t kIndexFrom = 16;
constexpr std::size_t kIndexAfterEntries = 8;
constexpr std::size_t kIndexAtOnce = 64;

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
    set.fileStates(next, stars.size() >= kIndexFrom, &byName);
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
  // many "**" states, those that wait for one name by that name.
  std::vector<State> next;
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

void GlobSet::fileStates(const std::vector<State>& states, bool named, ByName* index) {
  index->named.clear();
  index->scan.clear();
  index->runCount = 0;
  together_.clear();
  for (const State& state : states) {
    const std::string_view name = named ? nameOf(state) : std::string_view();
    if (!name.empty()) {
      index->named.emplace(name, state);
    } else if (runsProgram(state)) {
      together_.push_back(state);
    } else {
      index->scan.push_back(state);
    }
  }
  std::stable_sort(together_.begin(), together_.end(),
                   [](const State& a, const State& b) { return a.glob < b.glob; });
  for (std::size_t from = 0; from < together_.size();) {
    std::size_t to = from + 1;
    while (to < together_.size() && together_[to].glob == together_[from].glob) ++to;
    if (to - from == 1) {
      index->scan.push_back(together_[from]);
    } else {
      if (index->runCount == index->runs.size()) index->runs.emplace_back();
      Run& run = index->runs[index->runCount++];
      run.glob = together_[from].glob;
      run.state = together_[from];
      run.ends = runStarts(*globs_[run.glob], &together_[from], to - from, &run.initial);
    }
    from = to;
  }
}

// A "**" among the closed states needs no place in the index: it goes on
// into the subdirectories through their group, and a last one matches
// every entry.
void GlobSet::buildIndex(const States& parent, StateIndex* index) {
  index->lastRank_ = -1;
  closed_.clear();
  for (const State& target : parent.own) {
    Glob& glob = *globs_[target.glob];
    const std::size_t from = closed_.size();
    closure(glob, target, &closed_);
    std::size_t kept = from;
    for (std::size_t i = from; i < closed_.size(); ++i) {
      const State state = closed_[i];
      if (!isDoubleStar(state)) {
        closed_[kept++] = state;
      } else if (glob.places[glob.placeOf(state.position)].starsLast) {
        index->lastRank_ = std::max(index->lastRank_, glob.rank);
      }
    }
    closed_.resize(kept);
  }
  fileStates(closed_, true, &index->byName_);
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
  apply(glob, state, advance(glob, state, name, kind), out, child);
}

inline void GlobSet::apply(Glob& glob, const State& state, const Step& step, Outcome* out,
                           States* child) {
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
  if (!index.named.empty()) {
    auto [from, to] = index.named.equal_range(name);
    for (auto it = from; it != to; ++it) {
      take(*globs_[it->second.glob], it->second, name, kind, out, child);
    }
  }
  for (const State& state : index.scan) take(*globs_[state.glob], state, name, kind, out, child);
  for (std::size_t r = 0; r < index.runCount; ++r) {
    const Run& run = index.runs[r];
    Glob& glob = *globs_[run.glob];
    apply(glob, run.state, runAll(glob, run.initial, run.ends, name, kind), out, child);
  }
}

void GlobSet::step(const States& parent, StateIndex* index, std::string_view name, EntryKind kind,
                   Outcome* out, States* child) {
  indexedChild_ = nullptr;
  if (parent.own.size() >= kIndexFrom &&
      (index->built_ || parent.own.size() >= kIndexAtOnce ||
       ++index->steps_ > kIndexAfterEntries)) {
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
      const ByName& byName = group->byName;
      if (!byName.named.empty() || byName.runCount != 0) {
        takeByName(byName, name, kind, out, child);
        continue;
      }
      for (const State& state : byName.scan) {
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
