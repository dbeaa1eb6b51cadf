// What the files of the glob engine share: the pattern scanning of
// glob_pattern.cc, the compiled patterns of one key (GlobSet::Glob, with
// their places) and the machine's steps. Included by the glob files only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "env.h"
#include "glob.h"
#include "glob_program.h"
#include "status.h"

namespace quorvel {

// Inside a pattern, components are separated by "/" on every host.
inline constexpr char kSlash = '/';

// The text of patterns (glob_pattern.cc, but for baseIsDirectory, in
// glob_expand.cc).

// The failure of a malformed pattern.
Status syntaxError();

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
bool scanGroup(std::string_view text, std::size_t open, bool escapes, Group* group, bool* slash);

// Finds the first group of `text` that holds a "/" at any depth. Stops at a
// "{" without a matching "}": the component holding it is malformed, and no
// comparison gets past that component.
bool findSpanningGroup(std::string_view text, bool escapes, Group* group);

// Appends to `*out` the texts that `text` spells out with `group` (which
// must be one of its groups) replaced by each of its alternatives in turn.
void spellGroup(const std::string& text, Group group, std::vector<std::string>* out);

// Spells out the rest `text` of a pattern key that compileRest() does not
// take: replaces groups by each of their alternatives (those that classes
// depend on, then the first that spans components) until each pattern
// compiles; identical results are kept once. The patterns are matched one
// after the other, each over every entry that it reaches, so they are
// bounded in number and in bytes in proportion to the key.
Status spellOut(std::string text, bool escapes, std::vector<std::string>* patterns);

// A pattern key cut at the end of its literal base: the base, cleaned, and
// the rest, whose alternatives spanning components are not expanded yet.
struct SplitPattern {
  std::string base;
  std::string rest;
};

// Cuts a pattern key as written. Where a group stands before the end of
// the base and one of its alternatives makes a component there that
// cleaning drops or folds (empty, "." or "..", as in "{x,}/a*" or
// "{x/..}/*"), the key is read as the texts that it spells out would be:
// such groups are spelled out first, each text cut on its own, so that
// `*splits` may hold several, in the order of the alternatives, each once.
// Fails with "too many alternatives in pattern" beyond spellOut's bounds.
Status splitPattern(std::string_view pattern, std::vector<SplitPattern>* splits);

// The names of the base `base`, as cleanBase joined them.
std::vector<std::string> baseNamesOf(const std::string& base);

// Whether the base `base` leaves the working directory: cleanBase keeps a
// ".." only at its start. Its matches lie outside the tree, where the walk
// judges nothing, so such a base is never listed.
bool baseLeavesTree(const std::string& base);

// Whether the base `base` is a directory, links followed: otherwise the
// pattern has no matches.
bool baseIsDirectory(Env& env, const std::string& base);

// The patterns of a key and the machine's steps (glob.cc).

// A state's position below the base: the component (its place) and what
// the state does there.
enum Aspect : std::uint32_t {
  kReached = 0,  // The directory was reached with the component still to match.
  kNames = 1,    // Entries are matched against the component,
  kStars = 2,    // or the component is "**", which holds in every directory below.
};

// The start of a component of a pattern.
struct GlobPlace {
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

// One pattern: its base, as names, and below it one program for all of its
// components, with the places where components start. A state's position
// is an index into the base's names, or the base's length + 4 × place +
// aspect.
struct GlobSet::Glob {
  std::vector<std::string> baseNames;
  std::uint32_t baseLength = 0;  // baseNames.size()
  Program program;
  std::vector<GlobPlace> places;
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
  bool reached = false;     // The walk entered the base.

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
  Glob(const std::string& base, std::string_view rest, int globRank, std::size_t* left);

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

// What one state makes of one entry.
struct GlobSet::Step {
  bool malformed = false;   // The entry was compared with a malformed component.
  bool matches = false;     // The entry is a match,
  bool strict = false;      // whatever its status (else only when its status,
                            // links followed, can be read).
  bool enters = false;      // The pattern goes on inside the entry, if it is a
  bool guard = false;       // directory (links followed), in `count` states
  std::uint32_t count = 0;  // of these positions, with this guard.
  std::uint32_t one = 0;
  const std::uint32_t* many = nullptr;  // With more than one.
  std::uint32_t at(std::uint32_t i) const { return many == nullptr ? one : many[i]; }
};

// The machine's step, inline: both drivers take it for every entry.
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
  const GlobPlace& place = glob.places[at];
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

// States found by the one name that each waits for, and those that any
// name may advance: one by one, or, where a pattern has several states
// that match names, in one run of its program from all of their starts
// (`runs`, the first `runCount` of them), so that an entry costs no more
// than the pattern's length however many of its places are live.
struct GlobSet::Run {
  std::uint32_t glob = 0;
  State state;                       // One of the states, standing for all.
  std::vector<std::size_t> initial;  // Of the program, before any character.
  bool ends = false;                 // The pattern may end in the component.
};
struct GlobSet::ByName {
  std::unordered_multimap<std::string_view, State> named;
  std::vector<State> scan;
  std::vector<Run> runs;
  std::size_t runCount = 0;
};

}  // namespace quorvel
