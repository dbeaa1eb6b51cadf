// The expansion's driver: lists directories itself, from a pattern's base
// down, and takes each entry through the machine (GlobSet::closure, and
// GlobSet::advance, inline in glob_internal.h), depth first, in the order
// of sorted listings. expandGlob expands a pattern key before a walk; the
// walk hands it the directories that it does not enter
// (GlobSet::expandUnwalked).
#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_set>
#include <utility>

#include "glob_internal.h"
#include "name_list.h"

namespace quorvel {
namespace {

// The host's name of the directory `path`, relative to the working
// directory: "." for the working directory itself.
std::string hostPath(const std::string& path) {
  return path.empty() ? std::string(kRootPath) : path;
}

}  // namespace

bool baseIsDirectory(Env& env, const std::string& base) {
  Result<FileStatus> status = env.statPath(hostPath(base), true);
  return status.ok() && status.value().isDir();
}

// Where the expansion stands: the directory being worked on, as a match
// would spell it, and the identity of every directory from the base down
// to it. Matches go to `matches` or to `onMatch`.
struct GlobSet::Expansion {
  explicit Expansion(Env& host) : env(host) {}

  Env& env;
  const PassOver* passOver = nullptr;
  std::vector<std::string>* matches = nullptr;
  const MatchHandler* onMatch = nullptr;
  std::string path;
  std::vector<FileId> ancestors;
  std::unordered_set<std::string> visited;
  // Below a link that was followed, each directory is entered at most once
  // for each place in the pattern: links can make a web of 2^n paths to
  // the same few directories, and every path through it leads to the same
  // entries. There a "**" keeps out only the working directory, not every
  // directory on the way down: which directories are on the way depends
  // on the link that reached a directory first, and what is entered,
  // matched or found malformed below links must not; nor may it depend on
  // where the base stands, which groups spelled out change. `entered` is
  // `own`, or the set that the walk's expansions share (see
  // GlobSet::expandUnwalked).
  bool belowLink = false;
  LinkedDirs own;
  LinkedDirs* entered = &own;

  // Whether the directory `dirPath` is not to be listed.
  bool passesOver(std::string_view dirPath) const {
    return passOver != nullptr && *passOver && !dirPath.empty() && (*passOver)(dirPath);
  }

  void reset(const std::string& from, const std::vector<FileId>& above, bool throughLink) {
    path = from;
    ancestors = above;
    visited.clear();
    belowLink = throughLink;
    own.clear();
  }

  Status addMatch(Dir dir, const char* name) {
    if (onMatch != nullptr) return (*onMatch)(dir, name, path);
    matches->push_back(path);
    return Status();
  }

  // Appends `name` to path; returns the length to restore.
  std::size_t push(std::string_view name) {
    const std::size_t length = path.size();
    if (length != 0) path.push_back(kSeparator);
    path.append(name);
    return length;
  }

  // Whether the entry `name` of `dir`, listed as `kind`, can be entered as
  // a directory, links followed: `*exists` tells whether its status could
  // be read at all, `*link` whether it is a link. The listing's kind spares
  // the status read for all but links and entries of unknown kind.
  bool isDirectory(Dir dir, const char* name, EntryKind kind, bool* exists, bool* link) {
    *exists = true;
    *link = kind == EntryKind::kLink;
    if (kind == EntryKind::kDirectory) return true;
    if (kind == EntryKind::kOther) return false;
    FileStatus status;
    if (kind == EntryKind::kUnknown) {
      *exists = env.statAt(dir, name, false, &status);
      if (!*exists) return false;
      if (status.kind != EntryKind::kLink) return status.isDir();
      *link = true;
    }
    *exists = env.statAt(dir, name, true, &status);
    return *exists && status.isDir();
  }
};

// Matches a directory reached in `target` as the expansion does: opens the
// entry `name` of `parent` (links followed), lists it, then takes the
// states of its closure one after the other, each over every entry, depth
// first. A directory that can't be listed contributes nothing; with the
// guard, neither does one already on the way down; nor does one that the
// expansion passes over.
Status GlobSet::expandInto(Expansion& x, const State& target, Dir parent, const char* name) {
  if (x.passesOver(x.path)) return Status();
  Glob& glob = *globs_[target.glob];
  // A "**" is the same in the directory where it is reached and below.
  const std::uint32_t at = target.position < glob.baseLength ? 0 : glob.placeOf(target.position);
  const bool stars = target.position >= glob.baseLength &&
                     glob.aspectOf(target.position) != kNames && glob.places[at].stars &&
                     !glob.places[at].names && !glob.places[at].malformed;
  // The directory as it is reached, if it is to be matched once that way.
  std::string key;
  if (glob.dedupe && target.position >= glob.baseLength) {
    if (stars || glob.spans) {
      key = x.path;
      key.push_back('\0');
      if (!stars) key.push_back('.');
      key.append(std::to_string(stars ? at : target.position));
      if (x.visited.count(key) != 0) return Status();
    }
  }
  const Dir dir = x.env.openDir(parent, name, true);
  // One that can't be opened for want of handles can't be passed over.
  if (!dir.valid()) return dir.exhausted ? noHandles(hostPath(x.path)) : Status();
  NameList names;
  FileId id;
  bool listed = x.env.identify(dir, &id);
  if (listed && target.guard) {
    listed = x.belowLink
                 ? !x.entered->isRoot(id)
                 : std::find(x.ancestors.begin(), x.ancestors.end(), id) == x.ancestors.end();
  }
  // Only once the guard lets it in: reached again without the guard, as a
  // link back up may be, it is matched then.
  if (listed && !key.empty()) x.visited.insert(std::move(key));
  if (listed && x.belowLink) {
    // A "**" enters alike where it is reached and where it goes on (the
    // same closure); the guard has had its say above.
    listed = x.entered->enter(id, stars ? State{target.glob, glob.position(at, kStars)} : target);
  }
  listed = listed && x.env.readNames(dir, &names);
  if (!listed) {
    x.env.closeDir(dir);
    return Status();
  }
  names.sort();
  x.ancestors.push_back(id);
  std::vector<State> closed;
  closure(glob, target, &closed);
  // Where alternatives span components, many places of the pattern can be
  // live here, each running on into the components after it: the states
  // that match names then take each entry in one run, after the others.
  // The matches come in another order than that of the patterns spelled
  // out, which firstUnreadable() goes by.
  std::vector<std::size_t> initial;
  std::size_t others = closed.size();
  bool ends = false;
  if (glob.spans) {
    const auto together = std::stable_partition(
        closed.begin(), closed.end(), [this](const State& state) { return !runsProgram(state); });
    if (closed.end() - together >= 2) {
      others = static_cast<std::size_t>(together - closed.begin());
      ends = runStarts(glob, closed.data() + others, closed.size() - others, &initial);
    }
  }
  std::vector<std::uint32_t> nexts;
  Status s;
  for (std::size_t c = 0; c < others + (initial.empty() ? 0 : 1) && s.ok(); ++c) {
    for (const NameList::Entry& entry : names.entries) {
      const std::string_view entryName = names.name(entry);
      const Step step = c < others ? advance(glob, closed[c], entryName, entry.kind)
                                   : runAll(glob, initial, ends, entryName, entry.kind);
      if (step.malformed) {
        s = syntaxError();
        break;
      }
      if (!step.matches && !step.enters) continue;
      const std::size_t length = x.push(entryName);
      const char* cName = names.cName(entry);
      bool exists = true;
      bool isDir = false;
      bool link = false;
      if (step.enters || !step.strict)
        isDir = x.isDirectory(dir, cName, entry.kind, &exists, &link);
      if (step.matches && (step.strict || exists)) s = x.addMatch(dir, cName);
      if (s.ok() && step.enters && isDir) {
        nexts.clear();
        for (std::uint32_t i = 0; i < step.count; ++i) nexts.push_back(step.at(i));
        const bool wasBelowLink = x.belowLink;
        x.belowLink = wasBelowLink || link;
        for (std::size_t i = 0; i < nexts.size() && s.ok(); ++i) {
          s = expandInto(x, State{target.glob, nexts[i], step.guard}, dir, cName);
        }
        x.belowLink = wasBelowLink;
      }
      x.path.resize(length);
      if (!s.ok()) break;
    }
  }
  x.ancestors.pop_back();
  x.env.closeDir(dir);
  return s;
}

Status GlobSet::expandRest(const std::string& base, std::string rest, Env& env,
                           const PassOver& passOver, std::vector<std::string>* matches,
                           bool* spans) {
  GlobSet set;
  if (Status s = makeGlobs(base, std::move(rest), 0, &set.globs_); !s.ok()) return s;
  Expansion x(env);
  x.passOver = &passOver;
  // A base below a directory that is passed over matches nothing; the
  // base itself is told as it is entered.
  for (std::size_t sep = base.find(kSeparator); sep != std::string::npos;
       sep = base.find(kSeparator, sep + 1)) {
    if (x.passesOver(std::string_view(base).substr(0, sep))) return Status();
  }
  x.matches = matches;
  const std::string rootPath = hostPath(std::string());
  if (const Dir root = env.openDir(kWorkingDir, rootPath.c_str(), true); root.valid()) {
    FileId id;
    if (env.identify(root, &id)) x.own.setRoot(id);
    env.closeDir(root);
  }
  const std::string from = hostPath(base);
  for (std::uint32_t g = 0; g < set.globs_.size(); ++g) {
    *spans = *spans || set.globs_[g]->spans;
    x.reset(base, {}, false);
    const State start{g, set.globs_[g]->baseLength, false};
    if (Status s = set.expandInto(x, start, kWorkingDir, from.c_str()); !s.ok()) return s;
  }
  return Status();
}

namespace {

// Whether the status of some match, links followed, can't be read.
bool anyUnreadable(const std::vector<std::string>& matches, Env& env) {
  return std::any_of(matches.begin(), matches.end(), [&env](const std::string& match) {
    return !env.statPath(getFullPath(match), true).ok();
  });
}

}  // namespace

// Where alternatives span components, the matches come in another order
// than if each pattern that they spell out were expanded in turn, and the
// pass names the first match whose status can't be read. That one is found
// as the patterns spelled out would find it: down the alternatives of the
// first group that spans components, into the first whose matches hold
// one, until no such group is left.
Result<std::string> GlobSet::firstUnreadable(const std::string& base, std::string rest, Env& env,
                                             const PassOver& passOver) {
  Group group;
  std::vector<std::string> alternatives;
  while (findSpanningGroup(rest, kGlobEscapes, &group)) {
    alternatives.clear();
    spellGroup(rest, group, &alternatives);
    std::unordered_set<std::string> seen;
    bool found = false;
    for (std::string& alternative : alternatives) {
      if (!seen.insert(alternative).second) continue;
      std::vector<std::string> matches;
      bool spans = false;
      if (Status s = expandRest(base, alternative, env, passOver, &matches, &spans); !s.ok()) {
        return s;
      }
      if (anyUnreadable(matches, env)) {
        rest = std::move(alternative);
        found = true;
        break;
      }
    }
    if (!found) return std::string();
  }
  std::vector<std::string> matches;
  bool spans = false;
  if (Status s = expandRest(base, rest, env, passOver, &matches, &spans); !s.ok()) return s;
  for (const std::string& match : matches) {
    if (!env.statPath(getFullPath(match), true).ok()) return match;
  }
  return std::string();
}

Result<std::vector<std::string>> expandGlob(std::string_view pattern, Env& env,
                                            const PassOver& passOver) {
  std::vector<SplitPattern> splits;
  if (Status s = splitPattern(pattern, &splits); !s.ok()) return s;
  std::vector<std::string> matches;
  std::vector<std::string> more;
  for (const SplitPattern& split : splits) {
    // Listing outside the tree would cost what the file system holds
    // above it, for matches that judge nothing.
    if (baseLeavesTree(split.base)) continue;
    if (!baseIsDirectory(env, split.base)) continue;
    more.clear();
    bool spans = false;
    if (Status s = GlobSet::expandRest(split.base, split.rest, env, passOver, &more, &spans);
        !s.ok()) {
      return s;
    }
    if (spans && anyUnreadable(more, env)) {
      Result<std::string> first = GlobSet::firstUnreadable(split.base, split.rest, env, passOver);
      if (!first.ok()) return first.status();
      if (!first.value().empty()) more.insert(more.begin(), first.value());
    }
    matches.insert(matches.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
  }
  return matches;
}

Status GlobSet::expandUnwalked(Dir parent, const char* name, const std::string& path,
                               bool throughLink, const State& state,
                               const std::vector<FileId>& ancestors, LinkedDirs* linked,
                               const MatchHandler& onMatch, Env& env, const PassOver& passOver) {
  if (state.position < globs_[state.glob]->baseLength) {
    return Status::failure("the base of the pattern is not reached");
  }
  Expansion x(env);
  x.passOver = &passOver;
  x.onMatch = &onMatch;
  x.reset(path, ancestors, throughLink);
  x.entered = linked;
  return expandInto(x, state, parent, name);
}

}  // namespace quorvel
