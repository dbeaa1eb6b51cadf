#include "linter.h"

#include <mutex>

#include "os.h"
#include "rule.h"
#include "task_group.h"
#include "walk.h"

namespace quorvel {
namespace {

// The walk callback: ignore test first, then the validation by kind.
class LintVisitor : public WalkVisitor {
 public:
  LintVisitor(Linter& linter, const Config& config, const Index& index,
              const IgnoreIndex& ignoreIndex, std::string_view root)
      : linter_(linter), config_(config), index_(index), ignoreIndex_(ignoreIndex), root_(root) {
    // With the empty entry or "./" every path is ignored, the root's entries
    // too; the entry "." ignores the root's own path and nothing below it.
    ignoresAll_ = ignoreIndex.count(std::string_view()) || ignoreIndex.count(getFullPath(""));
  }

  Status visit(std::string_view path, const EntryInfo* info, bool* skipEntries) override {
    if (shouldIgnore(ignoreIndex_, path)) {
      // Every path below an ignored directory is ignored as well, so its
      // entries need not even be read.
      *skipEntries = path != kRootPath || ignoresAll_;
      return Status();
    }
    fullPath_.assign(1, '.');
    fullPath_.push_back(kSeparator);
    fullPath_.append(path);
    if (info == nullptr) return Status::failure(std::string(root_) + " not found");
    if (info->isDir) return linter_.validateDir(config_, index_, fullPath_);
    return linter_.validateFile(config_, index_, fullPath_);
  }

 private:
  Linter& linter_;
  const Config& config_;
  const Index& index_;
  const IgnoreIndex& ignoreIndex_;
  std::string_view root_;
  bool ignoresAll_ = false;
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
      LintVisitor visitor(*this, config, *index_, ignoreIndex, root);
      return walkTree(root, visitor);
    });
  }
  return group.wait();
}

Status Linter::validateDir(const Config&, const Index& index, std::string_view path) {
  const RuleMap* rules = getConfig(index, path);
  const std::string_view base = baseName(path);
  if (base == kRootPath || rules == nullptr) return Status();
  auto it = rules->find(kDirKey);
  if (it == rules->end()) return Status();
  return validateName(it->second, base, path);
}

Status Linter::validateFile(const Config&, const Index& index, std::string_view path) {
  const std::string_view base = baseName(path);
  const RuleMap* rules = getConfig(index, path);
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
