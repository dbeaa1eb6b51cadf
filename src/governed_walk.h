// How the walk governs each entry: which rule map judges it, what it took
// the place of, and by which ending. One visitor settles this for every
// entry and hands it to a handler (the linter's validation, and with
// --explain also the explanation's counts), and one function runs the walk
// with the glob keys matched during it or expanded before it.
//
// What governs the entries of a directory is settled once, when the
// directory itself is visited, and kept by depth: its DirRules (the rule
// map and the place in the index that its entries start from), the table
// of endings of that map, and whether any entry can have an ignore entry
// of its own (WalkIgnore). So most entries cost no lookup at all.
//
// With a GlobWalk, the pattern keys of the index have not been expanded:
// the visitor hands each entry to it (step), which gives a directory that
// a pattern matches the pattern's rule map, as globIndex would have
// entered it, or ends the walk where that can't be told exactly; it also
// tells the GlobWalk which directories the walk enters and which it passes
// over. The walk lists neither an ignored directory nor one below which
// nothing can be judged (UnjudgedDirs).
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config.h"
#include "env.h"
#include "glob.h"
#include "glob_walk.h"
#include "ignore.h"
#include "index.h"
#include "judging.h"
#include "os.h"
#include "status.h"
#include "unjudged.h"
#include "walk.h"

namespace quorvel {

// One entry that the walk visits and does not ignore, as it is governed.
struct GovernedEntry {
  std::string_view path;   // As the walk visits it.
  std::string_view name;   // Its base name.
  std::size_t namesStart;  // Where `name` starts in `path` (0 at depth 0).
  std::size_t depth;
  EntryKind kind;        // Never kUnknown.
  const RuleMap* rules;  // The rule map that governs it (getConfig's).
  // What governs its directory's entries that have no key of their own
  // (null at depth 0).
  const RuleMap* dirRules;
  // What would govern it if the key that governs it were not there: the
  // rule map of the folder above that key (null where no key replaced one).
  const RuleMap* replaced;
  // The table of endings of `rules`, where it was at hand (null for a file
  // governed by a key of its own or by a pattern that matched it).
  const Endings* endings;
  Judging judging;  // What judges its name under `rules`.

  bool directory() const { return kind == EntryKind::kDirectory; }
};

// The walk callback that governs each entry and hands it to `Handler`,
// which has `Status entry(const GovernedEntry&)` (a failure ends the walk)
// and `static constexpr bool kTracksReplaced`: false leaves
// GovernedEntry::replaced null, which spares a plain run its upkeep.
// An ignored entry is not handed on; one whose status could not be read
// ends the walk with "ROOT not found".
//
// A Handler that has `bool onTheWay(std::string_view path) const` and
// `bool entersDir(std::string_view path) const` restricts the walk to some
// paths: an entry below the root is governed only where onTheWay, and the
// entries of a directory are read only where entersDir (asked as
// skipsEntries is, so it must depend on `path` alone).
template <typename Handler>
concept RestrictsWalk = requires(const Handler& handler, std::string_view path) {
  { handler.onTheWay(path) } -> std::same_as<bool>;
  { handler.entersDir(path) } -> std::same_as<bool>;
};

template <typename Handler>
class GovernedWalk final : public WalkVisitor {
 public:
  // Walks from `root` with the keys of `index`; with `globWalk`, the pattern
  // keys are matched during the walk. The directories that `unjudged` names
  // are visited, but not their entries.
  GovernedWalk(const Index& index, const IgnoreIndex& ignoreIndex, const UnjudgedDirs& unjudged,
               std::string_view root, GlobWalk* globWalk, Handler handler)
      : index_(index),
        ignore_(ignoreIndex, root),
        unjudged_(unjudged),
        root_(root),
        globWalk_(globWalk),
        handler_(handler) {}

  Status visit(std::string_view path, std::size_t depth, EntryKind kind) override {
    if constexpr (RestrictsWalk<Handler>) {
      if (depth > 0 && !handler_.onTheWay(path)) return Status();
    }
    if (dirs_.size() <= depth) dirs_.resize(depth + 1);
    // The walk joins a directory's path and an entry's name with one
    // separator, so the name is found without a search.
    const std::size_t namesStart = depth == 0 ? 0 : dirs_[depth - 1].namesStart;
    const std::string_view name = depth == 0 ? baseName(path) : path.substr(namesStart);
    const RuleMap* rules;
    const RuleMap* dirRules = nullptr;
    const RuleMap* replaced = nullptr;
    // The table of `rules`, where it is at hand without a lookup.
    const Endings* endings = nullptr;
    Index::Place place;
    if (depth == 0) {
      const std::string fullPath = getFullPath(path);
      // The entries of the root "." have the full paths "./name", so the
      // rule map that governs them is the one of ".", not of "./.".
      const std::string_view prefix = path == kRootPath ? kRootPath : std::string_view(fullPath);
      if (globWalk_ != nullptr) globWalk_->start(*this);
      const DirRules root = DirRules::at(index_, prefix);
      enterDir(0, path == kRootPath ? 0 : path.size() + 1, root, endingsOf(root.rules), nullptr,
               ignore_.holdsIgnoredEntries(path));
      if (ignore_.rootIgnored()) return Status();
      rules = getConfig(index_, fullPath);
    } else {
      const DirState& parent = dirs_[depth - 1];
      const RuleMap* matched = nullptr;
      if (globWalk_ != nullptr &&
          !globWalk_->step(path, parent.namesStart, depth, kind, &matched)) {
        return GlobWalk::stop();
      }
      if (parent.ownIgnoreEntries && ignore_.ignored(path)) {
        // The walk passes over the entries of an ignored directory.
        if (globWalk_ != nullptr && kind == EntryKind::kDirectory &&
            !globWalk_->passOver(path, depth)) {
          return GlobWalk::stop();
        }
        return Status();
      }
      rules = parent.rules.rules;
      dirRules = rules;
      if constexpr (Handler::kTracksReplaced) replaced = parent.replaced;
      endings = parent.endings;
      if (const RuleMap* own = parent.rules.ownRules(index_, name, &place)) {
        if (globWalk_ != nullptr && !globWalk_->ownKey(getFullPath(path))) return GlobWalk::stop();
        if constexpr (Handler::kTracksReplaced) replaced = rules;
        rules = own;
        endings = nullptr;
      }
      if (matched != nullptr) {
        if constexpr (Handler::kTracksReplaced) {
          if (rules == parent.rules.rules) replaced = rules;
        }
        rules = matched;
        endings = nullptr;
      }
    }
    if (kind == EntryKind::kUnknown) return Status::failure(std::string(root_) + " not found");
    if (kind != EntryKind::kDirectory) {
      // A file with a key of its own is rare: its map is asked directly.
      const Judging judging =
          endings != nullptr ? endings->find(name, false) : findJudging(rules, name, false);
      return handler_.entry(GovernedEntry{path, name, namesStart, depth, kind, rules, dirRules,
                                          replaced, endings, judging});
    }
    // A directory's map governs its entries too: its table is wanted anyway.
    if (endings == nullptr) endings = endingsOf(rules);
    if (depth > 0) {
      enterDir(depth, path.size() + 1, DirRules{rules, place}, endings, replaced,
               ignore_.holdsIgnoredEntries(path));
      if (globWalk_ != nullptr) globWalk_->enter(depth);
    }
    return handler_.entry(GovernedEntry{path, name, namesStart, depth, kind, rules, dirRules,
                                        replaced, endings, endings->find(name, true)});
  }

  // Everything below an ignored directory is ignored as well, and nothing
  // below an unjudged one is judged, so their entries need not even be read.
  bool skipsEntries(std::string_view path) const override {
    if constexpr (RestrictsWalk<Handler>) {
      if (!handler_.entersDir(path)) return true;
    }
    return ignore_.skipsEntries(path) || unjudged_.skips(path);
  }

 private:
  // Its size is a power of two, so that finding one by depth is a shift.
  struct alignas(64) DirState {
    std::size_t namesStart = 0;         // Where its entries' names start in their paths.
    DirRules rules;                     // What governs its entries.
    const Endings* endings = nullptr;   // The table of rules.rules.
    const RuleMap* replaced = nullptr;  // GovernedEntry::replaced of the directory.
    bool ownIgnoreEntries = false;      // Some ignore entry names an entry of it.
  };

  // Settles the directory just visited at `depth`.
  void enterDir(std::size_t depth, std::size_t namesStart, const DirRules& rules,
                const Endings* endings, const RuleMap* replaced, bool ownIgnoreEntries) {
    DirState& dir = dirs_[depth];
    dir.namesStart = namesStart;
    dir.rules = rules;
    dir.endings = endings;
    if constexpr (Handler::kTracksReplaced) dir.replaced = replaced;
    dir.ownIgnoreEntries = ownIgnoreEntries;
  }

  // The table of endings of `rules`, made the first time the walk meets
  // the map: there are no more tables than rule maps.
  const Endings* endingsOf(const RuleMap* rules) {
    auto [it, made] = endings_.try_emplace(rules, rules);
    return &it->second;
  }

  const Index& index_;
  const WalkIgnore ignore_;
  const UnjudgedDirs& unjudged_;
  std::string_view root_;
  GlobWalk* globWalk_;
  Handler handler_;
  std::vector<DirState> dirs_;
  std::unordered_map<const RuleMap*, Endings> endings_;
};

// How the pattern keys were matched in the last walkGoverned.
struct GlobRoute {
  // Whether the result came from a walk that matched them.
  bool matchedDuringWalk = false;
  // Otherwise why they were expanded before the walk (kNone when there was
  // no pattern key, or matching during the walk was not allowed).
  GlobFallback fallback = GlobFallback::kNone;
};

// Runs `walk` over the tree of `env` with the keys of `index`: with a
// GlobWalk that matches the pattern keys during the walk, where `duringWalk`
// allows it and it can be exact; else, and after `restart` where a walk
// that matched them could not stand, once more with null, the pattern keys
// expanded into `index` (config.globIndex) first. Expanding them first
// lists every directory that they reach before the walk lists it again;
// matching them during the walk lists each directory once. Either way the
// matching lists no directory that `unjudged` names, as the walk lists
// none. Returns the result of the walk that stands, or the expansion's
// failure.
Status walkGoverned(const Config& config, Index& index, const IgnoreIndex& ignoreIndex,
                    const UnjudgedDirs& unjudged, Env& env, bool duringWalk,
                    const std::function<Status(GlobWalk*)>& walk,
                    const std::function<void()>& restart, GlobRoute* route);

}  // namespace quorvel
