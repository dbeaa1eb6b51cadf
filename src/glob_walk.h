// The pattern keys of the index, matched during the walk instead of being
// expanded before it. The walk lists every directory once; a GlobWalk takes
// the entries as the walk visits them, keeps where each pattern stands in
// each directory on the way down, and tells which pattern's rule map an
// entry gets, as globIndex would have entered it in the index.
//
// Where the walk does not see what the expansion would (a link, which the
// walk never follows; a directory whose entries it passes over), the
// GlobWalk matches below the entry itself, through the directories that the
// walk lends it, only to learn whether the expansion would have failed
// there. Where the walk's matching can't be exact, it ends the walk and
// says why (GlobFallback); the run then expands the keys before walking
// again. Every such decision is taken here, but for the reasons known from
// the keys alone, which GlobSet::add gives as it compiles them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config_names.h"
#include "env.h"
#include "glob.h"
#include "ignore.h"
#include "index.h"
#include "status.h"
#include "walk.h"

namespace quorvel {

class GlobWalk {
 public:
  // Prepares every pattern key of `index` (all its texts stay with the
  // index). fallback() tells already whether they can be matched during a
  // walk from the working directory. Below the entries that the walk does
  // not enter, no directory that `passOver` names is listed, and for a
  // pattern key without rules none that `passOverRuleless` names.
  GlobWalk(const Index& index, const IgnoreIndex& ignoreIndex, Env& env,
           PassOver passOver = nullptr, PassOver passOverRuleless = nullptr);
  GlobWalk(const GlobWalk&) = delete;
  GlobWalk& operator=(const GlobWalk&) = delete;

  // Whether there are pattern keys and nothing so far keeps them from
  // being matched during the walk.
  bool matchesDuringWalk() const { return fallback_ == GlobFallback::kNone && !rules_.empty(); }

  // At the walk root, the directory visited at depth 0, in a walk by
  // `visitor`, which lends the walk's directories.
  void start(const WalkVisitor& visitor);

  // The entry `path` (the walk joins its parent's path and the entry's
  // name, from `nameStart` on, with one separator) at `depth` > 0, of kind
  // `kind`, that the walk visits now. Sets `*matched` to the rule map of
  // the highest ranked pattern that matches it when it is a directory,
  // links followed. False where the matching can't be exact: the walk must
  // end with stop().
  //
  // A regular file or other entry that can't lead anywhere (EntryKind::
  // kOther) is never stepped: no pattern goes on inside it, so it reaches
  // no base and leaves no states, and what it matches governs nothing.
  bool step(std::string_view path, std::size_t nameStart, std::size_t depth, EntryKind kind,
            const RuleMap** matched) {
    return kind == EntryKind::kOther || levels_[depth - 1].states.empty() ||
           match(path, nameStart, depth, kind, matched);
  }

  // The directory just stepped at `depth` > 0 is entered: its entries are
  // visited next.
  void enter(std::size_t depth) {
    if (levels_.size() <= depth + 1) deepen(depth);
    Level& level = levels_[depth];
    if (levels_[depth - 1].states.empty()) {
      level.states.clear();
    } else {
      // children_ takes the buffer, to be cleared before it is used again.
      level.states.own.swap(children_.own);
      level.states.stars = children_.stars;
    }
    level.index.clear();
    level.identified = false;
  }

  // The directory just stepped at `depth` > 0 is passed over: the walk
  // does not read its entries. False where the matching can't be exact:
  // the walk must end with stop().
  bool passOver(std::string_view path, std::size_t depth) {
    return levels_[depth - 1].states.empty() || children_.empty() ||
           matchUnwalked(path, depth, EntryKind::kDirectory);
  }

  // The walked entry whose full path is `fullPath` has an index key of its
  // own. False when that key may be a pattern key, which the expansion
  // would have replaced or left: the walk must end with stop().
  bool ownKey(std::string_view fullPath) {
    return !isPatternKey(fullPath) || fallBack(GlobFallback::kKeyNamesPath);
  }

  // What ends the walk when step(), passOver() or ownKey() gave false: a
  // signal for finish() and the run, which then expands the keys; it
  // reaches no user.
  static Status stop() { return Status::stopped(); }

  // After the walk, which ended with `walked`: why its matches can't stand,
  // or kNone when they do.
  GlobFallback finish(const Status& walked);

  // Why the keys can't be matched during the walk; kNone while they can.
  GlobFallback fallback() const { return fallback_; }

 private:
  // Where the patterns stand in the directory at one depth of the way down.
  struct Level {
    GlobSet::States states;
    GlobSet::StateIndex index;  // The states by name.
    bool identified = false;    // `identity` has been read.
    FileId identity;
  };

  // Records why the walk's matches of the pattern keys can't be exact;
  // false.
  bool fallBack(GlobFallback reason);
  // step() for an entry of a directory where some pattern stands, of any
  // kind but kOther.
  bool match(std::string_view path, std::size_t nameStart, std::size_t depth, EntryKind kind,
             const RuleMap** matched);
  // Makes room for the states below `depth`.
  void deepen(std::size_t depth);
  // Matches below the entry `path` at `depth`, which the walk does not
  // enter, in children_.
  bool matchUnwalked(std::string_view path, std::size_t depth, EntryKind kind);
  // The status of the link `name` at `depth`, followed, read in its
  // parent. `*exhausted` tells a parent that could not be opened for want
  // of handles.
  bool readTarget(std::string_view name, std::size_t depth, FileStatus* status, bool* exhausted);
  // Reads the identity of each directory above `depth` that has none yet.
  bool identifyAbove(std::size_t depth, Dir parent);

  Env& env_;
  const WalkVisitor* visitor_ = nullptr;
  GlobSet globSet_;
  // Each pattern key's rule map, by rank: its place among the pattern
  // keys in byte order, the order in which globIndex takes them.
  std::vector<const RuleMap*> rules_;
  GlobFallback fallback_ = GlobFallback::kNone;
  std::vector<Level> levels_;
  GlobSet::States children_;  // Of the entry being visited.
  std::vector<GlobSet::State> expanded_;
  std::vector<FileId> ancestors_;
  GlobSet::LinkedDirs linkedDirs_;
  std::string hostPath_;
  std::string hostName_;
  // globIndex reads the status of every match.
  const GlobSet::MatchHandler readsStatus_;
  const PassOver passOver_;
  const PassOver passOverRuleless_;
};

}  // namespace quorvel
