// The glob expander for directory keys: matches a relative pattern with
// "**", "*", "?", classes "[...]" and alternatives "{a,b}" against the file
// system, one path component at a time. All file-system access goes through
// walk.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os.h"
#include "status.h"

namespace quorvel {

// Whether a backslash in a pattern escapes the character after it. Where the
// separator is the backslash, every backslash separates components instead.
inline constexpr bool kGlobEscapes = kSeparator != '\\';

// Whether the whole of `name` matches `pattern`, the pattern of one path
// component: "?" is one code point, "*" any run (also "**" here), "[...]" a
// class ("^" negates; members are code points or ranges "a-z"), "{a,b}"
// alternatives (nested, possibly empty), and with `escapes` a backslash makes
// the next character literal. "/" is an ordinary character here. Names are
// compared as UTF-8 code points without case folding; bytes that are not
// valid UTF-8 are single units that match "?", "*" and themselves.
// Fails with "syntax error in pattern" when `pattern` is malformed, whatever
// `name` is. Allocates nothing once the calling thread has seen a pattern
// of that size; time is linear in the pattern's length times the name's.
Result<bool> matchComponent(std::string_view pattern, std::string_view name,
                            bool escapes = kGlobEscapes);

// The paths that `pattern` matches, relative to the working directory,
// joined with the separator, without a leading "." component. The literal
// base (up to the last "/" before the first "*", "?", "[", "{" or escaping
// backslash) is cleaned lexically and carried as spelled; the rest is
// matched against sorted directory listings, depth first. A "**" component
// descends through links to directories but never into a directory that is
// already on the path from the base to where it stands (same device and
// inode), so link cycles end. Alternatives that contain "/" are expanded
// textually first and their matches concatenated. Fails with "syntax error
// in pattern" as soon as an entry is compared with a malformed component
// (never for parts that no comparison reaches), or with "too many
// alternatives in pattern" when the alternatives spanning components expand
// to more than 10000 patterns.
Result<std::vector<std::string>> expandGlob(std::string_view pattern);

// A directory's device and inode.
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

// Glob patterns matched while a walk goes down the tree, so that the
// directories below the walk root that they match are found from the walk's
// own listings, without a traversal of their own. Each pattern matches
// exactly what expandGlob would: the walker keeps the states of the patterns
// in each directory it enters and asks step() for each entry. Where the walk
// does not go (a link to a directory, a directory whose entries it passes
// over), expandBelow() does what expandGlob would do below it.
class WalkGlobs {
 public:
  // Where a pattern stands in one directory: it is still to meet the base
  // name `position` there (position < the base's length), or the directory
  // was entered with the component position - the base's length. `guard`:
  // entered by a "**", which never enters a directory that is already on
  // the way down from the base.
  struct State {
    std::uint32_t glob = 0;
    std::uint32_t position = 0;
    bool guard = false;
  };
  using States = std::vector<State>;

  enum class Plan {
    kDuringWalk,  // Added.
    kNoMatches,   // The base is no directory: the pattern matches nothing.
    kBeforeWalk,  // Only expandGlob can match it (a malformed component, too
                  // many alternatives, a base outside the working directory
                  // or reached through a link).
  };
  // An entry as the walk saw it, links not followed.
  enum class Kind { kDirectory, kLink, kOther };
  // What the patterns make of one entry.
  struct Outcome {
    int rank = -1;        // The highest rank of the patterns that match it.
    bool strict = false;  // One of them needs its status (links followed) to
                          // be readable; the others pass over an entry whose
                          // status can't be read.
  };

  WalkGlobs();
  ~WalkGlobs();
  WalkGlobs(const WalkGlobs&) = delete;
  WalkGlobs& operator=(const WalkGlobs&) = delete;

  // Adds the pattern key `pattern` (as expandGlob takes it) with `rank`;
  // where patterns match one directory, the highest rank wins. `*base` gets
  // its literal base, cleaned (empty for the working directory).
  Plan add(std::string_view pattern, int rank, std::string* base);
  bool empty() const { return globs_.empty(); }

  // The states of the walk root.
  void start(States* states);

  // Matches the entry `name` of a directory whose states are `parent`:
  // `*out` tells whether the entry itself matches, `*child` gets the states
  // of the entry should it be entered as a directory (links followed).
  void step(const States& parent, std::string_view name, Kind kind, Outcome* out, States* child);

  // Receives a match; a failure ends the matching with it.
  using MatchHandler = std::function<Status(const std::string& match)>;

  // Matches the state `state` of the directory `path`, which the walk does
  // not enter, as expandGlob would there, handing each match to `onMatch`
  // as it is found. `ancestors` holds the identity of each directory from
  // the pattern's base down to the parent of `path`. Fails like expandGlob
  // or `onMatch`, and when `state` has not reached the base.
  Status expandBelow(const std::string& path, const State& state,
                     const std::vector<FileIdentity>& ancestors, const MatchHandler& onMatch);

  // The number of components of the base of the pattern of `state`.
  std::size_t baseDepth(const State& state) const;

  // Whether step() has entered the base of every pattern: when it has not,
  // the walk went elsewhere (the file system ignores case, or the base can
  // be reached but not listed on the way) and expandGlob must be asked.
  bool basesReached() const;

 private:
  struct Glob;
  std::vector<std::unique_ptr<Glob>> globs_;
};

}  // namespace quorvel
