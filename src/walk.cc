// The walk, above the host interface. A reader opens each directory
// relative to its parent's handle, reads all of its names, sorts them and
// settles what each entry is: from the kind in the listing where the host
// gives one, or from a status read. One entry per directory is always asked
// for its status: when that fails, the directory's entries cannot be looked
// up (it can be listed but not searched) and every entry of it gets a real
// status read, which then fails as it would without the listed kinds. The
// walker hands the entries to the visitor in walk order from these
// listings. The reader runs ahead on a thread of its own, at most a fixed
// number of directories ahead, or in step with the walker; either way it
// reads the directories in the order in which the walker enters them.
#include "walk.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "os.h"

namespace quorvel {
namespace {

// At most this many directories of the reader's descent stay open; the
// shallowest are closed and reopened on the way back up.
constexpr std::size_t kMaxOpenDirs = 128;

// Sets `path` to its first `length` bytes joined with `name`.
void joinTo(std::string& path, std::size_t length, std::string_view name) {
  path.resize(length);
  if (!path.empty()) path.push_back(kSeparator);
  path.append(name);
}

// A waiting walker is woken when this many directories are ready (or when
// the reader blocks or ends), not for every one: a wake-up costs more than
// walking a few directories.
constexpr std::size_t kWakeBatch = 32;

// The sorted entries of one directory. The reader fills it and then shares
// it with the walker; neither changes it afterwards. It goes back to the
// pool when both are done with it. An entry's kind is kUnknown when its
// status could not be read; `descend` marks the subdirectories that the
// reader reads too.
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

  const std::vector<NameList::Entry>& entries() const { return names.entries; }

  void clear() {
    names.clear();
    readable = false;
    vanished = false;
  }
};

using Entry = NameList::Entry;

// Hands listings from the reader to the walker, in order, and keeps the
// pool of listings. With a reading thread, at most `capacity` listings wait.
class Channel {
 public:
  explicit Channel(const WalkOptions& options)
      : capacity_(std::max<std::size_t>(1, options.maxDirsAhead)),
        wakeBatch_(std::min(kWakeBatch, capacity_)),
        stats_(options.stats) {}

  // Called before the reading thread starts or when it could not start.
  void setThreaded(bool threaded) { threaded_ = threaded; }

  Listing* acquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pool_.empty()) {
      all_.push_back(std::make_unique<Listing>());
      return all_.back().get();
    }
    Listing* listing = pool_.back();
    pool_.pop_back();
    listing->clear();
    return listing;
  }

  // Drops one holder's reference to `listing`.
  void release(Listing* listing) {
    if (listing->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::lock_guard<std::mutex> lock(mutex_);
    pool_.push_back(listing);
  }

  // Queues `listing` for the walker, which owns one of its references.
  // With a reading thread this waits while the queue is full. Returns false
  // (and drops the walker's reference) once the walker has stopped.
  bool publish(Listing* listing) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (threaded_ && queue_.size() >= capacity_ && !stopped_) {
      if (walkerWaiting_) walkerCv_.notify_one();
      readerWaiting_ = true;
      readerCv_.wait(lock);
      readerWaiting_ = false;
    }
    if (stopped_) {
      lock.unlock();
      release(listing);
      return false;
    }
    queue_.push_back(listing);
    if (stats_ != nullptr && queue_.size() > stats_->peakAhead.load(std::memory_order_relaxed)) {
      stats_->peakAhead.store(queue_.size(), std::memory_order_relaxed);
    }
    if (walkerWaiting_ && queue_.size() >= wakeBatch_) walkerCv_.notify_one();
    return true;
  }

  // The reader has nothing more.
  void finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    if (walkerWaiting_) walkerCv_.notify_one();
  }

  // The walker takes no more listings; a waiting reader gives up.
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    if (readerWaiting_) readerCv_.notify_one();
  }

  // The next listing, waiting for the reading thread if there is one;
  // null when the reader has finished and nothing is queued.
  Listing* next() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (queue_.empty() && threaded_ && !finished_) {
      walkerWaiting_ = true;
      walkerCv_.wait(lock);
      walkerWaiting_ = false;
    }
    if (queue_.empty()) return nullptr;
    Listing* listing = queue_.front();
    queue_.pop_front();
    if (readerWaiting_ && queue_.size() <= capacity_ / 2) readerCv_.notify_one();
    return listing;
  }

 private:
  const std::size_t capacity_;
  const std::size_t wakeBatch_;
  WalkStats* const stats_;
  bool threaded_ = false;

  std::mutex mutex_;
  std::condition_variable readerCv_;
  std::condition_variable walkerCv_;
  std::deque<Listing*> queue_;
  bool readerWaiting_ = false;
  bool walkerWaiting_ = false;
  bool finished_ = false;
  bool stopped_ = false;
  std::vector<Listing*> pool_;
  std::vector<std::unique_ptr<Listing>> all_;
};

// Brings the directories that the reader will need soon into the host's
// caches, on a small fixed pool of threads, while directory reads are slow
// (the tree is not cached, so each read waits for the disk): the reader then
// finds them ready, and the disk serves several reads at once. It only
// reads; nothing that the walk reports depends on it. A warm tree never
// starts its threads.
class Prefetcher {
 public:
  Prefetcher(Env& env, const WalkOptions& options)
      : env_(env),
        threadCount_(options.prefetchThreads),
        coldUntil_(options.prefetchAlways ? UINT64_MAX : 0) {}

  ~Prefetcher() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    cv_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    for (const Task& task : tasks_) drop(task.batch);
  }

  // Whether the reader should hand over what it finds in its directory
  // number `serial`.
  bool active(std::uint64_t serial) const {
    return threadCount_ > 0 && serial < coldUntil_.load(std::memory_order_relaxed);
  }

  // The reader read its directory number `serial`, of `entries` entries,
  // in `elapsed`.
  void noteRead(std::uint64_t serial, std::chrono::steady_clock::duration elapsed,
                std::size_t entries) {
    lastSerial_.store(serial, std::memory_order_relaxed);
    // A single slow read may be the scheduler's doing; several among the
    // last few are the disk's.
    slowReads_ = (slowReads_ << 1) | (isSlow(elapsed, entries) ? 1 : 0);
    if (std::popcount(slowReads_) >= kSlowReadsToStart) extend(serial);
  }

  // Queues the subdirectories to read of the open directory `dir`, but the
  // first, which the reader reads next, from the last to the second: the
  // pool takes the most recent first, which is the order of the walk.
  void add(Dir dir, const Listing& listing) {
    std::vector<std::string> names;
    bool first = true;
    for (const Entry& entry : listing.entries()) {
      if (!entry.descend) continue;
      if (!first) names.emplace_back(listing.names.name(entry));
      first = false;
    }
    if (names.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const Dir copy = env_.duplicate(dir);
    if (!copy.valid()) return;
    openBatches_.fetch_add(1, std::memory_order_relaxed);
    auto* batch = new Batch{copy, {names.size()}, std::move(names)};
    if (threads_.empty()) startThreads();
    for (std::size_t i = batch->names.size(); i-- > 0;) tasks_.push_back(Task{batch, i});
    // Far ahead of the reader the pool is of no use, and each batch holds
    // a handle open: the oldest tasks go before either adds up.
    while (!tasks_.empty() && (tasks_.size() > kMaxTasks ||
                               openBatches_.load(std::memory_order_relaxed) > kMaxBatches)) {
      drop(tasks_.front().batch);
      tasks_.pop_front();
    }
    cv_.notify_all();
  }

 private:
  // Reads that take longer than this (plus a little per entry) waited for
  // the disk; once they come often, the pool works for this many
  // directories more after each.
  static constexpr auto kSlowRead = std::chrono::microseconds(100);
  static constexpr auto kSlowPerEntry = std::chrono::microseconds(1);
  static constexpr std::uint64_t kColdSpan = 256;
  static constexpr int kSlowReadsToStart = 3;  // Of the reader's last 32.
  static constexpr std::size_t kMaxTasks = 4096;
  static constexpr std::size_t kMaxBatches = 32;

  // Subdirectories of one directory, which its descriptor copy serves.
  struct Batch {
    Dir dir;
    std::atomic<std::size_t> refs;
    std::vector<std::string> names;
  };
  struct Task {
    Batch* batch;
    std::size_t index;
  };

  static bool isSlow(std::chrono::steady_clock::duration elapsed, std::size_t entries) {
    return elapsed > kSlowRead + kSlowPerEntry * entries;
  }

  void extend(std::uint64_t serial) {
    const std::uint64_t until = serial + kColdSpan;
    std::uint64_t now = coldUntil_.load(std::memory_order_relaxed);
    while (now < until && !coldUntil_.compare_exchange_weak(now, until)) {
    }
  }

  void drop(Batch* batch) {
    if (batch->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    env_.closeDir(batch->dir);
    delete batch;
    openBatches_.fetch_sub(1, std::memory_order_relaxed);
  }

  // Called under the lock.
  void startThreads() {
    try {
      for (std::size_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      // Fewer threads, or none: the walk goes on without their help.
    }
  }

  void run() {
    NameList scratch;
    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
        if (stopped_) return;
        task = tasks_.back();
        tasks_.pop_back();
      }
      const auto start = std::chrono::steady_clock::now();
      const Dir dir = env_.openDir(task.batch->dir, task.batch->names[task.index].c_str(), false);
      if (dir.valid()) {
        scratch.clear();
        env_.readNames(dir, &scratch);
        env_.closeDir(dir);
        if (isSlow(std::chrono::steady_clock::now() - start, scratch.entries.size())) {
          extend(lastSerial_.load(std::memory_order_relaxed));
        }
      }
      drop(task.batch);
    }
  }

  Env& env_;
  const std::size_t threadCount_;
  std::uint32_t slowReads_ = 0;  // One bit per read of the reader's, the last lowest.
  std::atomic<std::uint64_t> coldUntil_{0};
  std::atomic<std::uint64_t> lastSerial_{0};
  std::atomic<std::size_t> openBatches_{0};  // Batches whose handle is open.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

// Reads the directories of the tree in the order in which the walker
// enters them: the root, then depth first, each directory's subdirectories
// in the order of its sorted names.
class Reader {
 public:
  Reader(Env& env, std::string_view root, std::size_t prefixLength, WalkVisitor& visitor,
         const WalkOptions& options, Channel& channel, Prefetcher& prefetcher)
      : env_(env),
        root_(root),
        prefixLength_(prefixLength),
        visitor_(visitor),
        useListedTypes_(options.useListedTypes),
        stats_(options.stats),
        channel_(channel),
        prefetcher_(prefetcher) {}

  ~Reader() {
    for (Frame& frame : stack_) closeFrame(frame);
  }

  // Reads the next directory and queues its listing. Returns false when
  // every directory has been read or the walker has stopped.
  bool readNext() {
    if (!started_) {
      started_ = true;
      path_.assign(root_, 0, prefixLength_);
      return readDir(kWorkingDir, root_.c_str(), prefixLength_, 0, 0);
    }
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      const Listing& listing = *top.listing;
      const std::vector<Entry>& entries = listing.entries();
      while (top.next < entries.size() && !entries[top.next].descend) ++top.next;
      if (top.next == entries.size()) {
        leave();
        continue;
      }
      const std::size_t index = top.next++;
      const Entry& entry = entries[index];
      joinTo(path_, top.pathLength, listing.names.name(entry));
      // A broken frame has no handle: its subdirectories vanished with it.
      return readDir(top.dir, listing.names.cName(entry), path_.size(), listing.serial, index);
    }
    return false;
  }

 private:
  struct Frame {
    Dir dir;  // Invalid while closed to save handles, or when broken.
    FileId id;
    bool identified = false;  // `id` is known.
    bool broken = false;      // It can't be found again.
    std::size_t pathLength = 0;
    Listing* listing = nullptr;
    std::size_t next = 0;
  };

  bool readDir(Dir parent, const char* name, std::size_t pathLength, std::uint64_t parentSerial,
               std::size_t index) {
    const auto start = std::chrono::steady_clock::now();
    Listing* listing = channel_.acquire();
    listing->serial = ++serial_;
    listing->parentSerial = parentSerial;
    listing->index = index;
    const Dir dir = parent.valid() ? env_.openDir(parent, name, false) : Dir();
    listing->vanished = !parent.valid();
    bool descends = false;
    if (dir.valid()) {
      if (stats_ != nullptr) stats_->dirsRead.fetch_add(1, std::memory_order_relaxed);
      listing->readable = env_.readNames(dir, &listing->names);
      if (listing->readable) {
        listing->names.sort();
        descends = settle(dir, *listing, pathLength);
      } else {
        listing->names.clear();
      }
    }
    prefetcher_.noteRead(serial_, std::chrono::steady_clock::now() - start,
                         listing->entries().size());
    if (descends) {
      if (prefetcher_.active(serial_)) prefetcher_.add(dir, *listing);
      listing->refs.store(2, std::memory_order_relaxed);
      enter(dir, listing, pathLength);
    } else {
      listing->refs.store(1, std::memory_order_relaxed);
      if (dir.valid()) env_.closeDir(dir);
    }
    return channel_.publish(listing);
  }

  // Settles the kind of every entry of the directory `dir` and marks the
  // subdirectories to read. Returns whether there is one.
  bool settle(Dir dir, Listing& listing, std::size_t pathLength) {
    std::vector<Entry>& entries = listing.names.entries;
    if (entries.empty()) return false;
    // The first entry's status is read in any case: if that fails, so
    // would every other entry's.
    const bool trustKinds = statEntry(dir, listing, entries[0]) && useListedTypes_;
    bool descends = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Entry& entry = entries[i];
      if (i > 0 && !(trustKinds && entry.kind != EntryKind::kUnknown)) {
        statEntry(dir, listing, entry);
      }
      if (entry.kind != EntryKind::kDirectory) continue;
      joinTo(path_, pathLength, listing.names.name(entry));
      if (!visitor_.skipsEntries(path_)) {
        entry.descend = true;
        descends = true;
      }
    }
    return descends;
  }

  // Reads the status of `entry`; its kind is kUnknown when that fails.
  bool statEntry(Dir dir, const Listing& listing, Entry& entry) {
    if (stats_ != nullptr) stats_->statusReads.fetch_add(1, std::memory_order_relaxed);
    FileStatus status;
    const bool ok = env_.statAt(dir, listing.names.cName(entry), false, &status);
    entry.kind = ok ? status.kind : EntryKind::kUnknown;
    return ok;
  }

  // Makes the open directory `dir` the current one of the descent.
  void enter(Dir dir, Listing* listing, std::size_t pathLength) {
    stack_.emplace_back();
    Frame& frame = stack_.back();
    frame.dir = dir;
    frame.listing = listing;
    frame.pathLength = pathLength;
    if (++openCount_ > kMaxOpenDirs) {
      for (Frame& older : stack_) {
        if (older.dir.valid()) {
          // Remember what it was, to reopen the same directory later.
          older.identified = env_.identify(older.dir, &older.id);
          closeFrame(older);
          break;
        }
      }
    }
  }

  // Finishes the current directory and returns to its parent, reopening
  // the parent through ".." if its handle was closed.
  void leave() {
    Frame& done = stack_.back();
    if (stack_.size() >= 2) {
      Frame& parent = stack_[stack_.size() - 2];
      if (!parent.dir.valid() && !parent.broken) reopen(parent, done.dir);
    }
    closeFrame(done);
    channel_.release(done.listing);
    stack_.pop_back();
  }

  // Reopens the closed directory `frame` on the way back up: through ".."
  // of the child just left, or, where that leads elsewhere (the child was
  // moved), by its path from the working directory. Either way it must be
  // the directory that was closed; otherwise it is broken.
  void reopen(Frame& frame, Dir child) {
    Dir dir = child.valid() && frame.identified ? env_.openDir(child, "..", false) : Dir();
    if (!isFrame(frame, dir)) dir = frame.identified ? openByPath(frame.pathLength) : Dir();
    if (!isFrame(frame, dir)) {
      frame.broken = true;
      return;
    }
    frame.dir = dir;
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
    Dir dir = env_.openDir(kWorkingDir, root_.c_str(), false);
    std::string name;
    for (std::size_t start = prefixLength_; dir.valid() && start < path.size();) {
      if (path[start] == kSeparator) ++start;
      std::size_t end = path.find(kSeparator, start);
      if (end == std::string_view::npos) end = path.size();
      name.assign(path.substr(start, end - start));
      const Dir next = env_.openDir(dir, name.c_str(), false);
      env_.closeDir(dir);
      dir = next;
      start = end;
    }
    return dir;
  }

  void closeFrame(Frame& frame) {
    if (frame.dir.valid()) {
      env_.closeDir(frame.dir);
      frame.dir = Dir();
      --openCount_;
    }
  }

  Env& env_;
  const std::string root_;
  const std::size_t prefixLength_;
  WalkVisitor& visitor_;
  const bool useListedTypes_;
  WalkStats* const stats_;
  Channel& channel_;
  Prefetcher& prefetcher_;
  bool started_ = false;
  std::uint64_t serial_ = 0;
  std::string path_;
  std::vector<Frame> stack_;
  std::size_t openCount_ = 0;
};

class Walker {
 public:
  Walker(std::string_view root, WalkVisitor& visitor, const WalkOptions& options)
      : env_(options.env != nullptr ? *options.env : *Env::Default()),
        visitor_(visitor),
        root_(root),
        // The root "." contributes nothing to the paths of its entries.
        prefixLength_(root == kRootPath ? 0 : root.size()),
        readAhead_(options.readAhead),
        startThreadAfter_(options.startThreadAfter),
        stats_(options.stats),
        channel_(options),
        prefetcher_(env_, options),
        reader_(env_, root_, prefixLength_, visitor, options, channel_, prefetcher_) {}

  ~Walker() {
    channel_.stop();
    if (thread_.joinable()) thread_.join();
  }

  Status run() {
    bool skip = false;
    Result<FileStatus> rootStatus = env_.statPath(root_, false);
    const EntryKind rootKind = rootStatus.ok() ? rootStatus.value().kind : EntryKind::kUnknown;
    const bool readEntries = rootKind == EntryKind::kDirectory && !visitor_.skipsEntries(root_);
    if (Status s = visitor_.visit(root_, 0, rootKind, &skip); !s.ok()) return s;
    if (!readEntries || skip) return Status();
    Listing* rootListing = take(0, 0);
    if (rootListing == nullptr) return Status();
    if (!rootListing->readable) {
      channel_.release(rootListing);
      return Status();
    }
    frames_.push_back(Frame{rootListing, 0, prefixLength_});

    std::string path;
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      const Listing& listing = *top.listing;
      if (top.next == listing.entries().size()) {
        channel_.release(top.listing);
        frames_.pop_back();
        continue;
      }
      const std::size_t index = top.next++;
      const Entry& entry = listing.entries()[index];
      joinTo(path, top.pathLength, listing.names.name(entry));
      const std::size_t depth = frames_.size();
      skip = false;
      if (Status s = visitor_.visit(path, depth, entry.kind, &skip); !s.ok()) return s;
      if (!entry.descend) continue;
      Listing* child = take(listing.serial, index);
      if (child == nullptr) continue;
      if (child->vanished && !skip) {
        // Its entries can't be read where they were: it is gone.
        channel_.release(child);
        if (Status s = visitor_.visit(path, depth, EntryKind::kUnknown, &skip); !s.ok()) return s;
        continue;
      }
      if (skip || !child->readable) {
        channel_.release(child);
        continue;
      }
      frames_.push_back(Frame{child, 0, path.size()});
    }
    return Status();
  }

 private:
  struct Frame {
    Listing* listing;
    std::size_t next;
    std::size_t pathLength;
  };

  // Reading on a second thread overlaps the reading with the visits, at the
  // price of handing every listing over between threads: it pays only when
  // the visits take a good share of the time. That is judged on the
  // directories walked so far, every `startThreadAfter_` directories.
  bool shouldStartReader() {
    if (startThreadAfter_ == 0) return true;
    if (dirsEntered_ == 0) walkStart_ = std::chrono::steady_clock::now();
    if (dirsEntered_ == 0 || dirsEntered_ % startThreadAfter_ != 0) return false;
    const auto visitTime = std::chrono::steady_clock::now() - walkStart_ - readTime_;
    return visitTime * 3 >= readTime_;
  }

  // From now on the reader runs on a thread of its own; until now only the
  // walker called it.
  void startReader() {
    channel_.setThreaded(true);
    try {
      thread_ = std::thread([this] {
        while (reader_.readNext()) {
        }
        channel_.finish();
      });
      if (stats_ != nullptr) stats_->readingThread.store(true);
    } catch (const std::system_error&) {
      // No thread to be had: the walker reads in step instead.
      channel_.setThreaded(false);
    }
  }

  // The listing of the entry `index` of the directory `parentSerial`.
  // Listings before it belong to subtrees that a visit passed over.
  Listing* take(std::uint64_t parentSerial, std::size_t index) {
    if (readAhead_ && !thread_.joinable() && shouldStartReader()) startReader();
    ++dirsEntered_;
    for (;;) {
      Listing* listing = channel_.next();
      if (listing == nullptr && !thread_.joinable()) {
        const auto start = std::chrono::steady_clock::now();
        const bool more = reader_.readNext();
        readTime_ += std::chrono::steady_clock::now() - start;
        if (!more) return nullptr;
        listing = channel_.next();
      }
      if (listing == nullptr) return nullptr;
      if (listing->parentSerial == parentSerial && listing->index == index) return listing;
      channel_.release(listing);
    }
  }

  Env& env_;
  WalkVisitor& visitor_;
  const std::string root_;
  const std::size_t prefixLength_;
  const bool readAhead_;
  const std::size_t startThreadAfter_;
  WalkStats* const stats_;
  Channel channel_;
  Prefetcher prefetcher_;
  Reader reader_;
  std::vector<Frame> frames_;
  std::size_t dirsEntered_ = 0;
  std::chrono::steady_clock::time_point walkStart_;
  std::chrono::steady_clock::duration readTime_{0};  // In step with the walker.

  std::thread thread_;
};

}  // namespace

Status walkTree(std::string_view root, WalkVisitor& visitor, const WalkOptions& options) {
  Walker walk(root, visitor, options);
  return walk.run();
}

}  // namespace quorvel
