// The POSIX host's runProgram on real programs: what it gives back, and
// the time limit that ends a program and everything it started; and the
// processors that a run may use.
#include <gtest/gtest.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "env.h"
#include "test_util.h"

namespace quorvel {
namespace {

using std::chrono::milliseconds;

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Result<ProgramOutput> runShell(const std::string& script, milliseconds limit) {
  return Env::Default()->runProgram({"sh", "-c", script}, {}, limit);
}

TEST(PosixEnvTest, RunsAProgramToItsEnd) {
  Result<ProgramOutput> run = runShell("printf 'a\\0b'; exit 3", milliseconds(60000));
  ASSERT_TRUE(run.ok()) << run.status().message();
  EXPECT_EQ(3, run.value().status);
  EXPECT_EQ(std::string("a\0b", 3), run.value().out);

  // More than a pipe holds, read a piece at a time into the output.
  run = runShell("head -c 3000000 /dev/zero", milliseconds(60000));
  ASSERT_TRUE(run.ok()) << run.status().message();
  EXPECT_EQ(0, run.value().status);
  EXPECT_EQ(std::string(3000000, '\0'), run.value().out);

  run = runShell("kill -9 $$", milliseconds(60000));
  ASSERT_TRUE(run.ok()) << run.status().message();
  EXPECT_EQ(-1, run.value().status);
}

// Whatever holds the program up, its run ends at the limit: a read that
// blocks, a program that closed its output and lives on, and a program
// that ended while what it started holds the output open.
TEST(PosixEnvTest, EndsAProgramThatGivesNoAnswer) {
  const std::vector<std::string> scripts = {
      "sleep 100",
      "exec >&-; sleep 100",
      "sleep 100 & echo started",
  };
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    Result<ProgramOutput> run = runShell(script, milliseconds(300));
    ASSERT_FALSE(run.ok());
    EXPECT_EQ("run sh: no answer within 300 ms", run.status().message());
  }
}

// What the program started is killed with it, though it holds no output.
TEST(PosixEnvTest, KillsWhatTheProgramStarted) {
  ScopedTempDir dir;
  const std::string late = dir.join("late");
  Result<ProgramOutput> run =
      runShell("{ sleep 1; touch '" + late + "'; } >/dev/null & sleep 100", milliseconds(200));
  ASSERT_FALSE(run.ok());
  EXPECT_EQ("run sh: no answer within 200 ms", run.status().message());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(exists(late));
}

// git blocks opening a FIFO that the tree gives it to read, whatever its
// settings say: a .gitignore of a folder, or a file that .git/config
// includes.
TEST(PosixEnvTest, EndsAGitThatBlocksOnAFifo) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no git on the PATH";
  const std::vector<std::string> setups = {
      "mkdir d && touch d/a.js && mkfifo d/.gitignore",
      "mkfifo .git/more && git config include.path more",
  };
  for (const std::string& setup : setups) {
    SCOPED_TRACE(setup);
    ScopedTempDir dir;
    const std::string command = "cd '" + dir.path() + "' && git init -q && " + setup;
    ASSERT_EQ(0, std::system(command.c_str()));
    Result<ProgramOutput> run =
        Env::Default()->runProgram({"git", "-C", dir.path(), "ls-files", "-z", "--others",
                                    "--ignored", "--exclude-standard", "--directory"},
                                   {}, milliseconds(1000));
    ASSERT_FALSE(run.ok());
    EXPECT_EQ("run git: no answer within 1 s", run.status().message());
  }
}

// A thread pinned to one or two processors counts that many, or fewer
// where the control group's quota pays for fewer (as the count of all of
// them shows); on macOS, which has no affinity masks, the active ones.
TEST(PosixEnvTest, CoreCountFollowsTheAffinityMask) {
  const unsigned all = Env::Default()->coreCount();
  ASSERT_GT(all, 0u);
#ifdef __linux__
  for (const unsigned count : {1u, 2u}) {
    SCOPED_TRACE(count);
    ScopedAffinity pin(count);
    if (!pin.pinned()) {
      ASSERT_GT(count, 1u) << "the host refused to pin this thread";
      continue;
    }
#ifndef QUORVEL_PORTABLE_POSIX
    EXPECT_EQ(std::min(count, all), Env::Default()->coreCount());
#else
    EXPECT_EQ(all, Env::Default()->coreCount());
#endif
  }
#endif
}

#if defined(__GLIBC__)
// Threads that allocate at once share the heaps the host allows: a heap
// per contending thread would reserve 64 MiB of address space each.
TEST(PosixEnvTest, ThreadsShareFewHeaps) {
  Env::Default();
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 20000; ++i) {
        void* volatile block = std::malloc(64 + (i % 512));
        std::free(block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = ::open_memstream(&text, &size);
  ASSERT_NE(nullptr, out);
  ASSERT_EQ(0, ::malloc_info(0, out));
  std::fclose(out);
  const std::string info(text, size);
  std::free(text);
  std::size_t heaps = 0;
  for (std::size_t at = info.find("<heap nr="); at != std::string::npos;
       at = info.find("<heap nr=", at + 1)) {
    ++heaps;
  }
  EXPECT_LE(heaps, 2u) << info.substr(0, 400);
}
#endif

}  // namespace
}  // namespace quorvel
