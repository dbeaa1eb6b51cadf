// The directories below which no rule can judge anything, told from a
// directory's path alone, so that the walk need not list them, nor the
// glob keys' matching. A directory is one when a key written `{}` gives it
// no rules (a glob key '**/NAME' for every directory named NAME, or a key
// that is its own path), no key with rules lies below it, and no glob key
// with rules can match it or anything below it. Everything below it is then
// governed by empty rule maps: not listing it changes no judged name, and
// nothing there (an entry whose status can't be read, a link that a key
// without rules matches but that leads nowhere) can fail the run.
//
// A glob key without rules is matched neither there nor inside ignored
// folders (skipsRuleless): what it matches there governs nothing either.
//
// It is built from the index before the glob keys are expanded, and keeps
// the keys' structure in a tree of its own, so it answers alike before and
// after the expansion. skips() may run on several threads at once.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ignore.h"
#include "index.h"
#include "string_set.h"

namespace quorvel {

class UnjudgedDirs {
 public:
  // Passes over no directory.
  UnjudgedDirs() = default;
  // From the keys of `index`, whose texts must outlive this, and the ignore
  // set `ignoreIndex`, which must outlive it too.
  UnjudgedDirs(const Index& index, const IgnoreIndex& ignoreIndex);

  // Whether the entries of the directory at the walked path `path` (no
  // leading "." component) need not be read: nothing below it can be
  // judged. Never the root. Costs a test of the name's length for most
  // directories, and a lookup per component of `path` for the few whose
  // name a key written `{}` names.
  bool skips(std::string_view path) const;
  // Whether a glob key without rules lists the directory at the walked path
  // `path`: not where skips() is true, nor where the path is ignored.
  bool skipsRuleless(std::string_view path) const {
    return ignoreIndex_ != nullptr && (shouldIgnore(*ignoreIndex_, path) || skips(path));
  }

 private:
  // Marks `node`, a key with rules, in judgedWithin_ and judgedBelow_.
  void markJudged(const Index::Node* node);
  // Records how deep the glob key `text`, which has rules, can match.
  void addReach(std::string_view text);

  const IgnoreIndex* ignoreIndex_ = nullptr;
  bool active_ = false;
  // The names of the directories that may be passed over: NAME of each
  // '**/NAME' written `{}`, and the last name of each such literal key.
  PathSet names_;
  PathSet starNames_;  // NAME of each '**/NAME' written `{}`.
  // Every key of the index, literal or glob, by the same components.
  Index keys_;
  std::unordered_set<const Index::Node*> emptyKeys_;  // Literal keys written `{}`.
  // The nodes at or below whose label a key has rules, and those below
  // whose label's end one has.
  std::unordered_set<const Index::Node*> judgedWithin_;
  std::unordered_set<const Index::Node*> judgedBelow_;
  // The literal base of each glob key with rules, in full-path form, with
  // the depth of the deepest directory that the key can match (kAnyDepth
  // where that has no bound, as with "**"); reachLengths_ tells which
  // lengths of bases there are.
  static constexpr std::size_t kAnyDepth = static_cast<std::size_t>(-1);
  StringMap<std::size_t> reach_;
  std::vector<bool> reachLengths_;
};

}  // namespace quorvel
