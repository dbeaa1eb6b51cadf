// A task group: start tasks, wait for all of them, get the failure of the
// first task that failed. Tasks run at once, on the calling thread, in the
// order in which they are started; a failing task does not stop the others.
// This keeps one validation's rules free of thread start-ups, which would
// cost far more than the rules themselves.
#pragma once

#include <utility>

#include "status.h"

namespace quorvel {

class TaskGroup {
 public:
  // Runs `task`, a callable returning Status.
  template <typename Task>
  void go(Task&& task) {
    Status status = std::forward<Task>(task)();
    if (!status.ok() && first_.ok()) first_ = std::move(status);
  }

  // The failure of the first task that failed, or success.
  Status wait() { return std::move(first_); }

 private:
  Status first_;
};

}  // namespace quorvel
