// The machine: the places of a pattern (where its components start, and
// what each can match), the closure of a directory reached in one state,
// the step of one entry from a state (whose common case, advance(), is
// inline in glob_internal.h), and the walk's driver (GlobSet::stepMachine), with
// its index of a directory's states by name and the "**" groups that
// subdirectories share.
#include "glob.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "glob_internal.h"

namespace quorvel {

// Compiles the rest and analyses its places within the budget `*left`.
GlobSet::Glob::Glob(const std::string& base, std::string_view rest, int globRank, std::size_t* left)
    : baseNames(baseNamesOf(base)),
      baseLength(static_cast<std::uint32_t>(baseNames.size())),
      rank(globRank) {
  reached = baseNames.empty();
  compiled = program.compileRest(rest, kGlobEscapes);
  if (!compiled) return;
  spans = program.spans();
  placeAfter.assign(program.size(), 0);
  std::vector<std::size_t> starts{0};
  for (std::size_t pc = 0; pc < program.size(); ++pc) {
    if (program.op(pc) == Program::Op::kSlash) {
      placeAfter[pc] = static_cast<std::uint32_t>(starts.size());
      starts.push_back(pc + 1);
    }
  }
  places.resize(starts.size());
  // Each place is analysed from its own start, so chains of alternatives
  // that skip components (such as "{a/,}" repeated) could make the
  // analysis quadratic in the key's length. Beyond a budget in proportion
  // to the key, the key is refused: spelling it out would cost more.
  const std::size_t budget = *left;
  std::size_t spent = 0;
  for (std::size_t s = 0; s < starts.size(); ++s) {
    GlobPlace& place = places[s];
    place.pc = starts[s];
    place.malformed = program.reachesMalformed(place.pc);
    wellFormed = wellFormed && !place.malformed;
    const std::vector<std::size_t>& initial = program.initial(place.pc);
    spent += initial.size();
    if (spent > budget) {
      compiled = false;
      overBudget = true;
      return;
    }
    for (const std::size_t key : initial) {
      const std::size_t pc = key / 4;
      const std::size_t stars = key % 4;
      const Program::Op op = program.op(pc);
      if (op == Program::Op::kSlash || op == Program::Op::kMatch) {
        // Reached before any character: with two stars the component is
        // "**"; with none it is empty and matches no name.
        if (stars == Program::kTwoStars) {
          place.stars = true;
          if (op == Program::Op::kMatch) {
            place.starsLast = true;
          } else {
            place.starsNext.push_back(placeAfter[pc]);
          }
        } else if (stars != 0) {
          place.names = true;
        }
      } else if (op != Program::Op::kMalformed &&
                 (op != Program::Op::kStar || stars == Program::kOther)) {
        place.names = true;
      }
    }
    if (!program.literalAt(place.pc, &place.literal, &place.literalEnd)) place.literal.clear();
  }
  // "**/**" matches what "**" matches: a "**" goes on past the "**"
  // components after it. Places after a "/" come later, so those are
  // settled first.
  std::size_t starPlaces = 0;
  for (std::size_t s = places.size(); s-- > 0;) {
    GlobPlace& place = places[s];
    if (!place.stars) continue;
    ++starPlaces;
    std::vector<std::uint32_t> next;
    for (const std::uint32_t n : place.starsNext) {
      const GlobPlace& after = places[n];
      if (after.stars && !after.names && !after.malformed) {
        place.starsLast = place.starsLast || after.starsLast;
        next.insert(next.end(), after.starsNext.begin(), after.starsNext.end());
      } else {
        next.push_back(n);
      }
    }
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    spent += next.size();
    if (spent > budget) {
      compiled = false;
      overBudget = true;
      return;
    }
    place.starsNext = std::move(next);
    place.chains = std::any_of(place.starsNext.begin(), place.starsNext.end(),
                               [this](std::uint32_t n) { return places[n].stars; });
  }
  *left -= spent;
  dedupe = spans || starPlaces > 1;
  marks.assign(places.size() * 4, 0);
}

GlobSet::GlobSet() = default;
GlobSet::~GlobSet() = default;

GlobSet::StateIndex::StateIndex() = default;
GlobSet::StateIndex::~StateIndex() = default;
GlobSet::StateIndex::StateIndex(StateIndex&&) noexcept = default;
GlobSet::StateIndex& GlobSet::StateIndex::operator=(StateIndex&&) noexcept = default;

// The states in which a directory reached in `target` is matched, in this
// order: the component itself, then, where it is "**", the components
// after it (each in turn the same way), then the "**". Each once.
void GlobSet::closure(Glob& glob, const State& target, std::vector<State>* out) {
  if (target.position < glob.baseLength || glob.aspectOf(target.position) == kNames) {
    out->push_back(target);
    return;
  }
  const std::uint32_t first = glob.placeOf(target.position);
  const GlobPlace& reached = glob.places[first];
  if (!reached.chains) {
    // No "**" after a "**": the component, those after its "**", the "**".
    const bool names =
        glob.aspectOf(target.position) == kReached && (reached.names || reached.malformed);
    if (names) out->push_back(State{target.glob, glob.position(first, kNames), target.guard});
    for (const std::uint32_t after : reached.starsNext) {
      const GlobPlace& place = glob.places[after];
      if (place.names || place.malformed) {
        out->push_back(State{target.glob, glob.position(after, kNames), target.guard});
      }
    }
    if (reached.stars)
      out->push_back(State{target.glob, glob.position(first, kStars), target.guard});
    return;
  }
  glob.nextGeneration();
  glob.frames.clear();
  const auto open = [&](std::uint32_t place, bool names) {
    const GlobPlace& p = glob.places[place];
    const std::uint32_t own = glob.position(place, kNames);
    if (names && (p.names || p.malformed) && glob.mark(own)) {
      out->push_back(State{target.glob, own, target.guard});
    }
    glob.frames.push_back(Glob::Frame{place, 0});
  };
  glob.mark(glob.position(first, kReached));
  open(first, glob.aspectOf(target.position) == kReached);
  while (!glob.frames.empty()) {
    const Glob::Frame frame = glob.frames.back();
    const GlobPlace& place = glob.places[frame.place];
    if (frame.next < place.starsNext.size()) {
      ++glob.frames.back().next;
      const std::uint32_t after = place.starsNext[frame.next];
      if (glob.mark(glob.position(after, kReached))) open(after, true);
      continue;
    }
    glob.frames.pop_back();
    const std::uint32_t stars = glob.position(frame.place, kStars);
    if (place.stars && glob.mark(stars)) out->push_back(State{target.glob, stars, target.guard});
  }
}

GlobSet::Step GlobSet::ranStep(Glob& glob, std::size_t start, std::string_view name,
                               EntryKind kind) {
  // An entry that can't be entered matches only a component that may be
  // the last.
  if (kind == EntryKind::kOther && !glob.program.mayEnd(start)) return Step();
  glob.program.run(start, name, kind == EntryKind::kOther);
  return ranStep(glob, kind);
}

GlobSet::Step GlobSet::runAll(Glob& glob, const std::vector<std::size_t>& initial, bool ends,
                              std::string_view name, EntryKind kind) {
  if (kind == EntryKind::kOther && !ends) return Step();
  glob.program.runFrom(initial, name, kind == EntryKind::kOther);
  return ranStep(glob, kind);
}

GlobSet::Step GlobSet::ranStep(Glob& glob, EntryKind kind) {
  Step step;
  if (glob.program.matched()) {
    step.matches = true;
    step.strict = true;
  }
  const std::vector<std::size_t>& exits = glob.program.exits();
  if (kind == EntryKind::kOther || exits.empty()) return step;
  step.enters = true;
  step.count = static_cast<std::uint32_t>(exits.size());
  step.one = glob.position(glob.placeAfter[exits[0]], kReached);
  if (exits.size() > 1) {
    glob.nexts.clear();
    for (const std::size_t exit : exits) {
      glob.nexts.push_back(glob.position(glob.placeAfter[exit], kReached));
    }
    step.many = glob.nexts.data();
  }
  return step;
}

bool GlobSet::runsProgram(const State& state) const {
  const Glob& glob = *globs_[state.glob];
  if (state.position < glob.baseLength || glob.aspectOf(state.position) != kNames) return false;
  const GlobPlace& place = glob.places[glob.placeOf(state.position)];
  return !place.malformed && place.literal.empty();
}

bool GlobSet::runStarts(Glob& glob, const State* states, std::size_t count,
                        std::vector<std::size_t>* initial) {
  starts_.clear();
  bool ends = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t pc = glob.places[glob.placeOf(states[i].position)].pc;
    starts_.push_back(pc);
    ends = ends || glob.program.mayEnd(pc);
  }
  glob.program.starts(starts_, initial);
  return ends;
}

namespace {

// The analysis steps that the patterns of a key whose rest is `rest` may
// take.
std::size_t analysisBudget(std::string_view rest) {
  return 64 * (rest.size() + 1) + (std::size_t{1} << 20);
}

}  // namespace

// The patterns of the rest `rest` below `base`, with `rank`: one, or where
// it can't be compiled as one (see Program::compileRest), those that
// spellOut makes of it, which share one budget for their analysis.
Status GlobSet::makeGlobs(const std::string& base, std::string rest, int rank,
                          std::vector<std::unique_ptr<Glob>>* globs) {
  globs->clear();
  std::size_t budget = analysisBudget(rest);
  globs->push_back(std::make_unique<Glob>(base, rest, rank, &budget));
  if (globs->back()->compiled) return Status();
  const Status tooMany = Status::failure("too many alternatives in pattern");
  if (globs->back()->overBudget) {
    globs->clear();
    return tooMany;
  }
  globs->clear();
  std::vector<std::string> patterns;
  if (Status s = spellOut(std::move(rest), kGlobEscapes, &patterns); !s.ok()) return s;
  std::size_t bytes = 0;
  for (const std::string& pattern : patterns) bytes += pattern.size();
  budget = analysisBudget(std::string_view()) + 64 * bytes;
  for (const std::string& pattern : patterns) {
    globs->push_back(std::make_unique<Glob>(base, pattern, rank, &budget));
    if (!globs->back()->compiled) {
      globs->clear();
      return tooMany;
    }
  }
  return Status();
}

GlobFallback GlobSet::add(std::string_view pattern, int rank, std::vector<std::string>* bases,
                          Env& env) {
  bases->clear();
  std::vector<SplitPattern> splits;
  if (!splitPattern(pattern, &splits).ok()) return GlobFallback::kTooManyAlternatives;
  std::vector<std::unique_ptr<Glob>> all;
  std::vector<std::unique_ptr<Glob>> globs;
  for (SplitPattern& split : splits) {
    if (baseLeavesTree(split.base)) return GlobFallback::kBaseOutside;
    const std::vector<std::string> names = baseNamesOf(split.base);
    if (!baseIsDirectory(env, split.base)) continue;
    std::string prefix;
    for (const std::string& name : names) {
      if (!prefix.empty()) prefix.push_back(kSeparator);
      prefix.append(name);
      Result<FileStatus> status = env.statPath(prefix, false);
      if (!status.ok() || !status.value().isDir()) return GlobFallback::kBaseThroughLink;
    }
    if (!makeGlobs(split.base, std::move(split.rest), rank, &globs).ok()) {
      return GlobFallback::kTooManyAlternatives;
    }
    for (auto& glob : globs) {
      if (!glob->wellFormed) return GlobFallback::kMalformed;
      all.push_back(std::move(glob));
    }
    bases->push_back(std::move(split.base));
  }
  for (auto& glob : all) globs_.push_back(std::move(glob));
  return GlobFallback::kNone;
}

void GlobSet::startMachine(States* states) const {
  states->clear();
  for (std::size_t g = 0; g < globs_.size(); ++g) {
    states->own.push_back(State{static_cast<std::uint32_t>(g), 0, false});
  }
}

namespace {

// Below this many states a directory's states are compared one by one; so
// are the first entries of a directory, which may have no more, unless it
// has so many states that these few would cost more than the index.
constexpr std::size_t kIndexFrom = 16;
constexpr std::size_t kIndexAfterEntries = 8;
constexpr std::size_t kIndexAtOnce = 64;

std::uint64_t placeKey(const GlobSet::State& state) {
  return (std::uint64_t{state.glob} << 32) | state.position;
}

}  // namespace

// The "**" states that a directory's subdirectories inherit from it, and,
// through `up`, from the directories above. Each pattern and position is
// in one node of a chain at most, so a chain is no longer than the number
// of places where a "**" was reached anew on the way down.
class GlobSet::StarGroup {
 public:
  // Makes the group of the "**" states `stars` below the group `above`,
  // reusing the buffers of this one. The components after a "**" that are
  // "**" themselves on some way through the groups join the group too.
  void build(const StarGroup* above, GlobSet& set) {
    up = above;
    next.clear();
    keys.clear();
    lastRank = up == nullptr ? -1 : up->lastRank;
    std::size_t kept = 0;
    for (const State& star : stars) {
      if (keys.insert(placeKey(star)).second) stars[kept++] = star;
    }
    stars.resize(kept);
    for (std::size_t i = 0; i < stars.size(); ++i) {
      const State star = stars[i];
      Glob& glob = *set.globs_[star.glob];
      const GlobPlace& place = glob.places[glob.placeOf(star.position)];
      if (place.starsLast) lastRank = std::max(lastRank, glob.rank);
      if (place.starsNext.empty()) continue;
      closed.clear();
      set.closure(glob, star, &closed);
      for (const State& state : closed) {
        if (!set.isDoubleStar(state)) {
          next.push_back(state);
        } else if (state.position != star.position &&
                   (up == nullptr || !up->holds(placeKey(state))) &&
                   keys.insert(placeKey(state)).second) {
          stars.push_back(state);
        }
      }
    }
    set.fileStates(next, stars.size() >= kIndexFrom, &byName);
  }

  // Whether the chain holds the "**" state with `key`.
  bool holds(std::uint64_t key) const {
    for (const StarGroup* group = this; group != nullptr; group = group->up) {
      if (group->keys.count(key) != 0) return true;
    }
    return false;
  }

  const StarGroup* up = nullptr;
  std::vector<State> stars;  // Its own "**" states, all guarded.
  // The components after them, which every entry is compared with; with
  // many "**" states, those that wait for one name by that name.
  std::vector<State> next;
  ByName byName;
  std::unordered_set<std::uint64_t> keys;  // Of `stars`.
  // The highest rank of a last "**" of the chain: it matches every entry.
  int lastRank = -1;
  std::vector<State> closed;  // Scratch.
};

// Adds `state` to `child` unless its pattern and position are there: then
// it enters without the guard if either does.
void GlobSet::addChild(std::vector<State>* child, const State& state) {
  if (child->size() < kIndexFrom) {
    for (State& known : *child) {
      if (known.glob == state.glob && known.position == state.position) {
        known.guard = known.guard && state.guard;
        return;
      }
    }
    child->push_back(state);
    return;
  }
  if (indexedChild_ != child) {
    childPlaces_.clear();
    for (std::size_t i = 0; i < child->size(); ++i) childPlaces_[placeKey((*child)[i])] = i;
    indexedChild_ = child;
  }
  auto [it, added] = childPlaces_.try_emplace(placeKey(state), child->size());
  if (added) {
    child->push_back(state);
  } else {
    State& known = (*child)[it->second];
    known.guard = known.guard && state.guard;
  }
}

bool GlobSet::isDoubleStar(const State& state) const {
  const Glob& glob = *globs_[state.glob];
  return state.position >= glob.baseLength && glob.aspectOf(state.position) == kStars;
}

std::string_view GlobSet::nameOf(const State& state) const {
  const Glob& glob = *globs_[state.glob];
  if (state.position < glob.baseLength) return glob.baseNames[state.position];
  if (glob.aspectOf(state.position) != kNames) return std::string_view();
  const GlobPlace& place = glob.places[glob.placeOf(state.position)];
  if (place.malformed) return std::string_view();
  return place.literal;
}

void GlobSet::fileStates(const std::vector<State>& states, bool named, ByName* index) {
  index->named.clear();
  index->scan.clear();
  index->runCount = 0;
  together_.clear();
  for (const State& state : states) {
    const std::string_view name = named ? nameOf(state) : std::string_view();
    if (!name.empty()) {
      index->named.emplace(name, state);
    } else if (runsProgram(state)) {
      together_.push_back(state);
    } else {
      index->scan.push_back(state);
    }
  }
  std::stable_sort(together_.begin(), together_.end(),
                   [](const State& a, const State& b) { return a.glob < b.glob; });
  for (std::size_t from = 0; from < together_.size();) {
    std::size_t to = from + 1;
    while (to < together_.size() && together_[to].glob == together_[from].glob) ++to;
    if (to - from == 1) {
      index->scan.push_back(together_[from]);
    } else {
      if (index->runCount == index->runs.size()) index->runs.emplace_back();
      Run& run = index->runs[index->runCount++];
      run.glob = together_[from].glob;
      run.state = together_[from];
      run.ends = runStarts(*globs_[run.glob], &together_[from], to - from, &run.initial);
    }
    from = to;
  }
}

// A "**" among the closed states needs no place in the index: it goes on
// into the subdirectories through their group, and a last one matches
// every entry.
void GlobSet::buildIndex(const States& parent, StateIndex* index) {
  index->lastRank_ = -1;
  closed_.clear();
  for (const State& target : parent.own) {
    Glob& glob = *globs_[target.glob];
    const std::size_t from = closed_.size();
    closure(glob, target, &closed_);
    std::size_t kept = from;
    for (std::size_t i = from; i < closed_.size(); ++i) {
      const State state = closed_[i];
      if (!isDoubleStar(state)) {
        closed_[kept++] = state;
      } else if (glob.places[glob.placeOf(state.position)].starsLast) {
        index->lastRank_ = std::max(index->lastRank_, glob.rank);
      }
    }
    closed_.resize(kept);
  }
  if (index->byName_ == nullptr) index->byName_ = std::make_unique<ByName>();
  fileStates(closed_, true, index->byName_.get());
  index->built_ = true;
}

const GlobSet::StarGroup* GlobSet::childStars(const States& parent, StateIndex* index) {
  if (index->starsBuilt_) return index->childStars_;
  index->starsBuilt_ = true;
  index->childStars_ = parent.stars;
  bool fresh = false;
  for (const State& target : parent.own) {
    Glob& glob = *globs_[target.glob];
    closed_.clear();
    closure(glob, target, &closed_);
    for (const State& state : closed_) {
      if (!isDoubleStar(state)) continue;
      if (parent.stars != nullptr && parent.stars->holds(placeKey(state))) continue;
      if (!fresh) {
        if (index->group_ == nullptr) index->group_ = std::make_shared<StarGroup>();
        index->group_->stars.clear();
        fresh = true;
      }
      // Repeated ones are dropped by build().
      index->group_->stars.push_back(State{state.glob, state.position, true});
    }
  }
  if (fresh) {
    index->group_->build(parent.stars, *this);
    index->childStars_ = index->group_.get();
  }
  return index->childStars_;
}

inline void GlobSet::stepState(Glob& glob, const State& state, std::string_view name,
                               EntryKind kind, Outcome* out, States* child) {
  apply(glob, state, advance(glob, state, name, kind), out, child);
}

inline void GlobSet::apply(Glob& glob, const State& state, const Step& step, Outcome* out,
                           States* child) {
  if (step.matches) {
    out->rank = std::max(out->rank, glob.rank);
    out->strict = out->strict || step.strict;
  }
  if (!step.enters) return;
  for (std::uint32_t i = 0; i < step.count; ++i) {
    const std::uint32_t next = step.at(i);
    // A "**" goes on in the same state: the subdirectories' group holds it.
    if (next == state.position) continue;
    addChild(&child->own, State{state.glob, next, step.guard});
    if (next == glob.baseLength && state.position < glob.baseLength) glob.reached = true;
  }
}

void GlobSet::stepByName(const ByName& index, std::string_view name, EntryKind kind, Outcome* out,
                         States* child) {
  if (!index.named.empty()) {
    auto [from, to] = index.named.equal_range(name);
    for (auto it = from; it != to; ++it) {
      stepState(*globs_[it->second.glob], it->second, name, kind, out, child);
    }
  }
  for (const State& state : index.scan) {
    stepState(*globs_[state.glob], state, name, kind, out, child);
  }
  for (std::size_t r = 0; r < index.runCount; ++r) {
    const Run& run = index.runs[r];
    Glob& glob = *globs_[run.glob];
    apply(glob, run.state, runAll(glob, run.initial, run.ends, name, kind), out, child);
  }
}

void GlobSet::stepMachine(const States& parent, StateIndex* index, std::string_view name,
                          EntryKind kind, Outcome* out, States* child) {
  indexedChild_ = nullptr;
  if (parent.own.size() >= kIndexFrom && (index->built_ || parent.own.size() >= kIndexAtOnce ||
                                          ++index->steps_ > kIndexAfterEntries)) {
    if (!index->built_) buildIndex(parent, index);
    out->rank = std::max(out->rank, index->lastRank_);
    stepByName(*index->byName_, name, kind, out, child);
  } else {
    for (const State& target : parent.own) {
      Glob& glob = *globs_[target.glob];
      closed_.clear();
      closure(glob, target, &closed_);
      for (const State& state : closed_) stepState(glob, state, name, kind, out, child);
    }
  }
  if (parent.stars != nullptr) {
    out->rank = std::max(out->rank, parent.stars->lastRank);
    for (const StarGroup* group = parent.stars; group != nullptr; group = group->up) {
      const ByName& byName = group->byName;
      if (!byName.named.empty() || byName.runCount != 0) {
        stepByName(byName, name, kind, out, child);
        continue;
      }
      for (const State& state : byName.scan) {
        stepState(*globs_[state.glob], state, name, kind, out, child);
      }
    }
  }
  // Every entry that may be a directory goes on in the "**" states.
  if (kind != EntryKind::kOther) child->stars = childStars(parent, index);
}

void GlobSet::allStates(const States& states, std::vector<State>* out) {
  out->assign(states.own.begin(), states.own.end());
  indexedChild_ = nullptr;
  for (const StarGroup* group = states.stars; group != nullptr; group = group->up) {
    for (const State& star : group->stars) addChild(out, star);
  }
}

std::size_t GlobSet::baseDepth(const State& state) const { return globs_[state.glob]->baseLength; }

int GlobSet::rankOf(const State& state) const { return globs_[state.glob]->rank; }

bool GlobSet::basesReached() const {
  return std::all_of(globs_.begin(), globs_.end(), [](const auto& glob) { return glob->reached; });
}

}  // namespace quorvel
