// The listing of one directory, as the walk reads it: the handle budget,
// the tasks that listing threads may take, the sorted entries of a
// directory (Listing), the pool that keeps them for reuse, and the
// DirReader that opens, lists, sorts and settles one directory the same
// way on every thread. Internal to the walk (walk.cc, walk_ahead.h).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "env.h"
#include "name_list.h"
#include "os.h"
#include "walk.h"

namespace quorvel::walk_internal {

// At most this many directories of the reader's descent stay open; the
// shallowest are closed and reopened on the way back up. Fewer where the
// host allows fewer handles: half of them for the descent, a quarter for
// the directories read ahead, the rest for the visitor and for reopening.
inline constexpr std::size_t kMaxOpenDirs = 128;

struct HandleBudget {
  std::size_t descent;  // At least 1.
  std::size_t ahead;    // 0: nothing is read ahead.
};

inline HandleBudget handleBudget(Env& env, const WalkOptions& options) {
  const std::size_t max = env.maxOpenDirs();
  return HandleBudget{std::clamp<std::size_t>(max / 2, 1, kMaxOpenDirs),
                      std::min(options.maxDirsAhead, max / 4)};
}

// A path built one name at a time in one buffer: a directory's path stays
// in place while the names of its entries are put after it in turn, each
// with the separator before it (none after an empty path).
class PathBuffer {
 public:
  // Sets the path to `path`.
  void assign(std::string_view path) {
    reserve(path.size(), 0);
    std::memcpy(text_.data(), path.data(), path.size());
  }
  // Makes room for names of up to `longest` bytes after the first `length`
  // bytes, which stay as they are.
  void reserve(std::size_t length, std::size_t longest) {
    const std::size_t room = length + 1 + longest;
    if (room > text_.size()) text_.resize(std::max(room, 2 * text_.size()));
  }
  // The first `length` bytes joined with `name`, for which room was made.
  std::string_view join(std::size_t length, std::string_view name) {
    char* const start = text_.data();
    char* at = start + length;
    if (length > 0) *at++ = kSeparator;
    std::memcpy(at, name.data(), name.size());
    return std::string_view(start, static_cast<std::size_t>(at - start) + name.size());
  }
  // The first `length` bytes, as a join or assign left them.
  std::string_view view(std::size_t length) const { return std::string_view(text_.data(), length); }
  // Puts `text` at `at`, within the room made.
  void put(std::size_t at, std::string_view text) {
    std::memcpy(text_.data() + at, text.data(), text.size());
  }
  void put(std::size_t at, char c) { text_[at] = c; }

 private:
  // Its size is the room; past the path in use, it holds nothing of worth.
  std::string text_;
};

using Entry = NameList::Entry;

struct Listing;

// A subdirectory that the listing threads may read ahead: the entry `entry`
// of `parent`. All of it but `parent` and `entry` is under ReadAhead's lock,
// but that the reader may see without it that `state` is kDone, and then
// take `result`.
struct Task {
  enum class State : std::uint8_t {
    kPending,  // In the list of work, for whoever comes first.
    kTaken,    // Being read by a listing thread, or by the reader itself.
    kDone,     // Read ahead: `result` waits for the reader.
    kDropped,  // Left to the reader.
  };
  Task(Listing* parent, std::uint32_t entry) : parent(parent), entry(entry) {}
  // Copied only while nobody else sees it (a vector of them that grows).
  Task(const Task& other)
      : parent(other.parent), entry(other.entry), result(other.result), state_(other.state()) {}

  State state() const { return state_.load(std::memory_order_acquire); }
  // kDone publishes `result`.
  void setState(State state) { state_.store(state, std::memory_order_release); }

  Listing* parent = nullptr;
  std::uint32_t entry = 0;
  Listing* result = nullptr;
  // Its neighbours in the list of work, in walk order, while it is pending
  // or being read ahead.
  Task* prev = nullptr;
  Task* next = nullptr;

 private:
  std::atomic<State> state_{State::kPending};
};

// The sorted entries of one directory. Whoever reads it fills it; then the
// reader and the walker share it, and neither changes the entries. It goes
// back to the pool when both are done with it. An entry's kind is kUnknown
// when its status could not be read; `descend` marks the subdirectories
// that are read too.
struct Listing {
  NameList names;
  bool readable = false;
  // The directory can't be found again: an ancestor that the reader had
  // closed was moved or removed while the walk was below it.
  bool vanished = false;
  // Serials start at 1; the root's parent serial is 0. The walker finds the
  // listing of the entry `index` of its current directory by them.
  std::uint64_t serial = 0;
  std::uint64_t parentSerial = 0;
  std::size_t index = 0;
  std::atomic<int> refs{0};
  // Open while its subdirectories are still to be opened from it.
  Dir dir;
  // The directory's identity, read while it is open to be gone down from,
  // where the reader needs it (see `acrossMounts`).
  FileId id;
  bool identified = false;
  // It, or a directory on the way to it from the root, was opened with no
  // proof that it was on the mount of the directory above it.
  bool acrossMounts = false;
  // Where it is, set by whoever reads it before anyone else sees it: the
  // listing of its parent (null for the root) and its entry there, its
  // depth and the length of its path. A listing outlives the reads of
  // every directory below it, so the listing threads build a path from the
  // listings above it (ListingPath) rather than keep a copy of it in each
  // listing on the way down, whose sizes would add up to the square of the
  // depth.
  const Listing* up = nullptr;
  std::uint32_t upEntry = 0;
  std::size_t depth = 0;
  std::size_t pathLength = 0;
  // Counts the reads that the listing was taken for, so that one read is
  // told from a later one of the same listing.
  std::uint64_t generation = 0;
  // One per entry marked `descend`, in their order, when read ahead.
  std::vector<Task> tasks;

  const std::vector<Entry>& entries() const { return names.entries; }

  void clear() {
    names.clear();
    readable = false;
    vanished = false;
    dir = Dir();
    identified = false;
    acrossMounts = false;
    up = nullptr;
    upEntry = 0;
    depth = 0;
    pathLength = 0;
    ++generation;
    tasks.clear();
  }
};

// The path of a directory built from the listings above it, in one buffer
// that keeps what was built last: the part that the next path shares with
// it is not written again, so a thread that reads directories near each
// other writes little more than their names, however deep they are.
class ListingPath {
 public:
  // Writes the path of `listing` into the buffer, with room after it for
  // the names of its entries, from its entry's name in the listing above
  // it and so on up to the root's listing, whose path is `root`. Returns
  // its length.
  std::size_t build(const Listing& listing, std::string_view root) {
    path_.reserve(listing.pathLength, listing.names.longest());
    held_.resize(listing.depth + 1);
    const Listing* below = &listing;
    for (; below != nullptr; below = below->up) {
      Held& held = held_[below->depth];
      // The listing is alive, and so is every one above it: only the
      // address of one built before is compared.
      if (held.listing == below && held.generation == below->generation) break;
      held = Held{below, below->generation};
      const Listing* above = below->up;
      if (above == nullptr) {
        path_.put(0, root);
        break;
      }
      const std::string_view name = above->names.name(above->entries()[below->upEntry]);
      std::size_t at = below->pathLength - name.size();
      path_.put(at, name);
      if (above->pathLength > 0) path_.put(--at, kSeparator);
    }
    return listing.pathLength;
  }
  PathBuffer& buffer() { return path_; }

 private:
  struct Held {
    const Listing* listing = nullptr;
    std::uint64_t generation = 0;
  };
  PathBuffer path_;
  // By depth, the listings whose paths the buffer starts with, each the
  // parent of the next.
  std::vector<Held> held_;
};

// A lock for a few instructions' work: taking it costs one atomic
// exchange where a mutex costs a call. A thread that finds it taken gives
// way to others until it is free.
class SpinLock {
 public:
  void lock() {
    while (locked_.exchange(true, std::memory_order_acquire)) {
      while (locked_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

// Keeps the listings for reuse; any thread may take one and give it back.
// Each thread keeps a few at hand (a Cache), and takes them from the
// shared ones or gives them back there a batch at a time, so that threads
// seldom meet at the pool's lock. Handles that are still open when the
// walk ends are closed here.
class Pool {
 public:
  // The listings at hand of one thread.
  class Cache {
   private:
    friend class Pool;
    std::vector<Listing*> listings_;
  };

  explicit Pool(Env& env) : env_(env) {}

  ~Pool() {
    for (const auto& listing : all_) {
      if (listing->dir.valid()) env_.closeDir(listing->dir);
    }
  }

  // The cache of the walking thread, which releases the listings.
  Cache& walkerCache() { return walker_; }

  Listing* acquire(Cache& cache) {
    std::vector<Listing*>& at = cache.listings_;
    if (at.empty()) {
      std::lock_guard<SpinLock> lock(lock_);
      const std::size_t take = std::min(kBatch, free_.size());
      at.insert(at.end(), free_.end() - take, free_.end());
      free_.resize(free_.size() - take);
    }
    if (!at.empty()) {
      Listing* reused = at.back();
      at.pop_back();
      reused->clear();
      return reused;
    }
    auto made = std::make_unique<Listing>();
    Listing* listing = made.get();
    std::lock_guard<SpinLock> lock(lock_);
    all_.push_back(std::move(made));
    // Room for every listing to come back without an allocation.
    free_.reserve(all_.size());
    return listing;
  }

  // Drops one holder's reference to `listing`, on the walking thread; the
  // last one gives it back.
  void release(Listing* listing) {
    if (listing->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::vector<Listing*>& at = walker_.listings_;
    at.push_back(listing);
    if (at.size() < 2 * kBatch) return;
    std::lock_guard<SpinLock> lock(lock_);
    free_.insert(free_.end(), at.end() - kBatch, at.end());
    at.resize(at.size() - kBatch);
  }

  // Gives back `listing`, which nobody holds, closing its handle.
  void discard(Listing* listing) {
    if (listing->dir.valid()) env_.closeDir(listing->dir);
    listing->dir = Dir();
    std::lock_guard<SpinLock> lock(lock_);
    free_.push_back(listing);
  }

 private:
  static constexpr std::size_t kBatch = 16;

  Env& env_;
  SpinLock lock_;
  std::vector<Listing*> free_;
  std::vector<std::unique_ptr<Listing>> all_;
  Cache walker_;
};

// Opens, lists, sorts and settles one directory; the same on every thread.
class DirReader {
 public:
  DirReader(Env& env, const WalkVisitor& visitor, const WalkOptions& options)
      : env_(env),
        visitor_(visitor),
        useListedTypes_(options.useListedTypes),
        stats_(options.stats) {}

  // Reads the directory `name` of `parent` into `listing`. `path` holds the
  // directory's path in its first `pathLength` bytes; beyond them it is
  // scratch. The directory stays open in `listing->dir` when it has
  // subdirectories to read, and is closed otherwise. False, with nothing
  // read, when the open failed for want of handles. `ahead`: on a listing
  // thread, for the counts.
  bool read(Dir parent, const char* name, PathBuffer& path, std::size_t pathLength,
            Listing* listing, bool ahead = false) const {
    ListingProof proof;
    const Dir dir = env_.openDirToList(parent, name, &proof);
    if (!dir.valid()) return !dir.exhausted;
    // The root has no directory above it on the descent to be.
    listing->acrossMounts =
        listing->up != nullptr && (listing->up->acrossMounts || !proof.sameMount);
    if (stats_ != nullptr) {
      stats_->dirsRead.fetch_add(1, std::memory_order_relaxed);
      if (ahead) stats_->readAhead.fetch_add(1, std::memory_order_relaxed);
    }
    bool descends = false;
    try {
      listing->readable = env_.readNames(dir, &listing->names);
      if (listing->readable) {
        listing->names.sort();
        descends = settle(dir, proof.searchable, *listing, path, pathLength);
      } else {
        listing->names.clear();
      }
    } catch (...) {
      env_.closeDir(dir);
      throw;
    }
    if (descends) {
      listing->dir = dir;
      // The reader goes down from it only if it is not on its own way
      // down already, which a host that shows a link as a directory, or
      // a mount of a directory above it, can make it. One that no mount
      // leads to from the root can't be: it needs no identity for that
      // (the reader reads one where it needs it after all).
      if (listing->acrossMounts) listing->identified = env_.identify(dir, &listing->id);
    } else {
      env_.closeDir(dir);
    }
    return true;
  }

 private:
  // Settles the kind of every entry of the directory `dir` and marks the
  // subdirectories to read. Returns whether there is one.
  bool settle(Dir dir, bool searchable, Listing& listing, PathBuffer& path,
              std::size_t pathLength) const {
    std::vector<Entry>& entries = listing.names.entries;
    if (entries.empty()) return false;
    // Unless the open proved that the entries can be looked up, the first
    // entry's status is read in any case: if that fails, so would every
    // other entry's.
    const bool probed = !(searchable && useListedTypes_);
    const bool trustKinds = (!probed || readStatus(dir, listing, entries[0])) && useListedTypes_;
    bool descends = false;
    path.reserve(pathLength, listing.names.longest());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Entry& entry = entries[i];
      if (!(probed && i == 0) && !(trustKinds && entry.kind != EntryKind::kUnknown)) {
        readStatus(dir, listing, entry);
      }
      if (entry.kind != EntryKind::kDirectory) continue;
      if (!visitor_.skipsEntries(path.join(pathLength, listing.names.name(entry)))) {
        entry.descend = true;
        descends = true;
      }
    }
    return descends;
  }

  // Reads the status of `entry`; its kind is kUnknown when that fails.
  bool readStatus(Dir dir, const Listing& listing, Entry& entry) const {
    if (stats_ != nullptr) stats_->statusReads.fetch_add(1, std::memory_order_relaxed);
    FileStatus status;
    const bool ok = env_.statAt(dir, listing.names.cName(entry), false, &status);
    entry.kind = ok ? status.kind : EntryKind::kUnknown;
    return ok;
  }

  Env& env_;
  const WalkVisitor& visitor_;
  const bool useListedTypes_;
  WalkStats* const stats_;
};

}  // namespace quorvel::walk_internal
