#include "walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "os.h"
#include "test_util.h"

namespace quorvel {
namespace {

// Records every visit as "path" plus "/" for directories or "!" for an
// entry whose status could not be read.
class Recorder : public WalkVisitor {
 public:
  Status visit(std::string_view path, const EntryInfo* info, bool* skipEntries) override {
    std::string line(path);
    if (info == nullptr) {
      line += "!";
    } else if (info->isDir) {
      line += "/";
    }
    visits.push_back(line);
    if (path == skip) *skipEntries = true;
    if (path == stopAt) return Status::failure("stopped at " + line);
    return Status();
  }

  std::vector<std::string> visits;
  std::string skip;
  std::string stopAt;
};

// Walks "." inside `dir`.
Status walkIn(const std::string& dir, Recorder& recorder) {
  char cwd[4096];
  EXPECT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  EXPECT_EQ(0, ::chdir(dir.c_str()));
  Status status = walkTree(".", recorder);
  EXPECT_EQ(0, ::chdir(cwd));
  return status;
}

std::string p(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kSeparator;
  }
  return path;
}

TEST(WalkTest, PreOrderInByteOrder) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"b/", "B.js", "a/x.js", "a/Y/", "\xc3\xa9", "_", "a.js"});
  ASSERT_EQ(0, ::symlink("a", dir.join("link").c_str()));
  Recorder recorder;
  ASSERT_TRUE(walkIn(dir.path(), recorder).ok());
  const std::vector<std::string> want = {
      "./",   "B.js", "_",   "a/", p("a/Y/"), p("a/x.js"), "a.js",
      "b/",   "link",  // A link is reported and not followed.
      "\xc3\xa9",
  };
  EXPECT_EQ(want, recorder.visits);
}

TEST(WalkTest, SkipEntriesAndStopOnFailure) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"a/1", "a/2", "b/1", "c"});
  Recorder recorder;
  recorder.skip = "a";
  recorder.stopAt = p("b/1");
  Status status = walkIn(dir.path(), recorder);
  EXPECT_EQ("stopped at " + p("b/1"), status.message());
  EXPECT_EQ((std::vector<std::string>{"./", "a/", "b/", p("b/1")}), recorder.visits);
}

TEST(WalkTest, MissingRootIsReportedWithoutInfo) {
  Recorder recorder;
  EXPECT_TRUE(walkTree("/nonexistent/quorvel/root", recorder).ok());
  EXPECT_EQ((std::vector<std::string>{"/nonexistent/quorvel/root!"}), recorder.visits);
}

// Deeper than the open-descriptor budget and longer than PATH_MAX: the walk
// must reopen ancestors on the way back and still visit every entry.
TEST(WalkTest, VeryDeepTree) {
  ScopedTempDir dir;
  constexpr int kDepth = 3000;
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(0, ::mkdirat(fd, "dd", 0755));
    const int file = ::openat(fd, "f", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    const int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  ::close(fd);
  Recorder recorder;
  ASSERT_TRUE(walkIn(dir.path(), recorder).ok());
  ASSERT_EQ(1u + 2u * kDepth, recorder.visits.size());
  // Each level's "dd" comes before its "f", and every "f" is reached after
  // the whole subtree of its sibling.
  EXPECT_EQ("dd/", recorder.visits[1]);
  EXPECT_EQ("f", recorder.visits.back());
  std::string deepest;
  for (int i = 0; i < kDepth; ++i) deepest += i == 0 ? "dd" : p("/dd");
  EXPECT_EQ(deepest + "/", recorder.visits[kDepth]);
}

TEST(WalkTest, ListDirAndStatPath) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"b/", "a", "c/d"});
  ASSERT_EQ(0, ::symlink("c", dir.join("l").c_str()));
  ASSERT_EQ(0, ::symlink("missing", dir.join("dangling").c_str()));
  std::vector<std::string> names;
  ASSERT_TRUE(listDir(dir.path(), &names).ok());
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "dangling", "l"}), names);
  ASSERT_TRUE(listDir(dir.join("l"), &names).ok());  // Links are followed.
  EXPECT_EQ((std::vector<std::string>{"d"}), names);
  EXPECT_FALSE(listDir(dir.join("a"), &names).ok());

  Result<FileStatus> status = statPath(dir.join("l"));
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status.value().isDir);
  status = statPath(dir.join("dangling"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ("stat " + dir.join("dangling") + ": No such file or directory",
            status.status().message());
}

}  // namespace
}  // namespace quorvel
