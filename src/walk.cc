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
#include "walk.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "os.h"

namespace quorvel {

// Lends the walk's directories to its visitor for as long as the walk runs.
struct WalkLending {
  static void lend(WalkVisitor& visitor, WalkDirs* dirs) { visitor.walkDirs_ = dirs; }
};

namespace {

// At most this many directories of the reader's descent stay open; the
// shallowest are closed and reopened on the way back up. Fewer where the
// host allows fewer handles: half of them for the descent, a quarter for
// the directories read ahead, the rest for the visitor and for reopening.
constexpr std::size_t kMaxOpenDirs = 128;

struct HandleBudget {
  std::size_t descent;  // At least 1.
  std::size_t ahead;    // 0: nothing is read ahead.
};

HandleBudget handleBudget(Env& env, const WalkOptions& options) {
  const std::size_t max = env.maxOpenDirs();
  return HandleBudget{std::clamp<std::size_t>(max / 2, 1, kMaxOpenDirs),
                      std::min(options.maxDirsAhead, max / 4)};
}

// Sets `path` to its first `length` bytes joined with `name`.
void joinTo(std::string& path, std::size_t length, std::string_view name) {
  path.resize(length);
  if (!path.empty()) path.push_back(kSeparator);
  path.append(name);
}

using Entry = NameList::Entry;

struct Listing;

// A subdirectory that the listing threads may read ahead: the entry `entry`
// of `parent`. All of it but `parent` and `entry` is under ReadAhead's lock.
struct Task {
  enum class State : std::uint8_t {
    kPending,  // On the stack of work, for whoever comes first.
    kTaken,    // Being read by a listing thread, or by the reader itself.
    kDone,     // Read ahead: `result` waits for the reader.
    kDropped,  // Left to the reader.
  };
  Listing* parent = nullptr;
  std::uint32_t entry = 0;
  State state = State::kPending;
  Listing* result = nullptr;
  // Its neighbours on the stack while it is pending: `below` is pushed
  // earlier, `above` later.
  Task* below = nullptr;
  Task* above = nullptr;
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
  // Its path, for the listing threads; set only when it has tasks.
  std::string path;
  // One per entry marked `descend`, in their order, when read ahead.
  std::vector<Task> tasks;

  const std::vector<Entry>& entries() const { return names.entries; }

  void clear() {
    names.clear();
    readable = false;
    vanished = false;
    dir = Dir();
    tasks.clear();
  }
};

// Keeps the listings for reuse; any thread may take one and give it back.
// Handles that are still open when the walk ends are closed here.
class Pool {
 public:
  explicit Pool(Env& env) : env_(env) {}

  ~Pool() {
    for (const auto& listing : all_) {
      if (listing->dir.valid()) env_.closeDir(listing->dir);
    }
  }

  Listing* acquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) {
      all_.push_back(std::make_unique<Listing>());
      return all_.back().get();
    }
    Listing* listing = free_.back();
    free_.pop_back();
    listing->clear();
    return listing;
  }

  // Drops one holder's reference to `listing`; the last one gives it back.
  void release(Listing* listing) {
    if (listing->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(listing);
  }

  // Gives back `listing`, which nobody holds, closing its handle.
  void discard(Listing* listing) {
    if (listing->dir.valid()) env_.closeDir(listing->dir);
    listing->dir = Dir();
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(listing);
  }

 private:
  Env& env_;
  std::mutex mutex_;
  std::vector<Listing*> free_;
  std::vector<std::unique_ptr<Listing>> all_;
};

// Opens, lists, sorts and settles one directory; the same on every thread.
class DirReader {
 public:
  DirReader(Env& env, const WalkVisitor& visitor, const WalkOptions& options)
      : env_(env), visitor_(visitor), useListedTypes_(options.useListedTypes),
        stats_(options.stats) {}

  // Reads the directory `name` of `parent` into `listing`. `path` holds the
  // directory's path in its first `pathLength` bytes; beyond them it is
  // scratch. The directory stays open in `listing->dir` when it has
  // subdirectories to read, and is closed otherwise. False, with nothing
  // read, when the open failed for want of handles.
  bool read(Dir parent, const char* name, std::string& path, std::size_t pathLength,
            Listing* listing) const {
    bool searchable = false;
    const Dir dir = env_.openDirToList(parent, name, &searchable);
    if (!dir.valid()) return !dir.exhausted;
    if (stats_ != nullptr) stats_->dirsRead.fetch_add(1, std::memory_order_relaxed);
    bool descends = false;
    try {
      listing->readable = env_.readNames(dir, &listing->names);
      if (listing->readable) {
        listing->names.sort();
        descends = settle(dir, searchable, *listing, path, pathLength);
      } else {
        listing->names.clear();
      }
    } catch (...) {
      env_.closeDir(dir);
      throw;
    }
    if (descends) {
      listing->dir = dir;
    } else {
      env_.closeDir(dir);
    }
    return true;
  }

 private:
  // Settles the kind of every entry of the directory `dir` and marks the
  // subdirectories to read. Returns whether there is one.
  bool settle(Dir dir, bool searchable, Listing& listing, std::string& path,
              std::size_t pathLength) const {
    std::vector<Entry>& entries = listing.names.entries;
    if (entries.empty()) return false;
    // Unless the open proved that the entries can be looked up, the first
    // entry's status is read in any case: if that fails, so would every
    // other entry's.
    const bool probed = !(searchable && useListedTypes_);
    const bool trustKinds = (!probed || readStatus(dir, listing, entries[0])) && useListedTypes_;
    bool descends = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Entry& entry = entries[i];
      if (!(probed && i == 0) && !(trustKinds && entry.kind != EntryKind::kUnknown)) {
        readStatus(dir, listing, entry);
      }
      if (entry.kind != EntryKind::kDirectory) continue;
      joinTo(path, pathLength, listing.names.name(entry));
      if (!visitor_.skipsEntries(path)) {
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

// Threads that read directories ahead of the reader, which takes their
// listings in walk order. The work is a stack of the subdirectories still
// to read, each pushed with its siblings so that the first of them is on
// top: whoever is free takes the top, which is the earliest in walk order,
// and pushes the subdirectories of what it read. At most `maxDirsAhead`
// directories are read and not yet taken by the reader. The reader never
// waits for room: it reads what nobody has taken itself.
//
// A thread whose open fails for want of handles leaves that directory to
// the reader, and the threads take no more work. One that runs out of
// memory does the same and says so: the walk then fails.
class ReadAhead {
 public:
  ReadAhead(const DirReader& dirReader, Pool& pool, const WalkOptions& options,
            std::size_t bound)
      : dirReader_(dirReader),
        pool_(pool),
        bound_(std::max<std::size_t>(1, bound)),
        threadCount_(options.listingThreads),
        stats_(options.stats) {}

  ~ReadAhead() { stop(); }

  bool running() const { return !threads_.empty(); }
  // Whether a thread ran out of memory.
  bool outOfMemory() const { return outOfMemory_.load(std::memory_order_relaxed); }

  // Starts the threads, unless they were stopped; without them, nothing is
  // read ahead.
  void start() {
    if (stopped_) return;
    try {
      for (std::size_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      // Fewer threads, or none: the reader reads the rest itself.
    }
    if (stats_ != nullptr) stats_->listingThreads.store(threads_.size());
  }

  // Ends the threads once their reads are done. Listings read ahead and not
  // taken keep their handles, which the pool closes.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    workCv_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  // Once the threads are stopped: gives up what was read ahead for the
  // tasks of `listing` from the `from`th on, which the reader then reads
  // itself, and closes the handles that it held. Returns whether there was
  // one.
  bool discard(Listing* listing, std::size_t from) {
    std::lock_guard<std::mutex> lock(mutex_);
    return discardTasks(listing, from);
  }

  // Gives the subdirectories of `listing`, open in `listing->dir` and with
  // its path set, to the threads.
  void add(Listing* listing) {
    makeTasks(listing);
    std::lock_guard<std::mutex> lock(mutex_);
    pushTasks(listing);
  }

  // The reader's turn at `task`: the listing read ahead for it, or null
  // when the reader is to read it itself. While a thread is reading it,
  // the reader reads the next directory on the stack meanwhile, or waits.
  Listing* claim(Task& task) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      switch (task.state) {
        case Task::State::kPending:
          unlink(&task);
          task.state = Task::State::kDropped;
          return nullptr;
        case Task::State::kDropped:
          return nullptr;
        case Task::State::kDone:
          --ahead_;
          if (idle_ > 0 && top_ != nullptr) workCv_.notify_one();
          return task.result;
        case Task::State::kTaken:
          break;
      }
      if (top_ != nullptr && ahead_ < bound_) {
        Task* other = pop();
        lock.unlock();
        Listing* result = readTask(*other, readerPath_);
        lock.lock();
        finish(other, result);
        continue;
      }
      readerWaiting_ = true;
      doneCv_.wait(lock);
      readerWaiting_ = false;
    }
  }

  // The reader is about to close the handle of `listing`: its tasks that
  // nobody has taken are left to the reader, and those being read are
  // waited for.
  void drop(Listing* listing) {
    if (listing->tasks.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    for (Task& task : listing->tasks) {
      if (task.state == Task::State::kPending) {
        unlink(&task);
        task.state = Task::State::kDropped;
      }
      while (task.state == Task::State::kTaken) {
        readerWaiting_ = true;
        doneCv_.wait(lock);
        readerWaiting_ = false;
      }
    }
  }

 private:
  void run() {
    std::string path;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (!stopped_ && (starved_ || top_ == nullptr || ahead_ >= bound_)) {
        ++idle_;
        workCv_.wait(lock);
        --idle_;
      }
      if (stopped_) return;
      Task* task = pop();
      lock.unlock();
      Listing* result = nullptr;
      try {
        result = readTask(*task, path);
      } catch (const std::bad_alloc&) {
        outOfMemory_.store(true, std::memory_order_relaxed);
      }
      lock.lock();
      finish(task, result);
    }
  }

  // Called under the lock: discards the results of the tasks of `listing`
  // from the `from`th on, and leaves the tasks to the reader.
  bool discardTasks(Listing* listing, std::size_t from) {
    bool closed = false;
    for (std::size_t i = from; i < listing->tasks.size(); ++i) {
      Task& task = listing->tasks[i];
      if (task.state == Task::State::kPending) unlink(&task);
      if (task.state == Task::State::kDone) {
        Listing* result = task.result;
        closed = discardTasks(result, 0) || closed;
        closed = closed || result->dir.valid();
        pool_.discard(result);
        task.result = nullptr;
        --ahead_;
      }
      task.state = Task::State::kDropped;
    }
    return closed;
  }

  // Called under the lock: takes the top of the stack for a read ahead.
  Task* pop() {
    Task* task = top_;
    unlink(task);
    task->state = Task::State::kTaken;
    ++ahead_;
    if (stats_ != nullptr && ahead_ > stats_->peakAhead.load(std::memory_order_relaxed)) {
      stats_->peakAhead.store(ahead_, std::memory_order_relaxed);
    }
    return task;
  }

  // Reads the directory of `task` into a new listing, outside the lock.
  // Null when the open failed for want of handles.
  Listing* readTask(const Task& task, std::string& path) {
    const Listing& parent = *task.parent;
    const Entry& entry = parent.entries()[task.entry];
    Listing* listing = pool_.acquire();
    path.assign(parent.path);
    joinTo(path, parent.path.size(), parent.names.name(entry));
    const std::size_t pathLength = path.size();
    if (!dirReader_.read(parent.dir, parent.names.cName(entry), path, pathLength, listing)) {
      pool_.discard(listing);
      return nullptr;
    }
    if (listing->dir.valid()) {
      listing->path.assign(path, 0, pathLength);
      makeTasks(listing);
    }
    return listing;
  }

  static void makeTasks(Listing* listing) {
    const std::vector<Entry>& entries = listing->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].descend) listing->tasks.push_back(Task{listing, static_cast<std::uint32_t>(i)});
    }
  }

  // Called under the lock: the read of `task` gave `result`, or, when
  // null, failed for want of handles or memory: the task is left to the
  // reader, and the threads take no more.
  void finish(Task* task, Listing* result) {
    if (result == nullptr) {
      task->state = Task::State::kDropped;
      --ahead_;
      starved_ = true;
    } else {
      task->result = result;
      task->state = Task::State::kDone;
      pushTasks(result);
    }
    if (readerWaiting_) doneCv_.notify_one();
  }

  // Called under the lock: pushes the tasks of `listing`, the first on top.
  void pushTasks(Listing* listing) {
    if (listing->tasks.empty()) return;
    for (std::size_t i = listing->tasks.size(); i-- > 0;) {
      Task* task = &listing->tasks[i];
      task->below = top_;
      task->above = nullptr;
      if (top_ != nullptr) top_->above = task;
      top_ = task;
    }
    if (idle_ > 0 && ahead_ < bound_) workCv_.notify_one();
  }

  // Called under the lock: takes the pending `task` off the stack, from
  // wherever it stands in it.
  void unlink(Task* task) {
    if (task->above != nullptr) {
      task->above->below = task->below;
    } else {
      top_ = task->below;
    }
    if (task->below != nullptr) task->below->above = task->above;
    task->below = task->above = nullptr;
  }

  const DirReader& dirReader_;
  Pool& pool_;
  const std::size_t bound_;
  const std::size_t threadCount_;
  WalkStats* const stats_;
  std::string readerPath_;  // The reader's scratch path for reads it helps with.

  std::mutex mutex_;
  std::condition_variable workCv_;
  std::condition_variable doneCv_;
  Task* top_ = nullptr;       // The stack: exactly the pending tasks.
  std::size_t ahead_ = 0;     // Tasks taken by the threads and not yet by the reader.
  std::size_t idle_ = 0;      // Threads waiting for work.
  bool readerWaiting_ = false;
  bool stopped_ = false;
  bool starved_ = false;  // A read failed for want of handles or memory.
  std::atomic<bool> outOfMemory_{false};
  std::vector<std::thread> threads_;
};

// Reads the directories of the tree in the order in which the walker
// enters them: the root, then depth first, each directory's subdirectories
// in the order of its sorted names. It takes what the listing threads read
// ahead, and reads the rest itself.
class Reader {
 public:
  Reader(Env& env, std::string_view root, std::size_t prefixLength, const DirReader& dirReader,
         ReadAhead& readAhead, Pool& pool, const WalkOptions& options,
         const HandleBudget& budget)
      : env_(env),
        root_(root),
        prefixLength_(prefixLength),
        dirReader_(dirReader),
        readAhead_(readAhead),
        pool_(pool),
        startThreadsAfter_(options.readAhead && options.listingThreads > 0 && budget.ahead > 0
                               ? options.startThreadAfter
                               : SIZE_MAX),
        maxOpen_(budget.descent) {}

  // The next directory's listing, or null when every directory has been
  // read or the reading failed (see failure()). The walker owns one
  // reference to it.
  Listing* readNext() {
    if (readAhead_.outOfMemory()) failure_ = Status::failure(kOutOfMemory);
    if (!failure_.ok()) return nullptr;
    if (!started_) {
      started_ = true;
      path_.assign(root_, 0, prefixLength_);
      return readDir(kWorkingDir, root_.c_str(), prefixLength_, 0, 0, nullptr);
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
      joinTo(path_, top.pathLength, listing.names.name(entry));
      // A broken frame has no handle: its subdirectories vanished with it.
      return readDir(listing.dir, listing.names.cName(entry), path_.size(), listing.serial, index,
                     task);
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
    FileId id;
    bool identified = false;  // `id` is known.
    bool broken = false;      // It can't be found again.
    std::size_t pathLength = 0;
    std::size_t next = 0;
    std::size_t nextTask = 0;
  };

  Listing* readDir(Dir parent, const char* name, std::size_t pathLength,
                   std::uint64_t parentSerial, std::size_t index, Task* task) {
    Listing* listing = task != nullptr ? readAhead_.claim(*task) : nullptr;
    if (listing == nullptr) {
      listing = pool_.acquire();
      listing->vanished = !parent.valid();
      while (parent.valid() && !dirReader_.read(parent, name, path_, pathLength, listing)) {
        if (!relieve()) {
          fail(pathLength);
          pool_.discard(listing);
          return nullptr;
        }
      }
      // The threads are started once, after the first read with 0.
      if (++ownReads_ == std::max<std::size_t>(startThreadsAfter_, 1)) readAhead_.start();
      if (listing->dir.valid() && readAhead_.running()) {
        listing->path.assign(path_, 0, pathLength);
        readAhead_.add(listing);
      }
    }
    listing->serial = ++serial_;
    listing->parentSerial = parentSerial;
    listing->index = index;
    if (listing->dir.valid()) {
      listing->refs.store(2, std::memory_order_relaxed);
      enter(listing, pathLength);
    } else {
      listing->refs.store(1, std::memory_order_relaxed);
    }
    return listing;
  }

  // Makes the open directory of `listing` the current one of the descent.
  void enter(Listing* listing, std::size_t pathLength) {
    stack_.emplace_back();
    Frame& frame = stack_.back();
    frame.listing = listing;
    frame.pathLength = pathLength;
    if (++openCount_ > maxOpen_) closeOldest();
  }

  // Closes the handle of the shallowest directory of the descent that has
  // one, the current directory aside. False when there is none.
  bool closeOldest() {
    for (std::size_t i = 0; i + 1 < stack_.size(); ++i) {
      Frame& older = stack_[i];
      if (older.listing->dir.valid()) {
        readAhead_.drop(older.listing);
        // Remember what it was, to reopen the same directory later.
        older.identified = env_.identify(older.listing->dir, &older.id);
        closeFrame(older);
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
    failure_ = noHandles(pathLength == 0 ? std::string_view(root_)
                                         : std::string_view(path_).substr(0, pathLength));
  }

  // Finishes the current directory and returns to its parent, reopening
  // the parent through ".." if its handle was closed.
  void leave() {
    Frame& done = stack_.back();
    if (stack_.size() >= 2) {
      Frame& parent = stack_[stack_.size() - 2];
      if (!parent.listing->dir.valid() && !parent.broken) reopen(parent, done.listing->dir);
    }
    closeFrame(done);
    pool_.release(done.listing);
    stack_.pop_back();
  }

  // Reopens the closed directory `frame` on the way back up: through ".."
  // of the child just left, or, where that leads elsewhere (the child was
  // moved), by its path from the working directory. Either way it must be
  // the directory that was closed; otherwise it is broken.
  void reopen(Frame& frame, Dir child) {
    Dir dir = child.valid() && frame.identified ? openRelieving(child, "..", frame.pathLength)
                                                : Dir();
    if (failure_.ok() && !isFrame(frame, dir)) {
      dir = frame.identified ? openByPath(frame.pathLength) : Dir();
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
    if (env_.identify(dir, &id) && id == frame.id) return true;
    env_.closeDir(dir);
    return false;
  }

  // Opens the directory path_.substr(0, length) one component at a time,
  // from the working directory, so that no whole path is handed over.
  Dir openByPath(std::size_t length) {
    const std::string_view path = std::string_view(path_).substr(0, length);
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

  void closeFrame(Frame& frame) {
    Dir& dir = frame.listing->dir;
    if (dir.valid()) {
      env_.closeDir(dir);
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
  const std::size_t startThreadsAfter_;
  std::size_t maxOpen_;  // Of the descent's handles.
  bool readAheadGiven_ = false;
  Status failure_;
  bool started_ = false;
  std::uint64_t serial_ = 0;
  std::size_t ownReads_ = 0;
  std::string path_;
  std::vector<Frame> stack_;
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
        readAhead_(dirReader_, pool_, options, budget_.ahead),
        reader_(env_, root_, prefixLength_, dirReader_, readAhead_, pool_, options, budget_) {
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
    Dir dir = owned ? env_.openDir(kWorkingDir, root_.c_str(), false)
                    : frames_[held - 1].listing->dir;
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
    frames_.push_back(Frame{rootListing, 0, prefixLength_});

    std::string path;
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      const Listing& listing = *top.listing;
      if (top.next == listing.entries().size()) {
        pool_.release(top.listing);
        frames_.pop_back();
        continue;
      }
      const std::size_t index = top.next++;
      const Entry& entry = listing.entries()[index];
      joinTo(path, top.pathLength, listing.names.name(entry));
      const std::size_t depth = frames_.size();
      if (Status s = visitor_.visit(path, depth, entry.kind); !s.ok()) return s;
      if (!entry.descend) continue;
      Listing* child = takeListing(listing.serial, index);
      if (child == nullptr) {
        if (!reader_.failure().ok()) return reader_.failure();
        continue;
      }
      if (child->vanished) {
        // Its entries can't be read where they were: it is gone.
        pool_.release(child);
        if (Status s = visitor_.visit(path, depth, EntryKind::kUnknown); !s.ok()) return s;
        continue;
      }
      if (!child->readable) {
        pool_.release(child);
        continue;
      }
      frames_.push_back(Frame{child, 0, path.size()});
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
    std::size_t pathLength;
  };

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

std::size_t defaultListingThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min<std::size_t>(cores - 1, 3);
}

Status walkTree(std::string_view root, WalkVisitor& visitor, const WalkOptions& options) {
  Walker walk(root, visitor, options);
  return walk.run();
}

}  // namespace quorvel
