// The walk, above the host interface. A reader opens each directory
// relative to its parent's handle, reads all of its names, sorts them and
// settles what each entry is: from the kind in the listing where the host
// gives one, or from a status read. One entry per directory is asked for
// its status, unless opening the directory proved that its entries can be
// looked up: when that fails, the directory's entries cannot be looked up
// (it can be listed but not searched) and every entry of it gets a real
// status read, which then fails as it would without the listed kinds. The
// walker hands the entries to the visitor in walk order from these
// listings. The reader goes in step with the walker, on the same thread,
// and takes the directories in the order in which the walker enters them;
// listing threads read directories ahead of it, at most a fixed number,
// and it reads whatever they have not.
//
// The handles that the walk holds are bounded by what the host allows: the
// reader's descent keeps some directories open, those read ahead some
// more. Should an open still fail for want of handles, the reader gives
// back what was read ahead, then its oldest ancestors, and tries again;
// when nothing is left to give back, the walk ends with that failure.
//
// walk_listing.h holds the reading of one directory, walk_ahead.h the
// listing threads; the reader, which takes the directories in walk order,
// and the walker are here.
#include "walk.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "os.h"
#include "walk_ahead.h"
#include "walk_listing.h"

namespace quorvel {

// Lends the walk's directories to its visitor for as long as the walk runs.
struct WalkLending {
  static void lend(WalkVisitor& visitor, WalkDirs* dirs) { visitor.walkDirs_ = dirs; }
};

namespace {

using namespace walk_internal;

std::size_t listingThreads(Env& env, const WalkOptions& options) {
  return options.listingThreads == WalkOptions::kThreadsFromCores
             ? listingThreadsFor(env.coreCount())
             : options.listingThreads;
}

// A set of identities in one table (open addressing, linear probing): an
// identity costs a probe or two to add, find or take out, and nothing is
// allocated once the table has room for the deepest descent.
class IdSet {
 public:
  bool contains(const FileId& id) const {
    if (count_ == 0) return false;
    for (std::size_t i = home(id);; i = (i + 1) & mask_) {
      if (!used_[i]) return false;
      if (slots_[i] == id) return true;
    }
  }
  // Adds `id`, which it does not hold.
  void insert(const FileId& id) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    place(id);
    ++count_;
  }
  // Takes out `id`, which it holds; the identities after it in its run
  // move back into the gap, so that no lookup stops short of them.
  void erase(const FileId& id) {
    std::size_t gap = home(id);
    while (!(slots_[gap] == id)) gap = (gap + 1) & mask_;
    for (std::size_t i = (gap + 1) & mask_; used_[i]; i = (i + 1) & mask_) {
      // The identity at `i` may fill the gap unless its home lies in the
      // cyclic range (gap, i].
      const std::size_t at = home(slots_[i]);
      if (((i - at) & mask_) >= ((i - gap) & mask_)) {
        slots_[gap] = slots_[i];
        gap = i;
      }
    }
    used_[gap] = false;
    --count_;
  }

 private:
  std::size_t home(const FileId& id) const {
    std::uint64_t h = id.inode * 0x9E3779B97F4A7C15ULL ^ id.device;
    h ^= h >> 29;
    return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ULL >> 32) & mask_;
  }
  void place(const FileId& id) {
    std::size_t i = home(id);
    while (used_[i]) i = (i + 1) & mask_;
    slots_[i] = id;
    used_[i] = true;
  }
  void grow() {
    std::vector<FileId> old;
    std::vector<bool> oldUsed;
    old.swap(slots_);
    oldUsed.swap(used_);
    const std::size_t size = std::max<std::size_t>(16, 2 * old.size());
    slots_.assign(size, FileId());
    used_.assign(size, false);
    mask_ = size - 1;
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (oldUsed[i]) place(old[i]);
    }
  }

  std::vector<FileId> slots_;
  std::vector<bool> used_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

// Reads the directories of the tree in the order in which the walker
// enters them: the root, then depth first, each directory's subdirectories
// in the order of its sorted names. It takes what the listing threads read
// ahead, and reads the rest itself.
class Reader {
 public:
  Reader(Env& env, std::string_view root, std::size_t prefixLength, const DirReader& dirReader,
         ReadAhead& readAhead, Pool& pool, const HandleBudget& budget)
      : env_(env),
        root_(root),
        prefixLength_(prefixLength),
        dirReader_(dirReader),
        readAhead_(readAhead),
        pool_(pool),
        maxOpen_(budget.descent) {}

  // The next directory's listing, or null when every directory has been
  // read or the reading failed (see failure()). The walker owns one
  // reference to it.
  Listing* readNext() {
    if (readAhead_.outOfMemory()) failure_ = Status::failure(kOutOfMemory);
    if (!failure_.ok()) return nullptr;
    if (!started_) {
      started_ = true;
      path_.assign(std::string_view(root_).substr(0, prefixLength_));
      return readDir(nullptr, root_.c_str(), prefixLength_, 0, nullptr);
    }
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      Listing& listing = *top.listing;
      const std::vector<Entry>& entries = listing.entries();
      while (top.next < entries.size() && !entries[top.next].descend) ++top.next;
      if (top.next == entries.size()) {
        leave();
        if (!failure_.ok()) return nullptr;
        continue;
      }
      const std::size_t index = top.next++;
      const Entry& entry = entries[index];
      Task* task = listing.tasks.empty() ? nullptr : &listing.tasks[top.nextTask++];
      path_.reserve(top.pathLength, listing.names.longest());
      const std::size_t pathLength = path_.join(top.pathLength, listing.names.name(entry)).size();
      // A broken frame has no handle: its subdirectories vanished with it.
      return readDir(&listing, listing.names.cName(entry), pathLength, index, task);
    }
    return nullptr;
  }

  // Why readNext() gave null before the end: a directory that could not be
  // opened for want of handles, even with every handle that could be given
  // back given back, or a listing thread that ran out of memory.
  const Status& failure() const { return failure_; }

 private:
  struct Frame {
    Listing* listing = nullptr;  // Its handle is closed to save handles, or when broken.
    bool broken = false;         // It can't be found again.
    std::size_t pathLength = 0;
    std::size_t next = 0;
    std::size_t nextTask = 0;
  };

  // Reads the directory `name` of the listing `up` (null: the root, from
  // the working directory), the entry `index` there, whose path is the
  // first `pathLength` bytes of path_; or takes it from `task`.
  Listing* readDir(const Listing* up, const char* name, std::size_t pathLength, std::size_t index,
                   Task* task) {
    Listing* listing = task != nullptr ? readAhead_.claim(*task) : nullptr;
    if (listing == nullptr) {
      const Dir parent = up != nullptr ? up->dir : kWorkingDir;
      listing = pool_.acquire(pool_.walkerCache());
      listing->vanished = !parent.valid();
      listing->up = up;
      listing->upEntry = static_cast<std::uint32_t>(index);
      listing->depth = up != nullptr ? up->depth + 1 : 0;
      listing->pathLength = pathLength;
      while (parent.valid() && !dirReader_.read(parent, name, path_, pathLength, listing)) {
        if (!relieve()) {
          fail(pathLength);
          pool_.discard(listing);
          return nullptr;
        }
      }
      if (readAhead_.active()) {
        if (listing->dir.valid() && !onPath(*listing)) {
          readAhead_.add(listing);
        } else {
          readAhead_.countRead();
        }
      }
    }
    listing->serial = ++serial_;
    listing->parentSerial = up != nullptr ? up->serial : 0;
    listing->index = index;
    if (listing->dir.valid() && onPath(*listing)) {
      // A directory on its own way down (a link that the host shows as a
      // directory leads back up): its name is judged, as the walker
      // visits it, but nothing below it is read, which would never end.
      // Its entries are those of the directory on the way down, which
      // the walk visits there.
      readAhead_.discard(listing, 0);
      env_.closeDir(listing->dir);
      listing->dir = Dir();
      listing->readable = false;
    }
    if (listing->dir.valid()) {
      listing->refs.store(2, std::memory_order_relaxed);
      enter(listing, pathLength);
    } else {
      listing->refs.store(1, std::memory_order_relaxed);
    }
    return listing;
  }

  // Whether the directory of `listing`, open to be gone down from, is one
  // that the descent is in already. Only one that a mount may lead to can
  // be (it has its identity); it is compared with every directory of the
  // descent, whose identities are read the first time that is asked, and
  // from then on as the descent enters each.
  bool onPath(const Listing& listing) {
    if (!listing.identified) return false;
    if (!identifyAll_) {
      identifyAll_ = true;
      for (Frame& frame : stack_) identifyFrame(frame);
    }
    return descent_.contains(listing.id);
  }

  // Reads the identity of the directory of `frame` unless it has it; it
  // is open unless broken.
  void identifyFrame(Frame& frame) {
    Listing& listing = *frame.listing;
    if (listing.identified || !listing.dir.valid()) return;
    listing.identified = env_.identify(listing.dir, &listing.id);
    if (listing.identified) descent_.insert(listing.id);
  }

  // Makes the open directory of `listing` the current one of the descent.
  void enter(Listing* listing, std::size_t pathLength) {
    stack_.emplace_back();
    Frame& frame = stack_.back();
    frame.listing = listing;
    frame.pathLength = pathLength;
    if (listing->identified) {
      descent_.insert(listing->id);
    } else if (identifyAll_) {
      identifyFrame(frame);
    }
    if (++openCount_ > maxOpen_) closeOldest();
  }

  // Closes the handle of the shallowest directory of the descent that has
  // one, the current directory aside. False when there is none.
  bool closeOldest() {
    for (; closedBelow_ + 1 < stack_.size(); ++closedBelow_) {
      Frame& older = stack_[closedBelow_];
      if (older.listing->dir.valid()) {
        readAhead_.drop(older.listing);
        // Its identity, read before it is closed, tells whether a
        // directory opened later is the same one.
        identifyFrame(older);
        closeFrame(older);
        ++closedBelow_;
        return true;
      }
    }
    return false;
  }

  // Gives back handles after an open failed for want of them: first what
  // was read ahead (nothing is read ahead from then on), then the older
  // half of the open ancestors, which the descent keeps closed from then
  // on. False when nothing was left to give back.
  bool relieve() {
    if (!readAheadGiven_) {
      readAheadGiven_ = true;
      const bool wasRunning = readAhead_.running();
      readAhead_.stop();
      bool closed = false;
      for (const Frame& frame : stack_) {
        closed = readAhead_.discard(frame.listing, frame.nextTask) || closed;
      }
      if (wasRunning || closed) return true;
    }
    const std::size_t count = std::max<std::size_t>(1, openCount_ / 2);
    bool closed = false;
    for (std::size_t i = 0; i < count && closeOldest(); ++i) closed = true;
    maxOpen_ = std::max<std::size_t>(1, openCount_);
    return closed;
  }

  // Opens the directory `name` of `at`, giving back handles while the host
  // has none; the failure names the path's first `pathLength` bytes.
  Dir openRelieving(Dir at, const char* name, std::size_t pathLength) {
    for (;;) {
      const Dir dir = env_.openDir(at, name, false);
      if (!dir.exhausted) return dir;
      if (!relieve()) {
        fail(pathLength);
        return Dir();
      }
    }
  }

  // Ends the reading: the directory path_.substr(0, pathLength) can't be
  // opened for want of handles.
  void fail(std::size_t pathLength) {
    failure_ = noHandles(pathLength == 0 ? std::string_view(root_) : path_.view(pathLength));
  }

  // Finishes the current directory and returns to its parent, reopening
  // the parent through ".." if its handle was closed.
  void leave() {
    Frame& done = stack_.back();
    if (stack_.size() >= 2) {
      Frame& parent = stack_[stack_.size() - 2];
      if (!parent.listing->dir.valid() && !parent.broken) reopen(parent, done.listing->dir);
    }
    closeFrame(done, true);
    if (done.listing->identified) descent_.erase(done.listing->id);
    pool_.release(done.listing);
    stack_.pop_back();
    // The parent, open again, is the shallowest that may be open.
    closedBelow_ = std::min(closedBelow_, stack_.empty() ? 0 : stack_.size() - 1);
  }

  // Reopens the closed directory `frame` on the way back up: through ".."
  // of the child just left, or, where that leads elsewhere (the child was
  // moved), by its path from the working directory. Either way it must be
  // the directory that was closed; otherwise it is broken.
  void reopen(Frame& frame, Dir child) {
    const bool identified = frame.listing->identified;
    Dir dir = child.valid() && identified ? openRelieving(child, "..", frame.pathLength) : Dir();
    if (failure_.ok() && !isFrame(frame, dir)) {
      dir = identified ? openByPath(frame.pathLength) : Dir();
    }
    if (!failure_.ok() || !isFrame(frame, dir)) {
      frame.broken = true;
      return;
    }
    frame.listing->dir = dir;
    ++openCount_;
  }

  // Whether `dir` is the directory that `frame` had open; closes it if not.
  bool isFrame(const Frame& frame, Dir dir) {
    if (!dir.valid()) return false;
    FileId id;
    if (env_.identify(dir, &id) && id == frame.listing->id) return true;
    env_.closeDir(dir);
    return false;
  }

  // Opens the directory path_.substr(0, length) one component at a time,
  // from the working directory, so that no whole path is handed over.
  Dir openByPath(std::size_t length) {
    const std::string_view path = path_.view(length);
    Dir dir = openRelieving(kWorkingDir, root_.c_str(), length);
    std::string name;
    for (std::size_t start = prefixLength_; dir.valid() && start < path.size();) {
      if (path[start] == kSeparator) ++start;
      std::size_t end = path.find(kSeparator, start);
      if (end == std::string_view::npos) end = path.size();
      name.assign(path.substr(start, end - start));
      const Dir next = openRelieving(dir, name.c_str(), length);
      env_.closeDir(dir);
      dir = next;
      start = end;
    }
    return dir;
  }

  // Closes the handle of `frame`; `done` with it for good, maybe on a
  // listing thread.
  void closeFrame(Frame& frame, bool done = false) {
    Dir& dir = frame.listing->dir;
    if (dir.valid()) {
      if (done) {
        readAhead_.closeLater(dir);
      } else {
        env_.closeDir(dir);
      }
      dir = Dir();
      --openCount_;
    }
  }

  Env& env_;
  const std::string root_;
  const std::size_t prefixLength_;
  const DirReader& dirReader_;
  ReadAhead& readAhead_;
  Pool& pool_;
  std::size_t maxOpen_;  // Of the descent's handles.
  bool readAheadGiven_ = false;
  Status failure_;
  bool started_ = false;
  std::uint64_t serial_ = 0;
  PathBuffer path_;
  std::vector<Frame> stack_;
  // The identities of the directories of stack_.
  IdSet descent_;
  // Every frame of stack_ below this one has its handle closed.
  std::size_t closedBelow_ = 0;
  // Whether every directory of the descent has its identity read (where
  // it could be): once a mount may have led the descent back up.
  bool identifyAll_ = false;
  std::size_t openCount_ = 0;
};

class Walker final : public WalkDirs {
 public:
  Walker(std::string_view root, WalkVisitor& visitor, const WalkOptions& options)
      : env_(options.env != nullptr ? *options.env : *Env::Default()),
        visitor_(visitor),
        root_(root),
        // The root "." contributes nothing to the paths of its entries.
        prefixLength_(root == kRootPath ? 0 : root.size()),
        budget_(handleBudget(env_, options)),
        pool_(env_),
        dirReader_(env_, visitor, options),
        readAhead_(env_, dirReader_, pool_, std::string_view(root_).substr(0, prefixLength_),
                   options.readAhead ? listingThreads(env_, options) : 0, budget_.ahead,
                   options.startThreadAfter, options.stats),
        reader_(env_, root_, prefixLength_, dirReader_, readAhead_, pool_, budget_) {
    WalkLending::lend(visitor_, this);
  }

  // The threads end before anything that they use goes.
  ~Walker() {
    readAhead_.stop();
    WalkLending::lend(visitor_, nullptr);
  }

  // The directory at `depth` is the listing of frames_[depth]; the one
  // below it on the way down is the entry just visited in it. A directory
  // whose handle the walk has closed, or never kept (it has no
  // subdirectory), is opened from the nearest one above that is open, or
  // from the root.
  Dir lend(std::size_t depth) override {
    // Just past the nearest directory at or above `depth` that is open; 0
    // when none is.
    std::size_t held = depth + 1;
    while (held > 0 && !frames_[held - 1].listing->dir.valid()) --held;
    if (held == depth + 1) return frames_[depth].listing->dir;
    bool owned = held == 0;
    Dir dir =
        owned ? env_.openDir(kWorkingDir, root_.c_str(), false) : frames_[held - 1].listing->dir;
    for (std::size_t k = owned ? 0 : held - 1; dir.valid() && k < depth; ++k) {
      const Listing& listing = *frames_[k].listing;
      const Entry& entry = listing.entries()[frames_[k].next - 1];
      const Dir next = env_.openDir(dir, listing.names.cName(entry), false);
      if (owned) env_.closeDir(dir);
      dir = next;
      owned = true;
    }
    return dir;
  }

  void giveBack(std::size_t depth, Dir dir) override {
    if (dir.valid() && dir != frames_[depth].listing->dir) env_.closeDir(dir);
  }

  Status run() {
    Result<FileStatus> rootStatus = env_.statPath(root_, false);
    const EntryKind rootKind = rootStatus.ok() ? rootStatus.value().kind : EntryKind::kUnknown;
    const bool readEntries = rootKind == EntryKind::kDirectory && !visitor_.skipsEntries(root_);
    if (Status s = visitor_.visit(root_, 0, rootKind); !s.ok()) return s;
    if (!readEntries) return Status();
    Listing* rootListing = takeListing(0, 0);
    if (rootListing == nullptr) return reader_.failure();
    if (!rootListing->readable) {
      pool_.release(rootListing);
      return Status();
    }
    PathBuffer path;
    path.assign(std::string_view(root_).substr(0, prefixLength_));
    pushFrame(path, rootListing, prefixLength_);
    while (!frames_.empty()) {
      // The entries of the current directory, up to one to enter.
      Frame& top = frames_.back();
      const Listing& listing = *top.listing;
      const Entry* const entries = listing.entries().data();
      const std::size_t depth = frames_.size();
      Listing* child = nullptr;
      while (child == nullptr && top.next < top.end) {
        const std::size_t index = top.next++;
        const Entry& entry = entries[index];
        const std::string_view entryPath = path.join(top.pathLength, listing.names.name(entry));
        if (Status s = visitor_.visit(entryPath, depth, entry.kind); !s.ok()) return s;
        if (!entry.descend) continue;
        child = takeListing(listing.serial, index);
        if (child == nullptr) {
          if (!reader_.failure().ok()) return reader_.failure();
        } else if (child->vanished) {
          // Its entries can't be read where they were: it is gone.
          pool_.release(child);
          child = nullptr;
          if (Status s = visitor_.visit(entryPath, depth, EntryKind::kUnknown); !s.ok()) return s;
        } else if (!child->readable) {
          pool_.release(child);
          child = nullptr;
        } else {
          pushFrame(path, child, entryPath.size());
        }
      }
      if (child == nullptr) {
        // Every entry of it has been visited.
        pool_.release(top.listing);
        frames_.pop_back();
      }
    }
    // A directory that a listing thread failed to read for want of memory
    // was read again by the reader; the run still ran out.
    if (readAhead_.outOfMemory()) return Status::failure(kOutOfMemory);
    return Status();
  }

 private:
  struct Frame {
    Listing* listing;
    std::size_t next;
    std::size_t end;  // The number of its entries.
    std::size_t pathLength;
  };

  // Enters the directory of `listing`, whose path is the first `pathLength`
  // bytes of `path`.
  void pushFrame(PathBuffer& path, Listing* listing, std::size_t pathLength) {
    path.reserve(pathLength, listing->names.longest());
    frames_.push_back(Frame{listing, 0, listing->entries().size(), pathLength});
  }

  // The listing of the entry `index` of the directory `parentSerial`:
  // listings come in walk order, so it is the next one; one before it
  // would be of a subtree that is not visited, and is given back.
  Listing* takeListing(std::uint64_t parentSerial, std::size_t index) {
    for (;;) {
      Listing* listing = reader_.readNext();
      if (listing == nullptr) return nullptr;
      if (listing->parentSerial == parentSerial && listing->index == index) return listing;
      pool_.release(listing);
    }
  }

  Env& env_;
  WalkVisitor& visitor_;
  const std::string root_;
  const std::size_t prefixLength_;
  const HandleBudget budget_;
  Pool pool_;
  DirReader dirReader_;
  ReadAhead readAhead_;
  Reader reader_;
  std::vector<Frame> frames_;
};

}  // namespace

std::size_t listingThreadsFor(unsigned cores) {
  if (cores <= 1) return 0;
  return std::clamp<std::size_t>(cores - 1, kMinListingThreads, kMaxListingThreads);
}

std::size_t defaultListingThreads() { return listingThreadsFor(Env::Default()->coreCount()); }

Status walkTree(std::string_view root, WalkVisitor& visitor, const WalkOptions& options) {
  Walker walk(root, visitor, options);
  return walk.run();
}

}  // namespace quorvel
