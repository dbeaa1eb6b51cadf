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
// again. Every such decision is taken here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "env.h"
#include "glob.h"
#include "status.h"
#include "walk.h"

namespace quorvel {

class GlobWalk {
 public:
  // Prepares every pattern key of `index` (all its texts stay with the
  // index). fallback() tells already whether they can be matched during a
  // walk from the working directory.
  GlobWalk(const Index& index, const IgnoreIndex& ignoreIndex, Env& env);
  GlobWalk(const GlobWalk&) = delete;
  GlobWalk& operator=(const GlobWalk&) = delete;

  // Whether there are pattern keys and nothing so far keeps them from
  // being matched during the walk.
  bool matchesDuringWalk() const { return fallback_ == GlobFallback::kNone && !rules_.empty(); }

  // At the walk root, the directory visited at depth 0.
  void start();

  // The entry `path` (the walk joins its parent's path and `name` with one
  // separator) at `depth` > 0, of kind `kind`, that the walk visits now.
  // Sets `*matched` to the rule map of the highest ranked pattern that
  // matches it when it is a directory, links followed. A directory is then
  // entered with its pattern states, for the visits of its entries, which
  // come next. Fails, ending the walk, where the matching can't be exact.
  // `visitor` tells which directories the walk passes over and lends the
  // walk's directories.
  Status step(std::string_view path, std::string_view name, std::size_t depth, EntryKind kind,
              const WalkVisitor& visitor, const RuleMap** matched) {
    if (levels_.size() <= depth) levels_.resize(depth + 1);
    children_.clear();
    if (!levels_[depth - 1].states.empty()) {
      if (Status s = match(path, name, depth, kind, visitor, matched); !s.ok()) return s;
    }
    if (kind == EntryKind::kDirectory) enter(depth);
    return Status();
  }

  // The walked entry whose full path is `fullPath` has an index key of its
  // own. Fails when that key may be a pattern key, which the expansion
  // would have replaced or left.
  Status ownKey(std::string_view fullPath) {
    if (isPatternKey(fullPath)) return fallBack(GlobFallback::kKeyNamesPath);
    return Status();
  }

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

  // Ends the walk: its matches of the pattern keys can't be exact.
  Status fallBack(GlobFallback reason);
  // Makes children_ the states of the directory just visited at `depth`.
  void enter(std::size_t depth);
  // step() for an entry of a directory where some pattern stands.
  Status match(std::string_view path, std::string_view name, std::size_t depth, EntryKind kind,
               const WalkVisitor& visitor, const RuleMap** matched);
  // Matches below the entry `path` at `depth`, which the walk does not
  // enter, in children_.
  Status matchUnwalked(std::string_view path, std::size_t depth, EntryKind kind, WalkDirs& dirs);
  // The status of the link `name` at `depth`, followed, read in its
  // parent. `*exhausted` tells a parent that could not be opened for want
  // of handles.
  bool readTarget(std::string_view name, std::size_t depth, WalkDirs& dirs, FileStatus* status,
                  bool* exhausted);
  // Reads the identity of each directory above `depth` that has none yet.
  bool identifyAbove(std::size_t depth, Dir parent, WalkDirs& dirs);

  Env& env_;
  GlobSet globs_;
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
};

}  // namespace quorvel
