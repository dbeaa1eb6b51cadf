// The Env of POSIX hosts: directories are descriptors, entries are named
// relative to them (openat, fstatat), and Linux lists them with getdents64,
// other hosts with readdir.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// Linux's own calls (getdents64, openat2), unless the build asks for the
// calls of every other POSIX host, macOS among them: QUORVEL_PORTABLE_POSIX
// makes a Linux build that takes exactly the branches those hosts take.
#if defined(__linux__) && !defined(QUORVEL_PORTABLE_POSIX)
#define QUORVEL_LINUX_CALLS 1
#else
#define QUORVEL_LINUX_CALLS 0
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if QUORVEL_LINUX_CALLS
#include <linux/openat2.h>
#include <sched.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cpu_quota.h"
#include "env.h"
#include "name_list.h"

extern char** environ;

namespace quorvel {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The Dir of a failed open, `exhausted` when errno tells that the process
// or the system ran out of descriptors, or of the memory for one.
Dir failedOpen() { return Dir{-1, errno == EMFILE || errno == ENFILE || errno == ENOMEM}; }

std::string hostError(std::string_view operation, std::string_view path, int err) {
  std::string text(operation);
  text.push_back(' ');
  text.append(path);
  text.append(": ");
  text.append(std::strerror(err));
  return text;
}

EntryKind kindOfMode(mode_t mode) {
  return S_ISDIR(mode)   ? EntryKind::kDirectory
         : S_ISLNK(mode) ? EntryKind::kLink
                         : EntryKind::kOther;
}

FileStatus statusOf(const struct stat& st) {
  FileStatus status;
  status.kind = kindOfMode(st.st_mode);
  status.id.device = static_cast<std::uint64_t>(st.st_dev);
  status.id.inode = static_cast<std::uint64_t>(st.st_ino);
  return status;
}

EntryKind kindOfType(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_LNK:
      return EntryKind::kLink;
    // Some file systems don't tell (on macOS, network and FAT volumes among
    // them): the walk then reads the entry's status.
    case DT_UNKNOWN:
      return EntryKind::kUnknown;
    default:
      return EntryKind::kOther;
  }
}

#if QUORVEL_LINUX_CALLS
// A Dir holds the directory's descriptor, which getdents64 lists.
constexpr std::size_t kDirentBufferSize = 32 * 1024;

int fdOf(Dir dir) { return dir == kWorkingDir ? AT_FDCWD : static_cast<int>(dir.handle); }

// The Dir of what an open gave.
Dir dirOf(int fd) { return fd >= 0 ? Dir{static_cast<std::intptr_t>(fd)} : failedOpen(); }

void closeHandle(Dir dir) { ::close(fdOf(dir)); }

// The length of the name of the record `entry`. The kernel makes each
// record just long enough for the name and its NUL, rounded up to 8 bytes:
// the NUL is among the last 8 bytes of the room for the name, which the
// word read from there finds. Any 8 bytes from the record's start on can
// be read. A length that would not give the record its size (a record
// padded otherwise) is measured byte by byte instead.
std::size_t nameLength(const struct dirent64* entry) {
  constexpr std::size_t kStart = offsetof(struct dirent64, d_name);
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  const std::size_t room = entry->d_reclen - kStart;
  const std::size_t at = room > 8 ? room - 8 : 0;
  std::uint64_t word;
  std::memcpy(&word, entry->d_name + at, 8);
  // The high bit of each byte that is zero, and of no other.
  const std::uint64_t zeros = ~(((word & kLow7) + kLow7) | word | kLow7);
  if (zeros != 0) {
    const std::size_t length =
        at + static_cast<std::size_t>(std::endian::native == std::endian::little
                                          ? std::countr_zero(zeros)
                                          : std::countl_zero(zeros)) /
                 8;
    if (((kStart + length + 1 + 7) & ~std::size_t{7}) == entry->d_reclen) return length;
  }
  return ::strnlen(entry->d_name, room);
}

bool readAll(Dir dir, NameList* names) {
  const int fd = fdOf(dir);
  // On the stack, aligned for the records: a buffer kept per thread would
  // need its end registered with the C library, which aborts the process
  // when that registration finds no memory. The bytes past its end let the
  // last record's name be read a chunk at a time.
  alignas(std::uint64_t) char buffer[kDirentBufferSize + NameList::kChunk];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, kDirentBufferSize);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::size_t length = nameLength(entry);
      if (NameList::isDots(entry->d_name, length)) continue;
      names->appendPadded(entry->d_name, length, kindOfType(entry->d_type));
    }
  }
}
#else
// Elsewhere a directory is listed through a DIR of the C library, which
// takes over a descriptor and needs memory of its own. Every directory is
// made a DIR as it is opened, and a Dir holds the DIR: a listing then
// needs nothing more, and running out of descriptors or memory for it
// shows in the open as `exhausted`, where the walk gives back handles and
// tries again, rather than as a directory that can't be read.
DIR* streamOf(Dir dir) { return reinterpret_cast<DIR*>(dir.handle); }

// dirfd is a macro where the C library targets older hosts.
int fdOf(Dir dir) { return dir == kWorkingDir ? AT_FDCWD : dirfd(streamOf(dir)); }

Dir dirOf(int fd) {
  if (fd < 0) return failedOpen();
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    const Dir failed = failedOpen();
    ::close(fd);
    return failed;
  }
  return Dir{reinterpret_cast<std::intptr_t>(stream)};
}

void closeHandle(Dir dir) { ::closedir(streamOf(dir)); }

// OPEN_MAX of macOS's <sys/syslimits.h> (Linux has none): the most
// descriptors that Apple advises a process to count on.
#ifdef OPEN_MAX
constexpr rlim_t kOpenMax = OPEN_MAX;
#else
constexpr rlim_t kOpenMax = 10240;
#endif

bool readAll(Dir dir, NameList* names) {
  if (dir == kWorkingDir) return false;
  DIR* stream = streamOf(dir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) return errno == 0;
    names->add(entry->d_name, kindOfType(entry->d_type));
  }
}
#endif

// No configuration comes near this; more is refused rather than read.
constexpr std::size_t kMaxFileSize = std::size_t{64} << 20;

// Reads once from `fd` straight into `bytes`, past what it holds, with no
// buffer on the stack, which may be small: into the room it has, or, where
// it has none, as much again as it holds (4 KiB at least), never past `max`
// bytes in all. Returns what read returned, `bytes` holding what it read.
ssize_t readMore(int fd, std::string* bytes, std::size_t max) {
  const std::size_t have = bytes->size();
  std::size_t room = bytes->capacity() - have;
  if (room == 0) room = std::max<std::size_t>(have, 4096);
  room = std::min(room, max - have);
  bytes->resize(have + room);
  const ssize_t n = ::read(fd, bytes->data() + have, room);
  const int err = errno;
  bytes->resize(have + (n > 0 ? static_cast<std::size_t>(n) : 0));
  errno = err;
  return n;
}

class PosixEnv : public Env {
 public:
  PosixEnv() {
    // A standard error closed by the reader (a pipe into `head`, say) makes
    // writes fail, which are then dropped; it must not end the process.
    // Ignored for the whole process, as macOS has no way to keep the signal
    // from one write (MSG_NOSIGNAL is for sockets alone there): a write
    // then fails with EPIPE on every host.
    std::signal(SIGPIPE, SIG_IGN);
#if defined(__GLIBC__)
    // glibc gives each thread that meets a busy heap a heap of its own,
    // each reserving 64 MiB of address space: with a listing thread per
    // core, a run under an address-space limit (ulimit -v) would run out of
    // it on a busy machine. The listing threads reuse their listings, so
    // they call malloc rarely and one heap beside the main one serves them.
    mallopt(M_ARENA_MAX, 2);
#endif
  }

  // O_NOFOLLOW concerns the last component alone, on macOS as on Linux:
  // a final link fails the open (ELOOP on both), and a link before it is
  // followed.
  Dir openDir(Dir at, const char* name, bool followLink) override {
    return dirOf(::openat(fdOf(at), name, kDirFlags | (followLink ? 0 : O_NOFOLLOW)));
  }

#if QUORVEL_LINUX_CALLS
  // Opens "NAME/." with no link followed anywhere: reaching "." looks it
  // up in NAME, which needs the same search permission that the status of
  // any entry of NAME needs. The open first stays on the mount of `at`;
  // where NAME is a mount point, it is opened again across it. Where that
  // fails, or where the host has no openat2, NAME is opened plainly and
  // nothing is proved.
  Dir openDirToList(Dir at, const char* name, ListingProof* proof) override {
    *proof = ListingProof();
    const std::size_t length = std::strlen(name);
    if (at != kWorkingDir && length <= NAME_MAX && hasOpenat2_.load(std::memory_order_relaxed)) {
      char path[NAME_MAX + 3];
      std::memcpy(path, name, length);
      std::memcpy(path + length, "/.", 3);
      struct open_how how = {};
      how.flags = kDirFlags;
      how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
      long fd = ::syscall(SYS_openat2, fdOf(at), path, &how, sizeof how);
      proof->sameMount = fd >= 0;
      if (fd < 0 && errno == EXDEV) {
        how.resolve = RESOLVE_NO_SYMLINKS;
        fd = ::syscall(SYS_openat2, fdOf(at), path, &how, sizeof how);
      }
      if (fd >= 0) {
        proof->searchable = true;
        return dirOf(static_cast<int>(fd));
      }
      // No openat2 (an older kernel, or a filter that refuses it), or
      // flags it does not take: never try it again.
      if (errno == ENOSYS || errno == EPERM || errno == EINVAL) {
        hasOpenat2_.store(false, std::memory_order_relaxed);
      }
    }
    return openDir(at, name, false);
  }
#endif

  void closeDir(Dir dir) override {
    if (dir.valid() && dir != kWorkingDir) closeHandle(dir);
  }

  // The soft limit on descriptors, less a margin for the standard streams,
  // the configuration file and descriptors inherited from the parent.
  std::size_t maxOpenDirs() override {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return Env::maxOpenDirs();
#if !QUORVEL_LINUX_CALLS
    // macOS may report RLIM_INFINITY, or a soft limit above what its
    // kernel gives a process (kern.maxfilesperproc); Apple's advice is to
    // count on no more than OPEN_MAX. That is still far more than the walk
    // holds; an estimate too high would cost opens that fail and are tried
    // again.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, kOpenMax);
#endif
    if (limit.rlim_cur == RLIM_INFINITY) return Env::maxOpenDirs();
    const std::size_t all = std::min<std::size_t>(limit.rlim_cur, Env::maxOpenDirs());
    return all - std::min<std::size_t>(16, all / 2);
  }

  bool readNames(Dir dir, NameList* names) override { return readAll(dir, names); }

  // AT_SYMLINK_NOFOLLOW gives a final link's own status, on macOS as on
  // Linux.
  bool statAt(Dir dir, const char* name, bool followLink, FileStatus* status) override {
    struct stat st;
    if (::fstatat(fdOf(dir), name, &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
    *status = statusOf(st);
    return true;
  }

  bool identify(Dir dir, FileId* id) override {
    struct stat st;
    if (::fstat(fdOf(dir), &st) != 0) return false;
    *id = statusOf(st).id;
    return true;
  }

  Result<FileStatus> statPath(const std::string& path, bool followLinks) override {
    struct stat st;
    if (::fstatat(AT_FDCWD, path.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
      return Status::failure(hostError("stat", path, errno));
    }
    return statusOf(st);
  }

  Result<std::string> workingDirectory() override {
    std::string path(PATH_MAX, '\0');
    for (;;) {
      if (::getcwd(path.data(), path.size()) != nullptr) {
        path.resize(std::strlen(path.c_str()));
        return path;
      }
      if (errno != ERANGE) return Status::failure(std::string("getcwd: ") + std::strerror(errno));
      path.resize(path.size() * 2);
    }
  }

  std::size_t maxWholePath() const override { return PATH_MAX; }

  // Reads a regular file (links followed) of at most kMaxFileSize bytes.
  // The open can't block (on a FIFO, say); a directory reads as EISDIR,
  // anything else that is no regular file as EINVAL, and a larger file as
  // EFBIG, all in the form "read PATH: <description>".
  Result<std::string> readFile(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Status::failure(hostError("open", path, errno));
    struct stat st;
    int err = 0;
    if (::fstat(fd, &st) != 0) {
      err = errno;
    } else if (S_ISDIR(st.st_mode)) {
      err = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
      err = EINVAL;
    } else if (static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
      err = EFBIG;
    }
    // Room for the whole file and a byte more, so that the second read
    // finds its end, and twice the room for a file that has grown.
    std::string bytes;
    if (err == 0) bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
    while (err == 0) {
      const ssize_t n = readMore(fd, &bytes, kMaxFileSize + 1);
      if (n == 0) break;
      if (n < 0) {
        if (errno != EINTR) err = errno;
      } else if (bytes.size() > kMaxFileSize) {
        err = EFBIG;
      }
    }
    ::close(fd);
    if (err != 0) return Status::failure(hostError("read", path, err));
    return bytes;
  }

  Status createNewFile(const std::string& path, std::string_view bytes) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EEXIST) return fileExists(path);
    if (fd < 0) return Status::failure(hostError("create", path, errno));
    int err = 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err == 0) return Status();
    ::unlink(path.c_str());
    return Status::failure(hostError("write", path, err));
  }

  // posix_spawn of the program that findOnPath finds, in a process group
  // of its own, with a pipe for the child's standard output; its standard
  // input and error are /dev/null. Its group is killed when the time is up.
  Result<ProgramOutput> runProgram(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& environment,
                                   std::chrono::milliseconds timeLimit) override {
    if (argv.empty()) return Status::failure(hostError("run", "", EINVAL));
    const std::string& name = argv[0];
    const std::string program = findOnPath(name);
    if (program.empty()) return Status::failure(hostError("run", name, ENOENT));
    std::vector<char*> variables = environmentWith(environment);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return Status::failure(hostError("run", name, errno));
    ::fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(pipeFds[1], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int err = ::posix_spawn_file_actions_init(&actions);
    if (err != 0) {
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      return Status::failure(hostError("run", name, err));
    }
    err = ::posix_spawnattr_init(&attributes);
    const bool haveAttributes = err == 0;
    // SIGPIPE, ignored in this process, has its usual action in the child.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    pid_t pid = -1;
    // dup2 clears close-on-exec on the copy; the originals close at exec.
    if (err == 0 &&
        (err = ::posix_spawnattr_setflags(&attributes,
                                          POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF)) == 0 &&
        (err = ::posix_spawnattr_setpgroup(&attributes, 0)) == 0 &&
        (err = ::posix_spawnattr_setsigdefault(&attributes, &defaults)) == 0 &&
        (err = ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO)) == 0 &&
        (err = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY,
                                                  0)) == 0 &&
        (err = ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY,
                                                  0)) == 0) {
      err = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(),
                          variables.data());
    }
    if (haveAttributes) ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (err != 0) {
      ::close(pipeFds[0]);
      return Status::failure(hostError("run", name, err));
    }
    return collect(pid, pipeFds[0], name, timeLimit);
  }

  void writeError(std::string_view line) override {
    std::size_t done = 0;
    // A short write is finished, a failed one dropped.
    while (done < line.size()) {
      const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  }

  std::tm localTime(std::time_t when) override {
    std::tm local{};
    ::localtime_r(&when, &local);
    return local;
  }

  std::time_t now() override { return std::time(nullptr); }

#if QUORVEL_LINUX_CALLS
  // The processors of the calling thread's affinity mask (the main
  // thread's is the process's), fewer where the CPU quota of the process's
  // control groups pays for fewer. The files read for the quota are the
  // host's own description of the process: /proc/self, and the cgroup
  // file system where /proc/self/mountinfo says it is mounted, by absolute
  // paths; never a file of the tree being linted.
  unsigned coreCount() override {
    unsigned cores = affinityCount();
    if (cores == 0) cores = std::thread::hardware_concurrency();
    const auto read = [this](const std::string& path) -> std::optional<std::string> {
      Result<std::string> text = readFile(path);
      if (!text.ok()) return std::nullopt;
      return std::move(text.value());
    };
    const unsigned quota = cgroupCoreLimit(read("/proc/self/cgroup").value_or(""),
                                           read("/proc/self/mountinfo").value_or(""), read);
    return leastLimit(cores, quota);
  }
#else
  // macOS has no affinity masks; its sysconf tells the processors that are
  // active (hw.activecpu).
  unsigned coreCount() override {
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? static_cast<unsigned>(cores) : 0;
  }
#endif

 private:
  // The file NAME in the first folder of the search path (PATH, or where
  // it is unset the C library's usual one) that holds one that may be
  // run, or an empty text. Only absolute folders are looked in:
  // posix_spawnp's own search takes an empty entry, ".", or "bin" relative
  // to the working directory, and the tree being linted there may hold a
  // program of that name.
  static std::string findOnPath(const std::string& name) {
    const char* value = std::getenv("PATH");
    const std::string_view path = value != nullptr ? value : "/usr/bin:/bin";
    const std::string here = realPath(".");
    for (std::size_t start = 0; start <= path.size();) {
      std::size_t end = path.find(':', start);
      if (end == std::string_view::npos) end = path.size();
      const std::string_view folder = path.substr(start, end - start);
      start = end + 1;
      if (folder.empty() || folder.front() != '/') continue;
      // An absolute folder inside the tree is the tree's too: npm scripts
      // and npx put the project's node_modules/.bin first on the PATH.
      const std::string real = realPath(std::string(folder));
      if (!here.empty() && real.compare(0, here.size(), here) == 0 &&
          (real.size() == here.size() || real[here.size()] == '/' || here == "/")) {
        continue;
      }
      std::string candidate(folder);
      if (candidate.back() != '/') candidate.push_back('/');
      candidate += name;
      struct stat st;
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    return {};
  }

  // `path` with its links and dots resolved, or an empty text where it
  // can't be.
  static std::string realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string real(resolved);
    std::free(resolved);
    return real;
  }

  // The environment of this process, with each "NAME=value" of `changes`
  // in place of NAME's own entry, ending in a null pointer as posix_spawn
  // takes it.
  static std::vector<char*> environmentWith(const std::vector<std::string>& changes) {
    std::vector<char*> entries;
    for (char** at = environ; *at != nullptr; ++at) {
      const std::string_view entry = *at;
      const std::string_view name = entry.substr(0, entry.find('='));
      const bool changed =
          std::any_of(changes.begin(), changes.end(), [&](const std::string& change) {
            return change.size() > name.size() && change.compare(0, name.size(), name) == 0 &&
                   change[name.size()] == '=';
          });
      if (!changed) entries.push_back(*at);
    }
    for (const std::string& change : changes) entries.push_back(const_cast<char*>(change.c_str()));
    entries.push_back(nullptr);
    return entries;
  }

  // Reads the standard output of the child `pid`, the leader of its own
  // process group, from `fd` to its end, closes `fd` and reaps the child.
  // When `timeLimit` runs out first (on a read that blocks, or a child
  // that lives on with its output closed), the whole group is killed.
  static Result<ProgramOutput> collect(pid_t pid, int fd, const std::string& name,
                                       std::chrono::milliseconds timeLimit) {
    using Clock = std::chrono::steady_clock;
    // Within what the clock holds; no program is waited for a year.
    const Clock::time_point deadline =
        Clock::now() + std::clamp<std::chrono::milliseconds>(
                           timeLimit, std::chrono::milliseconds(0), std::chrono::hours(24 * 365));
    const auto left = [&] {
      return std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero());
    };
    const auto toMilliseconds = [](Clock::duration duration) {
      // Rounded up, so that a wait ends at the deadline or after it.
      return static_cast<int>(std::min<std::chrono::milliseconds::rep>(
          std::chrono::ceil<std::chrono::milliseconds>(duration).count(), INT_MAX));
    };
    ProgramOutput output;
    int err = 0;
    bool timedOut = false;
    for (;;) {
      pollfd readable{fd, POLLIN, 0};
      const int ready = ::poll(&readable, 1, toMilliseconds(left()));
      if (ready < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      if (ready == 0) {
        timedOut = true;
        break;
      }
      const ssize_t n = readMore(fd, &output.out, output.out.max_size());
      if (n == 0) break;
      if (n < 0 && errno != EINTR) {
        err = errno;
        break;
      }
    }
    ::close(fd);
    // The output is closed; the child most often has ended with it, and is
    // looked for again at growing intervals until the deadline.
    int wstatus = 0;
    bool reaped = false;
    for (auto pause = std::chrono::milliseconds(1); !timedOut && err == 0;) {
      const pid_t got = ::waitpid(pid, &wstatus, WNOHANG);
      if (got == pid) {
        reaped = true;
      } else if (got < 0 && errno != EINTR) {
        err = errno;
      } else if (left() == Clock::duration::zero()) {
        timedOut = true;
      } else {
        ::poll(nullptr, 0, std::min(toMilliseconds(pause), toMilliseconds(left())));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
        continue;
      }
      break;
    }
    // Where the child has not ended of itself, its group is killed, so that
    // nothing it started outlives the run (but what left the group), and
    // the child reaped.
    if (!reaped && err != ECHILD) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) {
          if (err == 0) err = errno;
          break;
        }
      }
    }
    if (timedOut) return noAnswer(name, timeLimit);
    if (err != 0) return Status::failure(hostError("run", name, err));
    output.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return output;
  }

#if QUORVEL_LINUX_CALLS
  // The number of processors in the calling thread's affinity mask, 0 when
  // the host won't tell. The mask is asked for in ever larger sets until it
  // fits: a host may have more processors than a cpu_set_t holds.
  static unsigned affinityCount() {
    std::vector<std::uint64_t> words(16);
    while (words.size() <= (std::size_t{1} << 16)) {
      if (::sched_getaffinity(0, words.size() * sizeof(std::uint64_t),
                              reinterpret_cast<cpu_set_t*>(words.data())) == 0) {
        unsigned count = 0;
        for (const std::uint64_t word : words) count += static_cast<unsigned>(std::popcount(word));
        return count;
      }
      if (errno != EINVAL) return 0;
      words.resize(words.size() * 2);
    }
    return 0;
  }

  std::atomic<bool> hasOpenat2_{true};
#endif
};

}  // namespace

// Made in static storage, never on the heap: the logger reaches the host
// through here when memory has run out, possibly before anything else has
// asked for it. Never destroyed, so threads still running at exit may use it.
Env* Env::Default() {
  alignas(PosixEnv) static unsigned char storage[sizeof(PosixEnv)];
  static PosixEnv* env = new (storage) PosixEnv;
  return env;
}

}  // namespace quorvel
