// The linter: the run of the whole check (the index and the ignore set
// built from the Config, the governed walk from the working directory, and
// the glob keys matched during it or expanded before it), and the
// validation of one name against its rules.
#include "linter.h"

#include <mutex>
#include <unordered_map>

#include "glob_walk.h"
#include "governed_walk.h"
#include "judging.h"
#include "os.h"
#include "rule.h"
#include "task_group.h"
#include "unjudged.h"
#include "walk.h"

namespace quorvel {
// The linter's handler of the governed walk: each entry is validated, and
// with `kObserved` also handed to the run's observer.
template <bool kObserved>
struct Linter::Validation {
  Linter& linter;
  EntryObserver* observer;

  // The observer is told what a nested key replaced.
  static constexpr bool kTracksReplaced = kObserved;

  Status entry(const GovernedEntry& entry) {
    if constexpr (kObserved) {
      // The walk's thread alone records Errors while it runs.
      const std::size_t recorded = linter.Errors.size();
      if (Status s = linter.validateWalked(entry.judging, entry.path); !s.ok()) return s;
      observer->entry(entry, linter.Errors.size() != recorded);
      return Status();
    } else {
      // Only the parts that the validation reads leave the walk: the rest
      // of the entry need not be made.
      const Judging judging = entry.judging;
      return linter.validateWalked(judging, entry.path);
    }
  }
};

namespace {

template <typename Handler>
Status walkWith(const Index& index, const IgnoreIndex& ignoreIndex, const UnjudgedDirs& unjudged,
                GlobWalk* globWalk, Handler handler, Env* env, WalkStats* stats) {
  GovernedWalk<Handler> visitor(index, ignoreIndex, unjudged, kRootPath, globWalk, handler);
  WalkOptions options;
  options.env = env;
  options.stats = stats;
  return walkTree(kRootPath, visitor, options);
}

}  // namespace

Status Linter::walk(const IgnoreIndex& ignoreIndex, const UnjudgedDirs& unjudged,
                    GlobWalk* globWalk, EntryObserver* observer) {
  if (observer == nullptr) {
    return walkWith(*index_, ignoreIndex, unjudged, globWalk, Validation<false>{*this, nullptr},
                    env_, walkStats);
  }
  return walkWith(*index_, ignoreIndex, unjudged, globWalk, Validation<true>{*this, observer}, env_,
                  walkStats);
}

Status Linter::Run(const Config& config, EntryObserver* observer) {
  const IgnoreIndex ignoreIndex = config.getIgnoreIndex();
  Result<Index> index = config.getIndex(*config.getLs());
  if (!index.ok()) return index.status();
  index_ = std::make_unique<Index>(std::move(index.value()));
  if (observer != nullptr) observer->begin(*index_);
  // Told from the keys as written, before any expansion rewrites them.
  const UnjudgedDirs unjudged =
      prunesUnjudged ? UnjudgedDirs(*index_, ignoreIndex) : UnjudgedDirs();
  GlobRoute route;
  const Status s = walkGoverned(
      config, *index_, ignoreIndex, unjudged, *env_, globsDuringWalk,
      [&](GlobWalk* globWalk) { return walk(ignoreIndex, unjudged, globWalk, observer); },
      [&] {
        {
          std::unique_lock<std::shared_mutex> lock(mutex_);
          Errors.clear();
        }
        if (observer != nullptr) observer->restart();
      },
      &route);
  matchedGlobsDuringWalk_ = route.matchedDuringWalk;
  globFallback_ = route.fallback;
  return s;
}

Status Linter::validateDir(const RuleMap* rules, std::string_view base, std::string_view path) {
  return validate(findJudging(rules, base, true), path, false);
}

Status Linter::validateFile(const RuleMap* rules, std::string_view base, std::string_view path) {
  return validate(findJudging(rules, base, false), path, false);
}

Status Linter::validateWalked(const Judging& judging, std::string_view walkedPath) {
  return validate(judging, walkedPath, true);
}

Status Linter::validate(const Judging& judging, std::string_view path, bool walked) {
  if (judging.list == nullptr) return Status();
  bool failed = false;
  if (Status s = validateName(judging.list->second, judging.name, &failed); !s.ok()) return s;
  // Most names pass: a walked path is made a full path only for one that
  // failed.
  if (failed) {
    addError(std::make_unique<Error>(walked ? getFullPath(path) : std::string(path),
                                     &judging.list->second));
  }
  return Status();
}

Status Linter::validateName(const RuleList& list, std::string_view name, bool* failed) {
  TaskGroup group;
  std::size_t rulesError = 0;
  for (Rule* rule : list) {
    group.go([&] {
      Result<bool> valid = rule->Validate(name);
      if (!valid.ok()) return valid.status();
      if (!valid.value()) ++rulesError;
      return Status();
    });
  }
  if (Status s = group.wait(); !s.ok()) return s;
  *failed = rulesError != 0 && rulesError == list.size();
  return Status();
}

void Linter::addError(std::unique_ptr<Error> error) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  Errors.push_back(std::move(error));
}

const std::vector<std::unique_ptr<Error>>& Linter::getErrors() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return Errors;
}

}  // namespace quorvel
