#include "test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  return text;
}

bool isStamp(const std::string& text, std::size_t at) {
  static const char kShape[] = "dddd/dd/dd dd:dd:dd ";
  for (std::size_t i = 0; kShape[i] != '\0'; ++i) {
    if (at + i >= text.size()) return false;
    const char c = text[at + i];
    if (kShape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != kShape[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvel-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScopedTempDir::~ScopedTempDir() {
  // chmod and rm walk with directory descriptors, so that trees deeper than
  // PATH_MAX and directories without permissions go too. The path comes from
  // mkdtemp and holds no quote.
  const std::string command =
      "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

std::string ScopedTempDir::join(const std::string& relative) const {
  return path_ + "/" + relative;
}

void writeFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

void writeTree(const std::string& root, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    if (!entry.empty() && entry.back() == '/') {
      std::filesystem::create_directories(root + "/" + entry);
    } else {
      writeFile(root + "/" + entry, "");
    }
  }
}

void makeEntries(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    const std::size_t arrow = entry.find(" -> ");
    if (arrow == std::string::npos) {
      writeTree(".", {entry});
      continue;
    }
    const std::string path = entry.substr(0, arrow);
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) writeTree(".", {path.substr(0, slash + 1)});
    ASSERT_EQ(0, ::symlink(entry.substr(arrow + 4).c_str(), path.c_str())) << entry;
  }
}

InDir::InDir(const std::string& dir) {
  EXPECT_NE(nullptr, ::getcwd(cwd_, sizeof cwd_));
  EXPECT_EQ(0, ::chdir(dir.c_str()));
}

InDir::~InDir() { EXPECT_EQ(0, ::chdir(cwd_)); }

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

Command::Command(std::vector<std::string> words) : words_(std::move(words)) {
  for (std::string& word : words_) argv_.push_back(word.data());
  argv_.push_back(nullptr);
}

Command quorvelCommand(const std::string& binary, const std::vector<std::string>& args) {
  std::vector<std::string> words;
#ifdef QUORVEL_EMULATOR
  words.push_back(QUORVEL_EMULATOR);
#endif
  words.push_back(binary);
  words.insert(words.end(), args.begin(), args.end());
  return Command(std::move(words));
}

namespace {

RunResult run(const std::string& dir, const std::vector<std::string>& args, bool unprivileged,
              std::size_t addressSpace) {
  // The user, the command and the messages are settled before the fork: the
  // child only makes system calls.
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
  result.err = stripTimestamps(readAll(::fileno(err)));
  std::fclose(out);
  std::fclose(err);
  return result;
}

}  // namespace

RunResult runQuorvel(const std::string& dir, bool unprivileged, std::size_t addressSpace) {
  return run(dir, {}, unprivileged, addressSpace);
}

RunResult runQuorvelWith(const std::string& dir, const std::vector<std::string>& args) {
  return run(dir, args, false, 0);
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

void expectVerdicts(Rule& rule, const std::vector<VerdictCase>& cases) {
  for (const VerdictCase& c : cases) {
    Result<bool> got = rule.Validate(c.name);
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(c.want, got.value()) << c.name;
  }
}

std::string stripTimestamps(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::size_t from = at;
    if (isStamp(text, at)) from += 20;
    out.append(text, from, end - from);
    at = end;
  }
  return out;
}

}  // namespace quorvel
