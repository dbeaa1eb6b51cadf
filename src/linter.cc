// The linter: the run of the whole check (the index and the ignore set
// built from the Config, the walk from the working directory, and the glob
// keys matched during it or expanded before it), the walk callback that
// settles what governs each entry, and the validation of one name against
// its rules.
#include "linter.h"

#include <mutex>
#include <unordered_map>

#include "glob_walk.h"
#include "os.h"
#include "rule.h"
#include "task_group.h"
#include "walk.h"

namespace quorvel {
namespace {

// The walk callback: ignore test first, then the validation by kind.
//
// What governs the entries of a directory is settled once, when the
// directory itself is visited, and kept by depth: its DirRules (the rule
// map and the place in the index that its entries start from), and
// whether any entry can have an ignore entry of its own (WalkIgnore). So
// most entries cost no lookup at all.
//
// With `globs`, the pattern keys of the index have not been expanded: the
// visitor hands each entry to `globs` (step), which gives a directory that
// a pattern matches the pattern's rule map, as globIndex would have
// entered it, or ends the walk where that can't be told exactly; it also
// tells `globs` which directories the walk enters and which it passes
// over.
class LintVisitor final : public WalkVisitor {
 public:
  LintVisitor(Linter& linter, const Index& index, const IgnoreIndex& ignoreIndex,
              std::string_view root, GlobWalk* globs)
      : linter_(linter),
        index_(index),
        ignore_(ignoreIndex, root),
        root_(root),
        globs_(globs) {}

  Status visit(std::string_view path, std::size_t depth, EntryKind kind) override {
    if (dirs_.size() <= depth) dirs_.resize(depth + 1);
    // The walk joins a directory's path and an entry's name with one
    // separator, so the name is found without a search.
    const std::string_view name =
        depth == 0 ? baseName(path) : path.substr(dirs_[depth - 1].namesStart);
    const RuleMap* rules;
    // The table of `rules`, where it is at hand without a lookup.
    const Endings* endings = nullptr;
    Index::Place place;
    if (depth == 0) {
      const std::string fullPath = getFullPath(path);
      // The entries of the root "." have the full paths "./name", so the
      // rule map that governs them is the one of ".", not of "./.".
      const std::string_view prefix = path == kRootPath ? kRootPath : std::string_view(fullPath);
      if (globs_ != nullptr) globs_->start(*this);
      const DirRules root = DirRules::at(index_, prefix);
      enterDir(0, path == kRootPath ? 0 : path.size() + 1, root, endingsOf(root.rules),
               ignore_.holdsIgnoredEntries(path));
      if (ignore_.rootIgnored()) return Status();
      rules = getConfig(index_, fullPath);
    } else {
      const DirState& parent = dirs_[depth - 1];
      const RuleMap* matched = nullptr;
      if (globs_ != nullptr && !globs_->step(path, parent.namesStart, depth, kind, &matched)) {
        return GlobWalk::stop();
      }
      if (parent.ownIgnoreEntries && ignore_.ignored(path)) {
        // The walk passes over the entries of an ignored directory.
        if (globs_ != nullptr && kind == EntryKind::kDirectory && !globs_->passOver(path, depth)) {
          return GlobWalk::stop();
        }
        return Status();
      }
      rules = parent.rules.rules;
      endings = parent.endings;
      if (const RuleMap* own = parent.rules.ownRules(index_, name, &place)) {
        if (globs_ != nullptr && !globs_->ownKey(getFullPath(path))) return GlobWalk::stop();
        rules = own;
        endings = nullptr;
      }
      if (matched != nullptr) {
        rules = matched;
        endings = nullptr;
      }
    }
    if (kind == EntryKind::kUnknown) return Status::failure(std::string(root_) + " not found");
    if (kind != EntryKind::kDirectory) {
      // A file with a key of its own is rare: its map is asked directly.
      const Judging judging =
          endings != nullptr ? endings->find(name, false) : findJudging(rules, name, false);
      return linter_.validateWalked(judging, path);
    }
    // A directory's map governs its entries too: its table is wanted anyway.
    if (endings == nullptr) endings = endingsOf(rules);
    if (depth > 0) {
      enterDir(depth, path.size() + 1, DirRules{rules, place}, endings,
               ignore_.holdsIgnoredEntries(path));
      if (globs_ != nullptr) globs_->enter(depth);
    }
    return linter_.validateWalked(endings->find(name, true), path);
  }

  // Everything below an ignored directory is ignored as well, so its
  // entries need not even be read.
  bool skipsEntries(std::string_view path) const override { return ignore_.skipsEntries(path); }

 private:
  // Its size is a power of two, so that finding one by depth is a shift.
  struct alignas(64) DirState {
    std::size_t namesStart = 0;      // Where its entries' names start in their paths.
    DirRules rules;                  // What governs its entries.
    const Endings* endings = nullptr;  // The table of rules.rules.
    bool ownIgnoreEntries = false;   // Some ignore entry names an entry of it.
  };

  // Settles the directory just visited at `depth`.
  void enterDir(std::size_t depth, std::size_t namesStart, const DirRules& rules,
                const Endings* endings, bool ownIgnoreEntries) {
    DirState& dir = dirs_[depth];
    dir.namesStart = namesStart;
    dir.rules = rules;
    dir.endings = endings;
    dir.ownIgnoreEntries = ownIgnoreEntries;
  }

  // The table of endings of `rules`, made the first time the walk meets
  // the map: there are no more tables than rule maps.
  const Endings* endingsOf(const RuleMap* rules) {
    auto [it, made] = endings_.try_emplace(rules, rules);
    return &it->second;
  }

  Linter& linter_;
  const Index& index_;
  const WalkIgnore ignore_;
  std::string_view root_;
  std::vector<DirState> dirs_;
  std::unordered_map<const RuleMap*, Endings> endings_;
  GlobWalk* globs_;
};

}  // namespace

Status Linter::walk(const IgnoreIndex& ignoreIndex, GlobWalk* globs) {
  LintVisitor visitor(*this, *index_, ignoreIndex, kRootPath, globs);
  WalkOptions options;
  options.env = env_;
  return walkTree(kRootPath, visitor, options);
}

Status Linter::Run(const Config& config) {
  const IgnoreIndex ignoreIndex = config.getIgnoreIndex();
  Result<Index> index = config.getIndex(*config.getLs());
  if (!index.ok()) return index.status();
  index_ = std::make_unique<Index>(std::move(index.value()));

  // Expanding the pattern keys first lists every directory that they reach
  // before the walk lists it again; matching them during the walk lists
  // each directory once. Where that can't be exact (GlobFallback), the run
  // starts again the plain way, from nothing recorded.
  matchedGlobsDuringWalk_ = false;
  globFallback_ = GlobFallback::kNone;
  if (globsDuringWalk) {
    auto globs = std::make_unique<GlobWalk>(*index_, ignoreIndex, *env_);
    if (globs->matchesDuringWalk()) {
      Status s = walk(ignoreIndex, globs.get());
      if (globs->finish(s) == GlobFallback::kNone) {
        matchedGlobsDuringWalk_ = true;
        return s;
      }
      std::unique_lock<std::shared_mutex> lock(mutex_);
      Errors.clear();
    }
    globFallback_ = globs->fallback();
  }
  if (Status s = config.globIndex(*index_, *env_); !s.ok()) return s;
  return walk(ignoreIndex, nullptr);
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
