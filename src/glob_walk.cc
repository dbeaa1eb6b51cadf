// The walk's driver of the glob machine: pattern states kept by depth, the
// matching below entries that the walk does not enter, and every reason to
// give up the walk's matching for the expansion that the keys alone don't
// tell (GlobSet::add tells those).
#include "glob_walk.h"

#include <cassert>
#include <utility>

#include "os.h"

namespace quorvel {

GlobWalk::GlobWalk(const Index& index, const IgnoreIndex& ignoreIndex, Env& env, PassOver passOver,
                   PassOver passOverRuleless)
    : env_(env),
      readsStatus_([this](Dir dir, const char* name, const std::string&) {
        FileStatus status;
        return env_.statAt(dir, name, true, &status) ? Status() : Status::failure("no status");
      }),
      passOver_(std::move(passOver)),
      passOverRuleless_(std::move(passOverRuleless)) {
  std::vector<std::string> bases;
  for (const Index::Node* node : index.patternKeys()) {
    const int rank = static_cast<int>(rules_.size());
    rules_.push_back(node->rules.get());
    // The reasons known from the keys alone come from the machine itself.
    fallback_ = globSet_.add(index.text(node), rank, &bases, env);
    if (fallback_ != GlobFallback::kNone) return;
    for (const std::string& base : bases) {
      if (base.empty() ? ignoresEverything(ignoreIndex) : shouldIgnore(ignoreIndex, base)) {
        fallback_ = GlobFallback::kBaseIgnored;
        return;
      }
    }
  }
}

void GlobWalk::start(const WalkVisitor& visitor) {
  visitor_ = &visitor;
  if (levels_.size() < 2) levels_.resize(2);
  Level& root = levels_[0];
  root.states.clear();
  globSet_.startMachine(&root.states);
  root.index.clear();
  root.identified = false;
}

GlobFallback GlobWalk::finish(const Status& walked) {
  // A walk that stop() ended has recorded why already.
  assert(!walked.isStopped() || fallback_ != GlobFallback::kNone);
  if (fallback_ == GlobFallback::kNone && !walked.ok()) fallback_ = GlobFallback::kWalkFailed;
  if (fallback_ == GlobFallback::kNone && !globSet_.basesReached()) {
    fallback_ = GlobFallback::kBaseNotReached;
  }
  return fallback_;
}

bool GlobWalk::fallBack(GlobFallback reason) {
  fallback_ = reason;
  return false;
}

void GlobWalk::deepen(std::size_t depth) { levels_.resize(depth + 2); }

// A directory is matched from its listing alone, and its states wait in
// children_ for enter() or passOver(); a link is matched through the
// directories that the walk lends.
bool GlobWalk::match(std::string_view path, std::size_t nameStart, std::size_t depth,
                     EntryKind kind, const RuleMap** matched) {
  if (kind == EntryKind::kUnknown) return fallBack(GlobFallback::kUnreadableEntry);
  const std::string_view name(path.data() + nameStart, path.size() - nameStart);
  GlobSet::Outcome outcome;
  children_.clear();
  Level& parent = levels_[depth - 1];
  globSet_.stepMachine(parent.states, &parent.index, name, kind, &outcome, &children_);
  if (outcome.rank < 0 && children_.empty()) return true;
  if (kind == EntryKind::kDirectory) {
    if (outcome.rank >= 0) *matched = rules_[outcome.rank];
    return true;
  }
  // Only links are left: step() passes other entries over.
  FileStatus target;
  bool exhausted = false;
  if (!readTarget(name, depth, &target, &exhausted)) {
    children_.clear();
    return !(outcome.strict || exhausted) || fallBack(GlobFallback::kUnreadableMatch);
  }
  if (!target.isDir()) {
    children_.clear();
    return true;
  }
  if (outcome.rank >= 0) *matched = rules_[outcome.rank];
  return children_.empty() || matchUnwalked(path, depth, kind);
}

// Matches below the entry `path` as globIndex would, in children_, so that
// every match's status is seen to be readable. Nothing below the entry is
// walked, so its matches govern no walked path: they matter only when a
// status read fails. Below links, every directory is entered once for each
// pattern place for the whole walk (linkedDirs_), however many links lead
// to it.
bool GlobWalk::matchUnwalked(std::string_view path, std::size_t depth, EntryKind kind) {
  WalkDirs& dirs = *visitor_->walkDirs();
  const Dir parent = dirs.lend(depth - 1);
  if (!parent.valid()) return fallBack(GlobFallback::kUnreadableEntry);
  bool ok = true;
  if (!identifyAbove(depth, parent)) {
    ok = fallBack(GlobFallback::kUnreadableEntry);
  } else {
    linkedDirs_.setRoot(levels_[0].identity);
    hostPath_.assign(path);
    hostName_.assign(baseName(path));
    globSet_.allStates(children_, &expanded_);
    for (const GlobSet::State& state : expanded_) {
      ancestors_.clear();
      for (std::size_t k = globSet_.baseDepth(state); k < depth; ++k) {
        ancestors_.push_back(levels_[k].identity);
      }
      const Status s = globSet_.expandUnwalked(
          parent, hostName_.c_str(), hostPath_, kind == EntryKind::kLink, state, ancestors_,
          &linkedDirs_, readsStatus_, env_,
          rules_[globSet_.rankOf(state)]->empty() ? passOverRuleless_ : passOver_);
      if (!s.ok()) {
        ok = fallBack(GlobFallback::kUnreadableMatch);
        break;
      }
    }
  }
  dirs.giveBack(depth - 1, parent);
  return ok;
}

bool GlobWalk::readTarget(std::string_view name, std::size_t depth, FileStatus* status,
                          bool* exhausted) {
  WalkDirs& dirs = *visitor_->walkDirs();
  const Dir parent = dirs.lend(depth - 1);
  if (!parent.valid()) {
    *exhausted = parent.exhausted;
    return false;
  }
  hostName_.assign(name);
  const bool ok = env_.statAt(parent, hostName_.c_str(), true, status);
  dirs.giveBack(depth - 1, parent);
  return ok;
}

// The parent, at depth - 1, is open already; the directories above it the
// walk holds open as a rule, since it is below them.
bool GlobWalk::identifyAbove(std::size_t depth, Dir parent) {
  WalkDirs& dirs = *visitor_->walkDirs();
  for (std::size_t k = 0; k < depth; ++k) {
    Level& level = levels_[k];
    if (level.identified) continue;
    const bool last = k + 1 == depth;
    const Dir dir = last ? parent : dirs.lend(k);
    if (!dir.valid()) return false;
    level.identified = env_.identify(dir, &level.identity);
    if (!last) dirs.giveBack(k, dir);
    if (!level.identified) return false;
  }
  return true;
}

}  // namespace quorvel
