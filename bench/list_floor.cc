// The least work that one thread can do to list a tree in walk order, as a
// yardstick for the walk: each directory is read with getdents64 relative
// to its parent's descriptor, its names are sorted by bytes, kinds come from
// the listing (a status read only where it gives none), and directories
// that are not links are entered depth first. Nothing is judged or
// printed but the number of entries.
//
// With --threads N, the least that N threads can do to list the same tree
// in any order: no sorting, each thread takes the next open directory from
// one shared stack, lists it and pushes its subdirectories, opened.
//
//   quorvel_list_floor [--threads N] [ROOT]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Name {
  std::uint32_t offset;
  std::uint32_t length;
  bool isDir;
};

constexpr std::size_t kBufferSize = 32 * 1024;

// Calls `take(name, isDir)` for every entry of `dirFd` but "." and "..",
// read with getdents64 into `buffer` (kBufferSize bytes, 8-aligned); the
// kind comes from the listing, or from a status read where it gives none.
template <typename Take>
void forEachEntry(int dirFd, char* buffer, Take&& take) {
  for (;;) {
    const long n = ::getdents64(dirFd, buffer, kBufferSize);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      bool isDir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st;
        isDir = ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      take(name, isDir);
    }
  }
}

std::size_t listTree(int dirFd) {
  std::vector<char> arena;
  std::vector<Name> names;
  alignas(8) static char buffer[kBufferSize];
  forEachEntry(dirFd, buffer, [&](const char* cName, bool isDir) {
    const std::string_view name(cName);
    names.push_back(
        {static_cast<std::uint32_t>(arena.size()), static_cast<std::uint32_t>(name.size()), isDir});
    arena.insert(arena.end(), name.begin(), name.end());
    arena.push_back('\0');
  });
  const char* base = arena.data();
  std::sort(names.begin(), names.end(), [base](const Name& a, const Name& b) {
    const int order = std::memcmp(base + a.offset, base + b.offset, std::min(a.length, b.length));
    return order != 0 ? order < 0 : a.length < b.length;
  });
  std::size_t count = names.size();
  for (const Name& name : names) {
    if (!name.isDir) continue;
    const int child =
        ::openat(dirFd, base + name.offset, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    count += listTree(child);
    ::close(child);
  }
  return count;
}

// The open directories still to list, shared by the threads. A thread that
// finds the stack holding kMaxPending directories lists a subdirectory
// itself at once instead of pushing it, so that the open descriptors stay
// bounded.
class SharedStack {
 public:
  static constexpr std::size_t kMaxPending = 256;

  explicit SharedStack(int root) : pending_{root} {}

  // Lists directories until none is left anywhere; returns the entries seen.
  std::size_t work() {
    std::size_t count = 0;
    for (;;) {
      int fd;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++idle_;
        while (pending_.empty() && idle_ < threads_) cv_.wait(lock);
        if (pending_.empty()) {
          cv_.notify_all();
          return count;
        }
        --idle_;
        fd = pending_.back();
        pending_.pop_back();
      }
      count += listUnordered(fd);
    }
  }

  void setThreads(std::size_t threads) { threads_ = threads; }

 private:
  // Lists `dirFd` and closes it; its subdirectories are pushed, or listed
  // here when the stack is full.
  std::size_t listUnordered(int dirFd) {
    alignas(8) char buffer[kBufferSize];
    std::size_t count = 0;
    forEachEntry(dirFd, buffer, [&](const char* name, bool isDir) {
      ++count;
      if (!isDir) return;
      const int child = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) return;
      if (!push(child)) count += listUnordered(child);
    });
    ::close(dirFd);
    return count;
  }

  bool push(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.size() >= kMaxPending) return false;
    pending_.push_back(fd);
    if (idle_ > 0) cv_.notify_one();
    return true;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> pending_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 1;
};

std::size_t listTreeThreaded(int root, std::size_t threadCount) {
  SharedStack stack(root);
  stack.setThreads(threadCount);
  std::vector<std::size_t> counts(threadCount);
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < threadCount; ++i) {
    threads.emplace_back([&stack, &counts, i] { counts[i] = stack.work(); });
  }
  counts[0] = stack.work();
  for (std::thread& thread : threads) thread.join();
  std::size_t total = 0;
  for (std::size_t count : counts) total += count;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t threads = 0;
  int arg = 1;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--threads") == 0) {
    threads = std::strtoul(argv[arg + 1], nullptr, 10);
    arg += 2;
  }
  const char* root = arg < argc ? argv[arg] : ".";
  const int fd = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(root);
    return 1;
  }
  if (threads == 0) {
    std::printf("%zu\n", listTree(fd) + 1);
    ::close(fd);
  } else {
    std::printf("%zu\n", listTreeThreaded(fd, threads) + 1);
  }
  return 0;
}
