// The glob expander for directory keys: matches a relative pattern with
// "**", "*", "?", classes "[...]" and alternatives "{a,b}" against the file
// system, one path component at a time. All file-system access goes through
// env.h.
//
// One state machine says how a pattern advances over the entries of one
// directory (GlobSet::closure and GlobSet::advance); two drivers feed it: the
// expansion, which lists directories itself (expandGlob, GlobSet::expandUnwalked),
// and the walk, which hands it the entries that it lists anyway
// (GlobSet::stepMachine). Alternatives that span components are part of the
// machine: a pattern is one automaton whatever the number of combinations
// of its alternatives.
//
// The engine's files: glob_program.h/.cc compile a pattern to its automaton
// and run names through it; glob_pattern.cc reads the text of patterns
// (groups, the literal base, spelling groups out); glob.cc is the machine
// and the walk's driver; glob_expand.cc the expansion's driver;
// glob_internal.h what they share. glob_testing.h has the calls that only
// tests, fuzzers and benchmarks make.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "env.h"
#include "os.h"
#include "status.h"

namespace quorvel {

// Whether a backslash in a pattern escapes the character after it. Where the
// separator is the backslash, every backslash separates components instead.
inline constexpr bool kGlobEscapes = kSeparator != '\\';

// The paths that `pattern` matches, relative to the working directory,
// joined with the separator, without a leading "." component. The literal
// base (up to the last "/" before the first "*", "?", "[", "{" or escaping
// backslash) is cleaned lexically and carried as spelled; the rest is
// matched against sorted directory listings, depth first. A group whose
// alternatives make a component of the base that cleaning drops or folds
// ("{x,}/a*", "{x/..}/*") is read as the texts that it spells out, each
// with its own base, in turn. A "**" component descends through links to
// directories but never into a directory that is already on the path from
// the base to where it stands (same device and inode); below a link it
// never enters the working directory, wherever the base stands (so that
// the texts that a key spells out, with other bases, enter the same), and
// enters each directory once for each place of the pattern, whichever link
// leads to it first: link cycles end, and webs of links cost no more than
// their directories. Alternatives that contain "/" match as the
// patterns that they spell out would match together; where the status of a
// match can't be read, the first such match of those patterns, taken one
// after the other, comes first. Fails with "syntax error in pattern" as
// soon as an entry is compared with a malformed component (never for parts
// that no comparison reaches). Groups are delimited before classes are
// read, and a component is "**" when it is exactly that with its groups
// replaced. Only the groups that a class depends on are spelled out (a
// class that holds a group or runs past the end of its alternative), and
// the pattern fails with "too many alternatives in pattern" when that gives
// more than 10000 patterns, or more bytes than a multiple of its length.
//
// With `passOver`, a directory (a path as a match spells it) for which it
// is true is not listed, nor is a base below one: nothing below it
// matches, and nothing there can fail the expansion.
using PassOver = std::function<bool(std::string_view path)>;
Result<std::vector<std::string>> expandGlob(std::string_view pattern, Env& env = *Env::Default(),
                                            const PassOver& passOver = nullptr);

// Why the pattern keys of a run can't be matched during its walk, so that
// they must be expanded before it. Matching during the walk gives the same
// rules and reports as the expansion wherever the walk sees what the
// expansion would see; these are the cases where it can't tell:
enum class GlobFallback {
  kNone,
  // Known before the walk, from the pattern keys (GlobSet::add, but for
  // kBaseIgnored, which GlobWalk tells from the ignore entries):
  kMalformed,            // A malformed component: only the expansion knows
                         // whether an entry is ever compared with it.
  kTooManyAlternatives,  // Groups that must be spelled out expand too far,
                         // or the key costs too much to analyse.
  kBaseOutside,          // The base lies outside the working directory,
  kBaseThroughLink,      // or is reached through a link, which the walk never
                         // follows,
  kBaseIgnored,          // or is passed over as ignored.
  // Known during or after the walk (GlobWalk):
  kUnreadableEntry,  // An entry's status can't be read where a pattern reaches.
  kUnreadableMatch,  // A match's status (links followed) can't be read: the
                     // expansion ends with that error, in its own order.
  kKeyNamesPath,     // A path is named exactly like a pattern key, which the
                     // expansion may or may not leave in the index.
  kBaseNotReached,   // The walk never entered a pattern's base (a file
                     // system that ignores case, an unreadable directory).
  kWalkFailed,       // The walk ended in an error, which the expansion's
                     // errors would have come before.
};

// Compiled pattern keys and the state machine that matches them, one
// directory entry at a time. A state says where one pattern stands in one
// directory: it is still to meet the base name `position` there (position
// < the base's length; the walk reaches a base through its own listings),
// or, below the base, at which start of a component of the pattern it
// stands and how: reached there, matching entries against that component,
// or in a "**" there. `guard`: reached through a "**", which never enters
// a directory that is already on the way down from the base.
//
// Threads: add() builds the set before any matching. After it, the const
// calls (empty, start, baseDepth) may run on several threads at once. The
// others write scratch: every call that compiles or runs a pattern's
// program (stepMachine, expandUnwalked, expandGlob, and add) writes the scratch
// of the calling thread, which is its own; stepMachine(), allStates() and
// expandUnwalked() also write the set's own scratch (closed_, together_,
// starts_, childPlaces_, indexedChild_) and that of its patterns (their
// marks, frames and nexts, and `reached`, which basesReached() reads). So
// one walk runs on a GlobSet at a time, on one thread at a time, and each
// StateIndex is its directory's, written by that walk's stepMachine() alone.
class GlobSet {
 public:
  struct State {
    std::uint32_t glob = 0;
    std::uint32_t position = 0;
    bool guard = false;
  };
  class StarGroup;

  // The states of one directory. A "**" stays in the same state in every
  // directory below the one where it was reached, so the "**" states that
  // a directory inherits are kept in a group that all the directories
  // below share (`stars`, all guarded) rather than copied into each; `own`
  // holds the rest: the states in which the directory was reached by its
  // name, "**" components just reached among them.
  class States {
   public:
    bool empty() const { return own.empty() && stars == nullptr; }
    void clear() {
      own.clear();
      stars = nullptr;
    }

    std::vector<State> own;
    // Owned by the StateIndex of the directory whose subdirectories share
    // it, so it lives as long as the walk is below that directory.
    const StarGroup* stars = nullptr;
  };

  // What the patterns of a walk make of one entry.
  struct Outcome {
    int rank = -1;        // The highest rank of the patterns that match it.
    bool strict = false;  // One of them needs its status to be readable.
  };

  GlobSet();
  ~GlobSet();
  GlobSet(const GlobSet&) = delete;
  GlobSet& operator=(const GlobSet&) = delete;

  // Adds the pattern key `pattern` (as expandGlob takes it) with `rank`, to
  // be matched during a walk from the working directory; where patterns
  // match one directory, the highest rank wins. `*bases` gets the literal
  // bases that are directories, cleaned (empty for the working directory):
  // one, or several where groups stand in the base (as expandGlob reads
  // them), or none, so that the pattern matches nothing.
  GlobFallback add(std::string_view pattern, int rank, std::vector<std::string>* bases,
                   Env& env = *Env::Default());
  bool empty() const { return globs_.empty(); }

  // The walk's driver. The states of the walk root, then, for the entry
  // `name` of a directory whose states are `parent`: `*out` tells whether
  // the entry itself matches, `*child` (empty before) gets the states of
  // the entry should it be entered as a directory (links followed).
  //
  // `index` is kept with `parent` and cleared whenever `parent` changes: a
  // directory with many states (thousands of pattern keys) would cost as
  // many comparisons per entry, so stepMachine() finds the states that wait for
  // one name by that name, and works out once the "**" group that its
  // subdirectories share.
 private:
  struct ByName;  // The states of a directory filed by name (glob_internal.h).

 public:
  class StateIndex {
   public:
    StateIndex();
    ~StateIndex();
    StateIndex(StateIndex&&) noexcept;
    StateIndex& operator=(StateIndex&&) noexcept;
    void clear() {
      built_ = false;
      steps_ = 0;
      starsBuilt_ = false;
      childStars_ = nullptr;
    }

   private:
    friend class GlobSet;
    bool built_ = false;
    std::size_t steps_ = 0;           // Entries stepped through without the index.
    std::unique_ptr<ByName> byName_;  // Made when first built.
    int lastRank_ = -1;               // The highest rank of a last "**" of `parent.own`.
    bool starsBuilt_ = false;
    const StarGroup* childStars_ = nullptr;  // `group_`, or the group from above.
    std::shared_ptr<StarGroup> group_;       // Kept from one directory to the next.
  };
  void startMachine(States* states) const;
  void stepMachine(const States& parent, StateIndex* index, std::string_view name, EntryKind kind,
                   Outcome* out, States* child);
  // Every state of `states` once (own ones and the group's, a state in
  // both guarded only if both are), into `*out`.
  void allStates(const States& states, std::vector<State>* out);

  // Receives a match: the entry `name` of the open directory `dir`, whose
  // path is `match`. A failure ends the matching with it.
  using MatchHandler = std::function<Status(Dir dir, const char* name, const std::string& match)>;

  // The directories below followed links that expansions have entered, by
  // identity, pattern and place in it.
  class LinkedDirs {
   public:
    // Whether `id` is entered in `state` for the first time; records it.
    bool enter(const FileId& id, const State& state) {
      return entered_.insert(Key{id, state.glob, state.position}).second;
    }
    // Forgets what was entered, not the working directory.
    void clear() { entered_.clear(); }
    // The working directory, which a "**" below a link does not enter.
    void setRoot(const FileId& id) {
      root_ = id;
      hasRoot_ = true;
    }
    bool isRoot(const FileId& id) const { return hasRoot_ && id == root_; }

   private:
    FileId root_;
    bool hasRoot_ = false;
    struct Key {
      FileId id;
      std::uint32_t glob;
      std::uint32_t position;
      bool operator==(const Key&) const = default;
    };
    struct KeyHash {
      std::size_t operator()(const Key& key) const {
        const std::uint64_t place = (std::uint64_t{key.glob} << 32) | key.position;
        return std::hash<std::uint64_t>()((key.id.inode * 31 + key.id.device) * 31 + place);
      }
    };
    std::unordered_set<Key, KeyHash> entered_;
  };

  // The expansion's driver, for a directory `path`, the entry `name` of the
  // open directory `parent`, in `state`, that the walk does not enter (a
  // link to a directory, `throughLink`, or a directory whose entries it
  // passes over): matches there as expandGlob would, handing each match to
  // `onMatch` as it is found. Directories are opened and entries' status
  // read relative to open directories, so the length of `path` is no
  // limit. `ancestors` holds the identity of each directory from the
  // pattern's base down to `parent`. Fails like expandGlob or `onMatch`,
  // and when `state` has not reached the base.
  //
  // Below a followed link, a directory is entered only if `linked` does not
  // hold it in that state yet, and a "**" keeps out only the working
  // directory (as `linked` names it), not every directory on the way down,
  // as in expandGlob: so every directory that many links lead to is
  // entered once for each place over all the calls that share `linked`,
  // and the calls enter every directory and place that expandGlob enters
  // below those links, whatever the order of the links. The matches there
  // are those of a directory and a name, not of a path: a later call gives
  // none for a directory entered before. That serves a caller that needs to
  // know only whether some match, below any link, fails where expandGlob
  // would read its status. The directories that `passOver` names are
  // passed over, as by expandGlob.
  Status expandUnwalked(Dir parent, const char* name, const std::string& path, bool throughLink,
                        const State& state, const std::vector<FileId>& ancestors,
                        LinkedDirs* linked, const MatchHandler& onMatch, Env& env = *Env::Default(),
                        const PassOver& passOver = nullptr);

  // The number of components of the base of the pattern of `state`.
  std::size_t baseDepth(const State& state) const;
  // The rank of the pattern of `state`.
  int rankOf(const State& state) const;

  // Whether stepMachine() has entered the base of every pattern.
  bool basesReached() const;

 private:
  friend Result<std::vector<std::string>> expandGlob(std::string_view pattern, Env& env,
                                                     const PassOver& passOver);
  // The patterns, the machine's steps and the expansion's state
  // (glob_internal.h, glob_expand.cc).
  struct Glob;
  struct Step;
  struct Run;
  struct Expansion;

  // The machine. closure() appends to `*out` the states in which a
  // directory reached in `target` is matched: the component itself, and
  // where it is "**", the components after it, then the "**". advance()
  // matches one entry of that directory, a final link not followed, in one
  // of those states.
  static void closure(Glob& glob, const State& target, std::vector<State>* out);
  static inline Step advance(Glob& glob, const State& state, std::string_view name, EntryKind kind);
  // The step of the last run of the program of `glob`, or of a run of
  // `name` from the instruction `start`.
  static Step ranStep(Glob& glob, EntryKind kind);
  static Step ranStep(Glob& glob, std::size_t start, std::string_view name, EntryKind kind);
  // The step of a run of `name` from the states `initial` (made by
  // runStarts(), which told `ends`).
  static Step runAll(Glob& glob, const std::vector<std::size_t>& initial, bool ends,
                     std::string_view name, EntryKind kind);
  // The initial states of one run from the starts of the `count` states
  // of `glob` at `states`, all of which runsProgram(); whether the pattern
  // may end in the component of one of them.
  bool runStarts(Glob& glob, const State* states, std::size_t count,
                 std::vector<std::size_t>* initial);
  Status expandInto(Expansion& x, const State& target, Dir parent, const char* name);

  // The patterns of a key's rest below its base, and the expansion of one
  // rest (`*spans`: alternatives that span components were matched).
  static Status makeGlobs(const std::string& base, std::string rest, int rank,
                          std::vector<std::unique_ptr<Glob>>* globs);
  static Status expandRest(const std::string& base, std::string rest, Env& env,
                           const PassOver& passOver, std::vector<std::string>* matches,
                           bool* spans);
  // The first match whose status can't be read, in the order of the
  // patterns that the alternatives spell out; empty when there is none.
  static Result<std::string> firstUnreadable(const std::string& base, std::string rest, Env& env,
                                             const PassOver& passOver);

  // The name that `state` alone waits for, or an empty view when any name
  // may advance it.
  std::string_view nameOf(const State& state) const;
  // Files `states` in `*index`: by their names where `named`, else to be
  // scanned, and the states of a pattern that match names to be run
  // together.
  void fileStates(const std::vector<State>& states, bool named, ByName* index);
  // Whether `state` matches names by a run of its pattern's program.
  bool runsProgram(const State& state) const;
  bool isDoubleStar(const State& state) const;
  void buildIndex(const States& parent, StateIndex* index);
  // The group of "**" states that the subdirectories of a directory in
  // `parent` share.
  const StarGroup* childStars(const States& parent, StateIndex* index);
  // stepMachine() for one closed state; adds to `child` without repeating a state.
  void stepState(Glob& glob, const State& state, std::string_view name, EntryKind kind,
                 Outcome* out, States* child);
  void apply(Glob& glob, const State& state, const Step& step, Outcome* out, States* child);
  // stepState() for the states of `index` that `name` may advance.
  void stepByName(const ByName& index, std::string_view name, EntryKind kind, Outcome* out,
                  States* child);
  void addChild(std::vector<State>* child, const State& state);

  std::vector<std::unique_ptr<Glob>> globs_;
  // Where each state of a large `child` of stepMachine() stands in it, by glob and
  // position; valid for `indexedChild_` only.
  std::unordered_map<std::uint64_t, std::size_t> childPlaces_;
  const std::vector<State>* indexedChild_ = nullptr;
  std::vector<State> closed_;    // Scratch of stepMachine().
  std::vector<State> together_;  // Scratch of fileStates().
  std::vector<std::size_t> starts_;
};

}  // namespace quorvel
