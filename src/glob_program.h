// The compiled form of glob patterns: a small automaton over a pattern's
// characters (Thompson's construction), which runs a name as a set of
// states, so that stars and alternatives never backtrack. One program holds
// every component of a pattern key below its base; "/" ends a component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

inline constexpr std::size_t kNone = std::string_view::npos;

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
  bool countsStars_ = false;        // compileRest: also, "/" ends components.
  std::vector<std::uint8_t> ends_;  // mayEnd() of each instruction.
  bool spans_ = false;
  bool matched_ = false;
};

}  // namespace quorvel
