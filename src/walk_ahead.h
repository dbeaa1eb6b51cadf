// The listing threads of the walk: they read directories ahead of the
// reader, in walk order as far as they can, within a bound. Internal to
// the walk (walk.cc).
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
  // `root` is the path of the root's listing.
  ReadAhead(const DirReader& dirReader, Pool& pool, std::string_view root,
            const WalkOptions& options, std::size_t bound)
      : dirReader_(dirReader),
        pool_(pool),
        root_(root),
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

  // Gives up what was read ahead for the tasks of `listing` from the
  // `from`th on, and below them, waiting for the reads under way, and
  // closes the handles that it held: the reader then reads those
  // directories itself, or, when it won't go down from `listing`, nobody
  // does. Returns whether there was a handle.
  bool discard(Listing* listing, std::size_t from) {
    std::unique_lock<std::mutex> lock(mutex_);
    return discardTasks(listing, from, lock);
  }

  // Gives the subdirectories of `listing`, open in `listing->dir`, to the
  // threads.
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
      awaitRead(task, lock);
    }
  }

 private:
  void run() {
    ListingPath path;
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

  // Called under `lock`: discards the results of the tasks of `listing`
  // from the `from`th on, and leaves the tasks to the reader.
  bool discardTasks(Listing* listing, std::size_t from, std::unique_lock<std::mutex>& lock) {
    bool closed = false;
    for (std::size_t i = from; i < listing->tasks.size(); ++i) {
      Task& task = listing->tasks[i];
      awaitRead(task, lock);
      if (task.state == Task::State::kPending) unlink(&task);
      if (task.state == Task::State::kDone) {
        Listing* result = task.result;
        closed = discardTasks(result, 0, lock) || closed;
        closed = closed || result->dir.valid();
        pool_.discard(result);
        task.result = nullptr;
        --ahead_;
        if (idle_ > 0 && top_ != nullptr) workCv_.notify_one();
      }
      task.state = Task::State::kDropped;
    }
    return closed;
  }

  // Called under `lock`, by the reader: waits while a thread reads `task`.
  void awaitRead(const Task& task, std::unique_lock<std::mutex>& lock) {
    while (task.state == Task::State::kTaken) {
      readerWaiting_ = true;
      doneCv_.wait(lock);
      readerWaiting_ = false;
    }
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
  Listing* readTask(const Task& task, ListingPath& path) {
    const Listing& parent = *task.parent;
    const Entry& entry = parent.entries()[task.entry];
    Listing* listing = pool_.acquire();
    const std::size_t pathLength =
        path.buffer().join(path.build(parent, root_), parent.names.name(entry)).size();
    listing->up = &parent;
    listing->upEntry = task.entry;
    listing->depth = parent.depth + 1;
    listing->pathLength = pathLength;
    if (!dirReader_.read(parent.dir, parent.names.cName(entry), path.buffer(), pathLength,
                         listing)) {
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
  const std::string_view root_;
  const std::size_t bound_;
  const std::size_t threadCount_;
  WalkStats* const stats_;
  ListingPath readerPath_;  // The reader's path for reads it helps with.

  std::mutex mutex_;
  std::condition_variable workCv_;
  std::condition_variable doneCv_;
  Task* top_ = nullptr;    // The stack: exactly the pending tasks.
  std::size_t ahead_ = 0;  // Tasks taken by the threads and not yet by the reader.
  std::size_t idle_ = 0;   // Threads waiting for work.
  bool readerWaiting_ = false;
  bool stopped_ = false;
  bool starved_ = false;  // A read failed for want of handles or memory.
  std::atomic<bool> outOfMemory_{false};
  std::vector<std::thread> threads_;
};

}  // namespace quorvel::walk_internal
