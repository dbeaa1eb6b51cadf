// The linter: the run of the whole check (the index and the ignore set
// built from the Config, the walk from the working directory, and the glob
// keys matched during it or expanded before it), the walk callback that
// settles what governs each entry, and the validation of one name against
// its rules.
#include "linter.h"

#include <mutex>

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
// visitor matches them itself, keeping each directory's pattern states
// beside its rule map, and gives a directory that a pattern matches the
// pattern's rule map, as globIndex would have entered it. Where that can't
// be told exactly from the walk, the walk ends and fallback() says why.
class LintVisitor : public WalkVisitor {
 public:
  LintVisitor(Linter& linter, Env& env, const Index& index, const IgnoreIndex& ignoreIndex,
              std::string_view root, WalkGlobIndex* globs)
      : linter_(linter),
        env_(env),
        index_(index),
        ignore_(ignoreIndex, root),
        root_(root),
        globs_(globs) {}

  Status visit(std::string_view path, std::size_t depth, EntryKind kind, bool*) override {
    if (dirs_.size() <= depth) dirs_.resize(depth + 1);
    // The walk joins a directory's path and an entry's name with one
    // separator, so the name is found without a search.
    const std::string_view name =
        depth == 0 ? baseName(path) : path.substr(dirs_[depth - 1].namesStart);
    if (depth == 0) {
      fullPath_.assign(1, '.');
      fullPath_.push_back(kSeparator);
      fullPath_.append(path);
    } else {
      // Every path visited since the parent directory starts with its path.
      const std::size_t namesStart = dirs_[depth - 1].namesStart;
      fullPath_.resize(2 + namesStart);
      if (namesStart > 0) fullPath_.back() = kSeparator;
      fullPath_.append(name);
    }
    const RuleMap* rules;
    Index::Place place;
    children_.clear();
    if (depth == 0) {
      // The entries of the root "." have the full paths "./name", so the
      // rule map that governs them is the one of ".", not of "./.".
      const std::string_view prefix = path == kRootPath ? kRootPath : std::string_view(fullPath_);
      if (globs_ != nullptr) globs_->globs.start(&children_);
      enterDir(0, path == kRootPath ? 0 : path.size() + 1, DirRules::at(index_, prefix),
               ignore_.holdsIgnoredEntries(path));
      if (ignore_.rootIgnored()) return Status();
      rules = getConfig(index_, fullPath_);
    } else {
      const DirState& parent = dirs_[depth - 1];
      const RuleMap* matched = nullptr;
      if (!parent.globs.empty()) {
        if (Status s = matchGlobs(path, name, depth, kind, &matched); !s.ok()) return s;
      }
      if (parent.ownIgnoreEntries && ignore_.ignored(path)) return Status();
      rules = parent.rules.rules;
      if (const RuleMap* own = parent.rules.ownRules(index_, name, &place)) {
        if (globs_ != nullptr && isPatternKey(fullPath_)) {
          return fallBack(GlobFallback::kKeyNamesPath);
        }
        rules = own;
      }
      if (matched != nullptr) rules = matched;
    }
    if (kind == EntryKind::kUnknown) return Status::failure(std::string(root_) + " not found");
    if (kind != EntryKind::kDirectory) return linter_.validateFile(rules, name, fullPath_);
    if (depth > 0) {
      enterDir(depth, path.size() + 1, DirRules{rules, place}, ignore_.holdsIgnoredEntries(path));
    }
    return linter_.validateDir(rules, name, fullPath_);
  }

  GlobFallback fallback() const { return fallback_; }

  // Everything below an ignored directory is ignored as well, so its
  // entries need not even be read.
  bool skipsEntries(std::string_view path) const override { return ignore_.skipsEntries(path); }

 private:
  struct DirState {
    std::size_t namesStart = 0;      // Where its entries' names start in their paths.
    DirRules rules;                  // What governs its entries.
    bool ownIgnoreEntries = false;   // Some ignore entry names an entry of it.
    GlobSet::States globs;           // Where the patterns stand in it,
    GlobSet::StateIndex globsIndex;  // and those states by name.
    bool identified = false;         // `identity` has been read.
    FileId identity;
  };

  // Settles the directory just visited at `depth`; its pattern states are
  // children_. Buffers are kept from one directory to the next.
  void enterDir(std::size_t depth, std::size_t namesStart, const DirRules& rules,
                bool ownIgnoreEntries) {
    DirState& dir = dirs_[depth];
    dir.namesStart = namesStart;
    dir.rules = rules;
    dir.ownIgnoreEntries = ownIgnoreEntries;
    dir.globs.own.assign(children_.own.begin(), children_.own.end());
    dir.globs.stars = children_.stars;
    dir.globsIndex.clear();
    dir.identified = false;
  }

  // Ends the walk: its matches of the pattern keys can't be exact.
  Status fallBack(GlobFallback reason) {
    fallback_ = reason;
    return Status::failure("the walk can't match the patterns exactly");
  }

  // Matches the entry `path` against the pattern states of its directory.
  // Sets `*matched` to the rule map of the highest ranked pattern that
  // matches it when it is a directory (links followed), and leaves in
  // children_ its states if the walk enters it. Where the walk does not
  // enter a directory that the patterns would, matches there as globIndex
  // would, to see that every match's status can be read.
  Status matchGlobs(std::string_view path, std::string_view name, std::size_t depth,
                    EntryKind kind, const RuleMap** matched) {
    if (kind == EntryKind::kUnknown) return fallBack(GlobFallback::kUnreadableEntry);
    GlobSet::Outcome outcome;
    GlobSet& globs = globs_->globs;
    DirState& parent = dirs_[depth - 1];
    globs.step(parent.globs, &parent.globsIndex, name, kind, &outcome, &children_);
    if (outcome.rank < 0 && children_.empty()) return Status();
    // A directory is matched from its listing alone; a link, and a
    // directory that the walk does not enter, are matched through the
    // host, relative to their parent directory where the whole path is
    // too long for it.
    bool isDir = kind == EntryKind::kDirectory;
    if (kind == EntryKind::kLink) {
      FileStatus target;
      bool exhausted = false;
      if (!statEntry(path, depth, &target, &exhausted)) {
        if (outcome.strict || exhausted) return fallBack(GlobFallback::kUnreadableMatch);
        children_.clear();
        return Status();
      }
      isDir = target.isDir();
    }
    if (outcome.rank >= 0 && isDir) *matched = globs_->rules[outcome.rank];
    if (!isDir) children_.clear();
    if (children_.empty() || (kind == EntryKind::kDirectory && !skipsEntries(path))) {
      return Status();
    }
    return expandBelow(path, depth, kind);
  }

  // Matches below the entry `path`, which the walk does not enter, as
  // globIndex would, so that every match's status is seen to be readable.
  // Nothing below it is walked, so its matches govern no walked path: they
  // matter only when a status read fails. Below links, every directory is
  // entered once for each pattern place for the whole walk (linkedDirs_),
  // however many links lead to it.
  Status expandBelow(std::string_view path, std::size_t depth, EntryKind kind) {
    GlobSet& globs = globs_->globs;
    const Dir parentDir = openAncestor(path, depth - 1);
    if (!parentDir.valid()) return fallBack(GlobFallback::kUnreadableEntry);
    hostPath_.assign(path);
    hostName_.assign(baseName(path));
    globs.allStates(children_, &expanded_);
    Status s;
    for (const GlobSet::State& state : expanded_) {
      ancestors_.clear();
      for (std::size_t k = globs.baseDepth(state); k < depth; ++k) {
        ancestors_.push_back(dirs_[k].identity);
      }
      if (!globs.expandBelow(parentDir, hostName_.c_str(), hostPath_, kind == EntryKind::kLink,
                             state, ancestors_, &linkedDirs_, readsStatus_, env_)
               .ok()) {
        s = fallBack(GlobFallback::kUnreadableMatch);
        break;
      }
    }
    env_.closeDir(parentDir);
    children_.clear();
    return s;
  }

  // The status of the walked entry `path` at `depth`, links followed: by
  // its whole path where the host takes it, else relative to its parent.
  // `*exhausted` tells a parent that could not be opened for want of
  // handles.
  bool statEntry(std::string_view path, std::size_t depth, FileStatus* status,
                 bool* exhausted) {
    if (path.size() + 2 < env_.maxWholePath()) {
      hostPath_.assign(path);
      Result<FileStatus> target = env_.statPath(hostPath_, true);
      if (target.ok()) *status = target.value();
      return target.ok();
    }
    const Dir parent = openAncestor(path, depth - 1);
    if (!parent.valid()) {
      *exhausted = parent.exhausted;
      return false;
    }
    hostName_.assign(baseName(path));
    const bool ok = env_.statAt(parent, hostName_.c_str(), true, status);
    env_.closeDir(parent);
    return ok;
  }

  // Opens the directory at `depth` on the way to the walked entry `path`
  // (0: the walk root) one name at a time, so that no whole path is handed
  // to the host, and reads the identity of each directory on the way that
  // has none yet. Invalid when one of them can't be opened: the failed
  // open's Dir.
  Dir openAncestor(std::string_view path, std::size_t depth) {
    hostName_.assign(root_);
    Dir dir = env_.openDir(kWorkingDir, hostName_.c_str(), false);
    std::size_t start = 0;
    for (std::size_t k = 0; dir.valid(); ++k) {
      DirState& state = dirs_[k];
      if (!state.identified) {
        if (!env_.identify(dir, &state.identity)) break;
        state.identified = true;
      }
      if (k == depth) return dir;
      const std::size_t end = path.find(kSeparator, start);
      hostName_.assign(path.substr(start, end - start));
      start = end + 1;
      const Dir next = env_.openDir(dir, hostName_.c_str(), false);
      env_.closeDir(dir);
      dir = next;
    }
    if (!dir.valid()) return dir;
    env_.closeDir(dir);
    return Dir();
  }

  Linter& linter_;
  Env& env_;
  const Index& index_;
  const WalkIgnore ignore_;
  std::string_view root_;
  std::vector<DirState> dirs_;
  std::string fullPath_;
  WalkGlobIndex* globs_;
  GlobFallback fallback_ = GlobFallback::kNone;
  GlobSet::States children_;
  std::vector<GlobSet::State> expanded_;
  std::string hostPath_;
  std::string hostName_;
  // globIndex reads the status of every match.
  const GlobSet::MatchHandler readsStatus_ = [this](Dir dir, const char* name,
                                                    const std::string&) {
    FileStatus status;
    return env_.statAt(dir, name, true, &status) ? Status() : Status::failure("no status");
  };
  std::vector<FileId> ancestors_;
  GlobSet::LinkedDirs linkedDirs_;
};

}  // namespace

Status Linter::walk(const IgnoreIndex& ignoreIndex, WalkGlobIndex* globs,
                    GlobFallback* fallback) {
  LintVisitor visitor(*this, *env_, *index_, ignoreIndex, kRootPath, globs);
  WalkOptions options;
  options.env = env_;
  Status s = walkTree(kRootPath, visitor, options);
  if (visitor.fallback() != GlobFallback::kNone) *fallback = visitor.fallback();
  return s;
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
  auto globs = std::make_unique<WalkGlobIndex>();
  matchedGlobsDuringWalk_ = false;
  globFallback_ = GlobFallback::kNone;
  if (globsDuringWalk) {
    globFallback_ = prepareWalkGlobs(*index_, ignoreIndex, globs.get(), *env_);
    if (globFallback_ == GlobFallback::kNone && !globs->rules.empty()) {
      Status s = walk(ignoreIndex, globs.get(), &globFallback_);
      if (globFallback_ == GlobFallback::kNone && !s.ok()) globFallback_ = GlobFallback::kWalkFailed;
      if (globFallback_ == GlobFallback::kNone && !globs->globs.basesReached()) {
        globFallback_ = GlobFallback::kBaseNotReached;
      }
      if (globFallback_ == GlobFallback::kNone) {
        matchedGlobsDuringWalk_ = true;
        return s;
      }
      std::unique_lock<std::shared_mutex> lock(mutex_);
      Errors.clear();
    }
  }
  if (Status s = config.globIndex(*index_, *env_); !s.ok()) return s;
  GlobFallback unused = GlobFallback::kNone;
  return walk(ignoreIndex, nullptr, &unused);
}

Status Linter::validateDir(const RuleMap* rules, std::string_view base,
                               std::string_view path) {
  if (base == kRootPath || rules == nullptr) return Status();
  auto it = rules->find(kDirKey);
  if (it == rules->end()) return Status();
  return validateName(it->second, base, path);
}

Status Linter::validateFile(const RuleMap* rules, std::string_view base,
                                std::string_view path) {
  if (rules == nullptr || rules->empty()) return Status();
  // Endings are tried from the longest to the shortest: each starts at a
  // dot, from the first dot on.
  for (std::size_t dot = base.find('.'); dot != std::string_view::npos;
       dot = base.find('.', dot + 1)) {
    auto it = rules->find(base.substr(dot));
    if (it != rules->end()) return validateName(it->second, base.substr(0, dot), path);
  }
  return Status();
}

Status Linter::validateName(const RuleList& list, std::string_view name, std::string_view path) {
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
  if (rulesError != 0 && rulesError == list.size()) {
    addError(std::make_unique<Error>(std::string(path), &list));
  }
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
