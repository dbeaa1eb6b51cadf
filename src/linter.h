// The Linter: builds the index and the ignore set from a Config, walks the
// tree below the working directory, validates every directory name and every
// file name against the rules that govern it, and records an Error for each
// name that failed all of its rules, in walk order.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "config.h"
#include "env.h"
#include "error.h"
#include "glob.h"
#include "index.h"
#include "status.h"

namespace quorvel {

class GlobWalk;
struct Judging;
struct GovernedEntry;
class UnjudgedDirs;
struct WalkStats;

// What a run hands on besides its validation: each entry as the walk
// governs it (governed_walk.h), on the same walk.
class EntryObserver {
 public:
  virtual ~EntryObserver() = default;
  // The run's index is built, its pattern keys not yet expanded; the walk
  // follows.
  virtual void begin(const Index& index) = 0;
  // `entry` was validated; `failed`: its name failed all of its rules, and
  // an Error was recorded for it.
  virtual void entry(const GovernedEntry& entry, bool failed) = 0;
  // The walk starts again from nothing: what was handed so far does not
  // stand.
  virtual void restart() = 0;
};

class Linter {
 public:
  // Lints the tree of `env`, the host's by default.
  explicit Linter(Env* env = Env::Default()) : env_(env) {}

  // Runs the whole check. Fails with the first error of the index, the glob
  // expansion, a rule that could not judge a name, or "%s not found" (with
  // the walk root) for an entry whose status could not be read. The
  // recorded Errors are only meaningful when this succeeds. With
  // `observer`, each entry is also handed to it.
  Status Run(const Config& config, EntryObserver* observer = nullptr);

  // Validate one directory or file by its full path `path`, its base name
  // `base`, and the rule map that governs it (getConfig's answer, possibly
  // null): a directory by the ".dir" rules, never the root ".", a file by
  // the rules of its longest configured ending.
  Status validateDir(const RuleMap* rules, std::string_view base, std::string_view path);
  Status validateFile(const RuleMap* rules, std::string_view base, std::string_view path);

  // The same for the entry that the walk visits as `walkedPath` (its full
  // path is getFullPath's), judged as `judging` says (findJudging's answer
  // for it).
  Status validateWalked(const Judging& judging, std::string_view walkedPath);

  // After Run: its index, with the pattern keys as the walk that stood
  // used them.
  const Index* index() const { return index_.get(); }

  void addError(std::unique_ptr<Error> error);
  // The recorded Errors, in the order recorded.
  const std::vector<std::unique_ptr<Error>>& getErrors() const;

  std::vector<std::unique_ptr<Error>> Errors;

  // Whether Run may match the glob keys of the index during the walk rather
  // than expand them before it (the result is the same).
  bool globsDuringWalk = true;
  // Where Run's walk keeps its counts (walk.h), for measurements; none when
  // null.
  WalkStats* walkStats = nullptr;
  // After Run: whether the result came from a walk that matched them, and
  // otherwise why they were expanded before the walk (kNone when there was
  // no pattern key, or matching during the walk was not allowed).
  bool matchedGlobsDuringWalk() const { return matchedGlobsDuringWalk_; }
  GlobFallback globFallback() const { return globFallback_; }

  // Whether Run lists no directory below which nothing can be judged
  // (UnjudgedDirs): the names judged are the same either way, and below
  // such a directory nothing can fail the run.
  bool prunesUnjudged = true;

 private:
  // Runs `list` on `name`; `*failed` tells whether every rule failed. A
  // rule that could not judge ends the validation with its error.
  Status validateName(const RuleList& list, std::string_view name, bool* failed);
  // Validates as `judging` says; records an Error when every rule failed,
  // for `path`, a full path, or with `walked` the path as the walk visits
  // it.
  Status validate(const Judging& judging, std::string_view path, bool walked);

  // Walks from the walk root "."; with `globWalk`, the pattern keys are
  // matched during the walk; with `observer`, entries are handed to it.
  Status walk(const IgnoreIndex& ignoreIndex, const UnjudgedDirs& unjudged, GlobWalk* globWalk,
              EntryObserver* observer);

  template <bool kObserved>
  struct Validation;

  // The index outlives Run: recorded Errors refer to its rule lists.
  std::unique_ptr<Index> index_;
  Env* env_;
  bool matchedGlobsDuringWalk_ = false;
  GlobFallback globFallback_ = GlobFallback::kNone;
  mutable std::shared_mutex mutex_;
};

}  // namespace quorvel
