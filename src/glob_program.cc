// Compiling patterns to programs (glob_program.h) and running names through
// them, with a scratch per thread.
#include "glob_program.h"

#include <algorithm>

#include "glob_internal.h"
#include "glob_testing.h"
#include "unicode.h"

namespace quorvel {
namespace {

// Decodes the character at `text[*pos]` (which must exist) and advances
// `*pos` past it, by at least one byte and never beyond the end.
char32_t decodeAt(std::string_view text, std::size_t* pos) {
  const std::size_t start = *pos;
  const char32_t c = decodeUtf8(text, pos);
  *pos = std::clamp(*pos, start + 1, text.size());
  return c;
}

// Groups that span components are compiled into the automaton up to this
// depth of nesting; deeper ones are spelled out (spellOut).
constexpr std::size_t kMaxSpanningDepth = 256;

}  // namespace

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
      if (!program_.empty() && program_.back().op == Op::kStar && pos > from && p[pos - 1] == '*') {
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

void Program::runFrom(const std::vector<std::size_t>& initial, std::string_view name, bool ends) {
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

std::uint64_t globSteps() { return Program::threadSteps(); }

}  // namespace quorvel
