// The parts of the test fixtures that need a POSIX host: symbolic links and
// runs of the built binary in a child process.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "test_util.h"

namespace quorvel {
namespace {

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  return text;
}

}  // namespace

bool canRunUnprivileged() { return ::getuid() != 0 || ::getpwnam("nobody") != nullptr; }

namespace {

// A copy of the built binary that the user "nobody" can run: the build
// folder may lie below one that only root can enter (a clone under /root,
// or under a folder from mktemp -d). The copy is made once per test process
// in a folder of its own under /tmp, which everyone may search, and removed
// at exit.
class ReachableBinary {
 public:
  ReachableBinary() {
    std::string pattern = "/tmp/quorvel-bin-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    path_ = dir_ + "/quorvel";
    namespace fs = std::filesystem;
    constexpr fs::perms kReachable = fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec;
    std::error_code ec;
    fs::permissions(dir_, kReachable, ec);
    if (!ec) fs::copy_file(QUORVEL_BINARY, path_, ec);
    if (!ec) fs::permissions(path_, kReachable, ec);
    if (ec) {
      throw std::runtime_error("could not copy " QUORVEL_BINARY " to " + path_ + ": " +
                               ec.message());
    }
  }
  ~ReachableBinary() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ReachableBinary(const ReachableBinary&) = delete;
  ReachableBinary& operator=(const ReachableBinary&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

const std::string& unprivilegedBinary() {
  static const ReachableBinary binary;
  return binary.path();
}

}  // namespace

namespace {

std::vector<std::string>& commandOverride() {
  static std::vector<std::string> command;
  return command;
}

}  // namespace

void setQuorvelCommand(std::vector<std::string> command) { commandOverride() = std::move(command); }

Command::Command(std::vector<std::string> words) : words_(std::move(words)) {
  for (std::string& word : words_) argv_.push_back(word.data());
  argv_.push_back(nullptr);
}

Command quorvelCommand(const std::string& binary, const std::vector<std::string>& args) {
  std::vector<std::string> words = commandOverride();
  if (words.empty()) {
#ifdef QUORVEL_EMULATOR
    words.push_back(QUORVEL_EMULATOR);
#endif
    words.push_back(binary);
  }
  words.insert(words.end(), args.begin(), args.end());
  return Command(std::move(words));
}

namespace {

RunResult run(const std::string& dir, const std::vector<std::string>& args, bool unprivileged,
              std::size_t addressSpace, std::size_t openFiles, std::size_t stack) {
  // The user, the command and the messages are settled before the fork: the
  // child only makes system calls.
  if (!commandOverride().empty()) {
    unprivileged = false;
    addressSpace = 0;
    openFiles = 0;
    stack = 0;
  }
  const bool dropsPrivileges = unprivileged && ::getuid() == 0;
  const passwd* nobody = dropsPrivileges ? ::getpwnam("nobody") : nullptr;
  const Command command =
      quorvelCommand(dropsPrivileges ? unprivilegedBinary() : QUORVEL_BINARY, args);
  const std::string cannotEnter = "test: cannot enter " + dir + "\n";
  const std::string cannotRun = std::string("test: cannot run ") + command.path() + "\n";
  // Files rather than pipes, so that a long report cannot block the child.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) throw std::runtime_error("tmpfile failed");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::fileno(out), STDOUT_FILENO);
    ::dup2(::fileno(err), STDERR_FILENO);
    if (dropsPrivileges) {
      if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
          ::setuid(nobody->pw_uid) != 0) {
        ::_exit(126);
      }
    }
    if (addressSpace != 0) {
      const rlimit limit{addressSpace, addressSpace};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    }
    if (openFiles != 0) {
      const rlimit limit{openFiles, openFiles};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
    }
    if (stack != 0) {
      const rlimit limit{stack, stack};
      if (::setrlimit(RLIMIT_STACK, &limit) != 0) ::_exit(125);
    }
    if (::chdir(dir.c_str()) != 0) {
      (void)!::write(STDERR_FILENO, cannotEnter.data(), cannotEnter.size());
      ::_exit(127);
    }
    ::execv(command.path(), command.argv());
    (void)!::write(STDERR_FILENO, cannotRun.data(), cannotRun.size());
    ::_exit(127);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  RunResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  ::lseek(::fileno(out), 0, SEEK_SET);
  ::lseek(::fileno(err), 0, SEEK_SET);
  result.out = readAll(::fileno(out));
  result.stampedErr = readAll(::fileno(err));
  result.err = stripTimestamps(result.stampedErr);
  std::fclose(out);
  std::fclose(err);
  return result;
}

}  // namespace

RunResult runQuorvel(const std::string& dir, bool unprivileged, std::size_t addressSpace,
                     std::size_t openFiles) {
  return run(dir, {}, unprivileged, addressSpace, openFiles, 0);
}

RunResult runQuorvelWith(const std::string& dir, const std::vector<std::string>& args,
                         std::size_t stack) {
  return run(dir, args, false, 0, 0, stack);
}

RunResult lintTree(const std::string& config, const std::vector<std::string>& entries) {
  ScopedTempDir dir;
  writeTree(dir.path(), entries);
  writeFile(dir.join(".quorvel.yml"), config);
  return runQuorvel(dir.path());
}

void runE2eCases(const std::vector<E2eCase>& cases) {
  for (const E2eCase& c : cases) {
    RunResult got = lintTree(c.config, c.files);
    EXPECT_EQ(c.wantStatus, got.status) << c.name;
    EXPECT_EQ(c.wantErr, got.err) << c.name;
    EXPECT_EQ("", got.out) << c.name;
  }
}

}  // namespace quorvel
