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
// directory itself is visited, and kept by depth: the rule map that
// getConfig gives for the directory, which also governs each entry unless
// the entry's own full path is an index key, and whether any entry can
// have an index key or an ignore entry of its own. Below a directory that
// is not ignored, an entry is ignored only when its own path is an ignore
// entry (bare or with "./"), since every shorter leading run of its path is
// one of the directory's. So most entries cost no lookup at all.
class LintVisitor : public WalkVisitor {
 public:
  LintVisitor(Linter& linter, const Index& index, const IgnoreIndex& ignoreIndex,
              std::string_view root)
      : linter_(linter), index_(index), ignoreIndex_(ignoreIndex), root_(root) {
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
    // With the empty entry or "./" every path is ignored, the root's entries
    // too; the entry "." ignores the root's own path and nothing below it.
    ignoresAll_ = exactIgnored_.count(std::string_view()) != 0;
    for (const auto& [key, rules] : index.dirs) {
      const std::size_t sep = key.rfind(kSeparator);
      if (sep != std::string::npos) ownKeyParents_.insert(key.substr(0, sep));
    }
  }

  Status visit(std::string_view path, std::size_t depth, const EntryInfo* info,
               bool*) override {
    if (dirs_.size() <= depth) dirs_.resize(depth + 1);
    fullPath_.assign(1, '.');
    fullPath_.push_back(kSeparator);
    fullPath_.append(path);
    const RuleMap* rules;
    if (depth == 0) {
      // The entries of the root "." have the full paths "./name", so the
      // rule map that governs them is the one of ".", not of "./.".
      const std::string_view prefix = path == kRootPath ? kRootPath : std::string_view(fullPath_);
      dirs_[0] = DirState{getConfig(index_, prefix), ownKeyParents_.count(prefix) != 0,
                          ignoreParents_.count(path) != 0};
      if (shouldIgnore(ignoreIndex_, path)) return Status();
      rules = getConfig(index_, fullPath_);
    } else {
      const DirState& parent = dirs_[depth - 1];
      if (parent.ownIgnoreEntries && exactIgnored_.count(path) != 0) return Status();
      rules = parent.rules;
      if (parent.ownIndexKeys) {
        auto it = index_.dirs.find(std::string_view(fullPath_));
        if (it != index_.dirs.end()) rules = it->second.get();
      }
    }
    if (info == nullptr) return Status::failure(std::string(root_) + " not found");
    if (!info->isDir) return linter_.validateFileWith(rules, fullPath_);
    if (depth > 0) {
      dirs_[depth] = DirState{rules, ownKeyParents_.count(std::string_view(fullPath_)) != 0,
                              ignoreParents_.count(path) != 0};
    }
    return linter_.validateDirWith(rules, fullPath_);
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
    return !exactIgnored_.empty() && exactIgnored_.count(path) != 0;
  }

 private:
  struct DirState {
    const RuleMap* rules = nullptr;  // Governs the entries without keys of their own.
    bool ownIndexKeys = false;       // Some index key names an entry of it.
    bool ownIgnoreEntries = false;   // Some ignore entry names an entry of it.
  };

  Linter& linter_;
  const Index& index_;
  const IgnoreIndex& ignoreIndex_;
  std::string_view root_;
  // The walked paths that an ignore entry names exactly: each entry, and
  // each entry that starts with "./" without that start.
  StringSet exactIgnored_;
  // The walked paths of the directories that hold one of those.
  StringSet ignoreParents_;
  // The full paths of the directories that hold an index key's directory.
  StringSet ownKeyParents_;
  bool ignoresAll_ = false;
  std::vector<DirState> dirs_;
  std::string fullPath_;
};

}  // namespace

Status Linter::Run(const Config& config) {
  std::shared_ptr<const ls> list = config.getLs();
  const IgnoreIndex ignoreIndex = config.getIgnoreIndex();
  Result<Index> index = config.getIndex(*list);
  if (!index.ok()) return index.status();
  index_ = std::make_unique<Index>(std::move(index.value()));
  if (Status s = config.globIndex(*index_); !s.ok()) return s;

  TaskGroup group;
  for (const MapEntry& entry : *list) {
    group.go([&] {
      const std::string& root = entry.key.text;
      LintVisitor visitor(*this, *index_, ignoreIndex, root);
      return walkTree(root, visitor);
    });
  }
  return group.wait();
}

Status Linter::validateDir(const Config&, const Index& index, std::string_view path) {
  return validateDirWith(getConfig(index, path), path);
}

Status Linter::validateFile(const Config&, const Index& index, std::string_view path) {
  return validateFileWith(getConfig(index, path), path);
}

Status Linter::validateDirWith(const RuleMap* rules, std::string_view path) {
  const std::string_view base = baseName(path);
  if (base == kRootPath || rules == nullptr) return Status();
  auto it = rules->find(kDirKey);
  if (it == rules->end()) return Status();
  return validateName(it->second, base, path);
}

Status Linter::validateFileWith(const RuleMap* rules, std::string_view path) {
  if (rules == nullptr || rules->empty()) return Status();
  const std::string_view base = baseName(path);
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
