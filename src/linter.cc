#include "linter.h"

#include <mutex>

#include "glob_walk.h"
#include "os.h"
#include "rule.h"
#include "task_group.h"
#include "walk.h"

namespace quorvel {
namespace {

// A set of walked paths that most paths miss: a path of a length that no
// member has is told apart without hashing it.
class PathSet {
 public:
  void insert(std::string path) {
    if (path.size() >= lengths_.size()) lengths_.resize(path.size() + 1);
    lengths_[path.size()] = true;
    paths_.insert(std::move(path));
  }
  bool contains(std::string_view path) const {
    return path.size() < lengths_.size() && lengths_[path.size()] && paths_.count(path) != 0;
  }
  StringSet::const_iterator begin() const { return paths_.begin(); }
  StringSet::const_iterator end() const { return paths_.end(); }

 private:
  std::vector<bool> lengths_;
  StringSet paths_;
};

// The walk callback: ignore test first, then the validation by kind.
//
// What governs the entries of a directory is settled once, when the
// directory itself is visited, and kept by depth: the rule map that
// getConfig gives for the directory, which also governs each entry unless
// the entry's own full path is an index key, the directory's place in the
// index, from which an entry's key is found by the entry's name, and
// whether any entry can have an ignore entry of its own. Below a directory
// that is not ignored, an entry is ignored only when its own path is an
// ignore entry (bare or with "./"), since every shorter leading run of its
// path is one of the directory's. So most entries cost no lookup at all.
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
        ignoreIndex_(ignoreIndex),
        root_(root),
        globs_(globs) {
    const std::string dotPrefix = getFullPath("");
    for (const std::string& key : ignoreIndex) {
      exactIgnored_.insert(key);
      if (key.compare(0, dotPrefix.size(), dotPrefix) == 0) {
        exactIgnored_.insert(key.substr(dotPrefix.size()));
      }
    }
    for (const std::string& path : exactIgnored_) {
      const std::size_t sep = path.rfind(kSeparator);
      ignoreParents_.insert(sep == std::string::npos ? std::string(kRootPath) : path.substr(0, sep));
    }
    ignoresAll_ = ignoresEverything(ignoreIndex);
  }

  Status visit(std::string_view path, std::size_t depth, EntryKind kind) override {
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
    if (depth == 0) {
      // The entries of the root "." have the full paths "./name", so the
      // rule map that governs them is the one of ".", not of "./.".
      const std::string_view prefix = path == kRootPath ? kRootPath : std::string_view(fullPath_);
      if (globs_ != nullptr) globs_->start(*this);
      enterDir(0, path == kRootPath ? 0 : path.size() + 1, getConfig(index_, prefix),
               index_.locate(prefix), ignoreParents_.contains(path));
      if (shouldIgnore(ignoreIndex_, path)) return Status();
      rules = getConfig(index_, fullPath_);
    } else {
      const DirState& parent = dirs_[depth - 1];
      const RuleMap* matched = nullptr;
      if (globs_ != nullptr && !globs_->step(path, parent.namesStart, depth, kind, &matched)) {
        return GlobWalk::stop();
      }
      if (parent.ownIgnoreEntries && exactIgnored_.contains(path)) {
        // The walk passes over the entries of an ignored directory.
        if (globs_ != nullptr && kind == EntryKind::kDirectory && !globs_->passOver(path, depth)) {
          return GlobWalk::stop();
        }
        return Status();
      }
      rules = parent.rules;
      if (Index::branches(parent.place)) {
        place = index_.child(parent.place, name);
        if (const RuleMap* own = Index::rulesAt(place)) {
          if (globs_ != nullptr && !globs_->ownKey(fullPath_)) return GlobWalk::stop();
          rules = own;
        }
      }
      if (matched != nullptr) rules = matched;
    }
    if (kind == EntryKind::kUnknown) return Status::failure(std::string(root_) + " not found");
    if (kind != EntryKind::kDirectory) return linter_.validateFileWith(rules, name, fullPath_);
    if (depth > 0) {
      enterDir(depth, path.size() + 1, rules, place, ignoreParents_.contains(path));
      if (globs_ != nullptr) globs_->enter(depth);
    }
    return linter_.validateDirWith(rules, name, fullPath_);
  }

  // Everything below an ignored directory is ignored as well, so its
  // entries need not even be read. The walk asks only for directories that
  // it reaches, whose parent is not ignored (or is the root, ignored by
  // the entry "." alone): below the root, only the directory's own path
  // can make it ignored.
  bool skipsEntries(std::string_view path) const override {
    if (path == root_) {
      return shouldIgnore(ignoreIndex_, path) && (path != kRootPath || ignoresAll_);
    }
    return exactIgnored_.contains(path);
  }

 private:
  // Its size is a power of two, so that finding one by depth is a shift.
  struct alignas(64) DirState {
    std::size_t namesStart = 0;      // Where its entries' names start in their paths.
    const RuleMap* rules = nullptr;  // Governs the entries without keys of their own.
    Index::Place place;              // Its place in the index.
    bool ownIgnoreEntries = false;   // Some ignore entry names an entry of it.
  };

  // Settles the directory just visited at `depth`.
  void enterDir(std::size_t depth, std::size_t namesStart, const RuleMap* rules,
                Index::Place place, bool ownIgnoreEntries) {
    DirState& dir = dirs_[depth];
    dir.namesStart = namesStart;
    dir.rules = rules;
    dir.place = place;
    dir.ownIgnoreEntries = ownIgnoreEntries;
  }

  Linter& linter_;
  const Index& index_;
  const IgnoreIndex& ignoreIndex_;
  std::string_view root_;
  // The walked paths that an ignore entry names exactly: each entry, and
  // each entry that starts with "./" without that start.
  PathSet exactIgnored_;
  // The walked paths of the directories that hold one of those.
  PathSet ignoreParents_;
  bool ignoresAll_ = false;
  std::vector<DirState> dirs_;
  std::string fullPath_;
  GlobWalk* globs_;
};

}  // namespace

Status Linter::walk(const ls& list, const IgnoreIndex& ignoreIndex, GlobWalk* globs) {
  TaskGroup group;
  for (const MapEntry& entry : list) {
    group.go([&] {
      const std::string& root = entry.key.text;
      LintVisitor visitor(*this, *index_, ignoreIndex, root, globs);
      WalkOptions options;
      options.env = env_;
      return walkTree(root, visitor, options);
    });
  }
  return group.wait();
}

Status Linter::Run(const Config& config) {
  std::shared_ptr<const ls> list = config.getLs();
  const IgnoreIndex ignoreIndex = config.getIgnoreIndex();
  Result<Index> index = config.getIndex(*list);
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
      Status s = walk(*list, ignoreIndex, globs.get());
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
  return walk(*list, ignoreIndex, nullptr);
}

Status Linter::validateDir(const Config&, const Index& index, std::string_view path) {
  return validateDirWith(getConfig(index, path), baseName(path), path);
}

Status Linter::validateFile(const Config&, const Index& index, std::string_view path) {
  return validateFileWith(getConfig(index, path), baseName(path), path);
}

Status Linter::validateDirWith(const RuleMap* rules, std::string_view base,
                               std::string_view path) {
  if (base == kRootPath || rules == nullptr) return Status();
  auto it = rules->find(kDirKey);
  if (it == rules->end()) return Status();
  return validateName(it->second, base, path);
}

Status Linter::validateFileWith(const RuleMap* rules, std::string_view base,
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
