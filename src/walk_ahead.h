// The listing threads of the walk: they read directories ahead of the
// reader, in walk order, within a bound. Internal to the walk (walk.cc).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "walk_listing.h"

namespace quorvel::walk_internal {

// Threads that read directories ahead of the reader, which takes their
// listings in walk order. The work is one list of the subdirectories still
// to read, in the order in which the reader will take them: the
// subdirectories of a directory that has been read go where it stood, so
// whoever is free takes the first pending one, which is the one the reader
// needs soonest. At most `bound` directories are read and not yet taken by
// the reader. The reader never waits for room: it reads what nobody has
// taken itself.
//
// Every directory that the reader reads itself hands its subdirectories to
// the list, before the threads run too; the threads start once the
// directories known, read or waiting, reach `startAfter`, so a small tree
// starts none. The first thread starts the others, off the reader. A thread
// that waits for room sleeps until half of the bound is free again (the
// reader wakes one, which wakes the others), and one that waits for work is
// woken only for work that the busy threads leave, so that wake-ups come in
// batches, not one per directory.
//
// The handles of the directories that the reader is done with are closed
// by the threads too, in batches.
//
// A thread whose open fails for want of handles leaves that directory to
// the reader, and the threads take no more work. One that runs out of
// memory does the same and says so: the walk then fails.
class ReadAhead {
 public:
  // How long the reader looks for a read under way to end before it
  // sleeps: about the time that a small directory takes to read.
  static constexpr int kSpins = 2000;
  static constexpr int kLockSpins = 100;
  // The reader's closes are handed over this many at a time, at most, and
  // a sixteenth of the handles for reading ahead (handleBudget): three
  // batches wait at most (the reader's, the one handed over, one being
  // closed), out of the handles left for the visitor.
  static constexpr std::size_t kMaxCloseBatch = 32;

  // `root` is the path of the root's listing. With no thread to start or
  // no room ahead, nothing is handed over.
  ReadAhead(Env& env, const DirReader& dirReader, Pool& pool, std::string_view root,
            std::size_t threads, std::size_t bound, std::size_t startAfter, WalkStats* stats)
      : env_(env),
        dirReader_(dirReader),
        pool_(pool),
        root_(root),
        bound_(std::max<std::size_t>(1, bound)),
        closeBatch_(std::min<std::size_t>(kMaxCloseBatch, bound / 16)),
        lowWater_(bound_ - std::max<std::size_t>(1, bound_ / 2)),
        threadCount_(threads),
        startAfter_(startAfter),
        stats_(stats),
        stopped_(threads == 0 || bound == 0) {}

  ~ReadAhead() { stop(); }

  // Whether directories are handed over: until stop().
  bool active() const { return !stopped_; }
  bool running() const { return first_.joinable(); }
  // Whether a thread ran out of memory.
  bool outOfMemory() const { return outOfMemory_.load(std::memory_order_relaxed); }

  // Ends the threads once their reads are done; nothing is handed over from
  // then on. Listings read ahead and not taken keep their handles, which
  // the pool closes.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    workCv_.notify_all();
    roomCv_.notify_all();
    if (first_.joinable()) first_.join();
    closeAll(toClose_);
    closeAll(closing_);
  }

  // Closes `dir`, which the reader is done with: on a listing thread, when
  // they run, a batch at a time.
  void closeLater(Dir dir) {
    if (!first_.joinable() || stopped_ || closeBatch_ == 0) {
      env_.closeDir(dir);
      return;
    }
    closing_.push_back(dir);
    if (closing_.size() < closeBatch_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The threads have not yet closed the last batch: this one is closed
      // here, so that no more handles wait.
      if (toClose_.empty()) toClose_.swap(closing_);
    }
    closeAll(closing_);
  }

  // Gives up what was read ahead for the tasks of `listing` from the
  // `from`th on, and below them, waiting for the reads under way, and
  // closes the handles that it held: the reader then reads those
  // directories itself, or, when it won't go down from `listing`, nobody
  // does. Returns whether there was a handle.
  bool discard(Listing* listing, std::size_t from) {
    std::unique_lock<std::mutex> lock(mutex_);
    return discardTasks(listing, from, lock);
  }

  // Hands the subdirectories of `listing`, open in `listing->dir`, which
  // the reader has just read itself, to the threads, and starts them once
  // there is work enough ahead.
  void add(Listing* listing) {
    makeTasks(listing);
    bool start = false;
    {
      std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
      acquire(lock);
      if (stopped_) {
        listing->tasks.clear();
        return;
      }
      // The reader takes the directories in walk order: what it reads
      // itself comes before everything still in the list.
      insertAfter(nullptr, listing);
      start = !first_.joinable() && ++ownReads_ + pending_ >= startAfter_;
    }
    if (start) startThreads();
  }

  // The reader has read a directory with no subdirectory to hand over.
  void countRead() {
    // Before the threads start, nobody else sees pending_.
    if (!stopped_ && !first_.joinable() && ++ownReads_ + pending_ >= startAfter_) startThreads();
  }

  // The reader's turn at `task`: the listing read ahead for it, or null
  // when the reader is to read it itself. While a thread is reading it,
  // the reader reads the next pending directory meanwhile, or waits.
  Listing* claim(Task& task) {
    // Most often it is read already, or about to be: the reader takes it
    // without the lock that the threads share.
    for (int spin = 0; spin < kSpins && task.state() == Task::State::kTaken; ++spin) {
    }
    if (task.state() == Task::State::kDone) {
      if (ahead_.fetch_sub(1, std::memory_order_relaxed) - 1 == lowWater_) {
        std::lock_guard<std::mutex> lock(mutex_);
        wakeForRoom();
      }
      return task.result;
    }
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    acquire(lock);
    for (;;) {
      switch (task.state()) {
        case Task::State::kPending:
          unlink(&task);
          --pending_;
          task.setState(Task::State::kDropped);
          return nullptr;
        case Task::State::kDropped:
          return nullptr;
        case Task::State::kDone:
          taken();
          return task.result;
        case Task::State::kTaken:
          break;
      }
      if (pending_ > 0 && ahead() < bound_) {
        Task* other = pop();
        lock.unlock();
        Listing* result = readTask(*other, readerPath_, pool_.walkerCache(), false);
        acquire(lock);
        finish(other, result);
        continue;
      }
      awaitRead(task, lock);
    }
  }

  // The reader is about to close the handle of `listing`: its tasks that
  // nobody has taken are left to the reader, and those being read are
  // waited for.
  void drop(Listing* listing) {
    if (listing->tasks.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    for (Task& task : listing->tasks) {
      if (task.state() == Task::State::kPending) {
        unlink(&task);
        --pending_;
        task.setState(Task::State::kDropped);
      }
      awaitRead(task, lock);
    }
  }

 private:
  // Starts the first thread, which starts the others.
  void startThreads() {
    try {
      first_ = std::thread([this] { runFirst(); });
    } catch (const std::system_error&) {
      // No thread: the reader reads the rest itself.
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
  }

  void runFirst() {
    std::vector<std::thread> others;
    try {
      others.reserve(threadCount_ - 1);
      for (std::size_t i = 1; i < threadCount_ && !stopping(); ++i) {
        others.emplace_back([this] { run(); });
      }
    } catch (const std::system_error&) {
      // Fewer threads: those that started share the work.
    } catch (const std::bad_alloc&) {
      outOfMemory_.store(true, std::memory_order_relaxed);
    }
    if (stats_ != nullptr) stats_->listingThreads.store(others.size() + 1);
    run();
    for (std::thread& thread : others) thread.join();
  }

  bool stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }

  void run() {
    ListingPath path;
    Pool::Cache cache;
    std::vector<Dir> closing;
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    acquire(lock);
    ++running_;
    for (;;) {
      if (stopped_ || outOfMemory()) return;
      if (!toClose_.empty()) {
        closing.swap(toClose_);
        lock.unlock();
        closeAll(closing);
        acquire(lock);
        continue;
      }
      if (starved_ || pending_ == 0) {
        ++waitingForWork_;
        workCv_.wait(lock);
        --waitingForWork_;
        continue;
      }
      if (ahead() >= bound_) {
        ++waitingForRoom_;
        roomCv_.wait(lock);
        --waitingForRoom_;
        // The reader wakes one thread; that one wakes the others.
        if (waitingForRoom_ > 0 && ahead() <= lowWater_) roomCv_.notify_all();
        continue;
      }
      Task* task = pop();
      lock.unlock();
      Listing* result = nullptr;
      try {
        result = readTask(*task, path, cache, true);
      } catch (const std::bad_alloc&) {
        outOfMemory_.store(true, std::memory_order_relaxed);
      }
      acquire(lock);
      finish(task, result);
    }
  }

  // Called under `lock`: discards the results of the tasks of `listing`
  // from the `from`th on, and leaves the tasks to the reader.
  bool discardTasks(Listing* listing, std::size_t from, std::unique_lock<std::mutex>& lock) {
    bool closed = false;
    for (std::size_t i = from; i < listing->tasks.size(); ++i) {
      Task& task = listing->tasks[i];
      awaitRead(task, lock);
      if (task.state() == Task::State::kPending) {
        unlink(&task);
        --pending_;
      }
      if (task.state() == Task::State::kDone) {
        Listing* result = task.result;
        closed = discardTasks(result, 0, lock) || closed;
        closed = closed || result->dir.valid();
        pool_.discard(result);
        task.result = nullptr;
        taken();
      }
      task.setState(Task::State::kDropped);
    }
    return closed;
  }

  // Called under `lock`, by the reader: waits while a thread reads `task`.
  void awaitRead(const Task& task, std::unique_lock<std::mutex>& lock) {
    while (task.state() == Task::State::kTaken) {
      awaited_ = &task;
      doneCv_.wait(lock);
    }
    awaited_ = nullptr;
  }

  std::size_t ahead() const { return ahead_.load(std::memory_order_relaxed); }

  // Takes the lock of `lock`, mutex_: it is held for a few dozen
  // instructions at a time, so a thread that finds it taken tries again a
  // while before it sleeps, which would cost it and the holder a call each.
  void acquire(std::unique_lock<std::mutex>& lock) {
    for (int i = 0; i < kLockSpins; ++i) {
      if (lock.try_lock()) return;
    }
    lock.lock();
  }

  void closeAll(std::vector<Dir>& dirs) {
    for (const Dir dir : dirs) env_.closeDir(dir);
    dirs.clear();
  }

  // Called under the lock: the reader has taken, or given up, a listing
  // read ahead. Threads waiting for room go on once half of the bound is
  // free, all together.
  void taken() {
    if (ahead_.fetch_sub(1, std::memory_order_relaxed) - 1 == lowWater_) wakeForRoom();
  }

  // Called under the lock.
  void wakeForRoom() {
    if (waitingForRoom_ > 0) roomCv_.notify_one();
  }

  // Called under the lock: takes the first pending task for a read ahead.
  // It stays in the list, where the subdirectories that its read finds go.
  Task* pop() {
    Task* task = head_;
    while (task->state() != Task::State::kPending) task = task->next;
    task->setState(Task::State::kTaken);
    --pending_;
    const std::size_t ahead = ahead_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (stats_ != nullptr && ahead > stats_->peakAhead.load(std::memory_order_relaxed)) {
      stats_->peakAhead.store(ahead, std::memory_order_relaxed);
    }
    return task;
  }

  // Reads the directory of `task` into a new listing from `cache`, outside
  // the lock, on a listing thread or not. Null when the open failed for
  // want of handles.
  Listing* readTask(const Task& task, ListingPath& path, Pool::Cache& cache, bool onThread) {
    const Listing& parent = *task.parent;
    const Entry& entry = parent.entries()[task.entry];
    Listing* listing = pool_.acquire(cache);
    const std::size_t pathLength =
        path.buffer().join(path.build(parent, root_), parent.names.name(entry)).size();
    listing->up = &parent;
    listing->upEntry = task.entry;
    listing->depth = parent.depth + 1;
    listing->pathLength = pathLength;
    if (!dirReader_.read(parent.dir, parent.names.cName(entry), path.buffer(), pathLength, listing,
                         onThread)) {
      pool_.discard(listing);
      return nullptr;
    }
    if (listing->dir.valid()) makeTasks(listing);
    return listing;
  }

  static void makeTasks(Listing* listing) {
    const std::vector<Entry>& entries = listing->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].descend)
        listing->tasks.push_back(Task{listing, static_cast<std::uint32_t>(i)});
    }
  }

  // Called under the lock: the read of `task` gave `result`, or, when
  // null, failed for want of handles or memory: the task is left to the
  // reader, and the threads take no more.
  void finish(Task* task, Listing* result) {
    const bool awaited = awaited_ == task;
    if (result != nullptr) insertAfter(task, result);
    unlink(task);
    if (result == nullptr) {
      task->setState(Task::State::kDropped);
      taken();
      starved_ = true;
    } else {
      task->result = result;
      // From here on the reader may take it without the lock, and be done
      // with its parent: the task is not touched again.
      task->setState(Task::State::kDone);
    }
    if (awaited) doneCv_.notify_one();
  }

  // Called under the lock: puts the tasks of `listing` in the list right
  // after `at` (at its head when null), in their order, and wakes the
  // threads waiting for work that those already busy will not take.
  void insertAfter(Task* at, Listing* listing) {
    const std::size_t count = listing->tasks.size();
    if (count == 0) return;
    Task* const next = at != nullptr ? at->next : head_;
    Task* prev = at;
    for (Task& task : listing->tasks) {
      task.prev = prev;
      if (prev != nullptr) {
        prev->next = &task;
      } else {
        head_ = &task;
      }
      prev = &task;
    }
    prev->next = next;
    if (next != nullptr) next->prev = prev;
    pending_ += count;
    if (waitingForWork_ == 0 || ahead() >= bound_) return;
    const std::size_t busy = running_ - waitingForWork_ - waitingForRoom_;
    if (pending_ <= busy) return;
    if (pending_ - busy >= waitingForWork_) {
      workCv_.notify_all();
    } else {
      for (std::size_t i = busy; i < pending_; ++i) workCv_.notify_one();
    }
  }

  // Called under the lock: takes `task` out of the list.
  void unlink(Task* task) {
    if (task->prev != nullptr) {
      task->prev->next = task->next;
    } else {
      head_ = task->next;
    }
    if (task->next != nullptr) task->next->prev = task->prev;
    task->prev = task->next = nullptr;
  }

  Env& env_;
  const DirReader& dirReader_;
  Pool& pool_;
  const std::string_view root_;
  const std::size_t bound_;
  // The reader's closes are handed over this many at a time; 0: none is.
  const std::size_t closeBatch_;
  const std::size_t lowWater_;  // Where threads waiting for room go on.
  const std::size_t threadCount_;
  const std::size_t startAfter_;
  WalkStats* const stats_;
  ListingPath readerPath_;  // The reader's path for reads it helps with.

  std::mutex mutex_;
  std::condition_variable workCv_;
  std::condition_variable roomCv_;
  std::condition_variable doneCv_;
  // The list, in walk order: the pending tasks, and those being read, whose
  // subdirectories go right after them.
  Task* head_ = nullptr;
  std::size_t pending_ = 0;
  // Tasks taken by the threads and not yet by the reader: changed under
  // the lock, but for the reader's take of a listing read.
  std::atomic<std::size_t> ahead_{0};
  std::size_t ownReads_ = 0;
  std::size_t running_ = 0;  // Threads started.
  std::size_t waitingForWork_ = 0;
  std::size_t waitingForRoom_ = 0;
  const Task* awaited_ = nullptr;  // The task that the reader waits for.
  bool stopped_;
  bool starved_ = false;  // A read failed for want of handles or memory.
  std::atomic<bool> outOfMemory_{false};
  std::vector<Dir> closing_;  // The reader's, to hand over.
  std::vector<Dir> toClose_;  // For the first thread free.
  std::thread first_;
};

}  // namespace quorvel::walk_internal
