// The Windows host, on real directories: listings and their kinds, opens
// relative to handles (".." among them), identities, names that are no
// valid UTF-16, and the host's own error texts.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "env.h"
#include "name_list.h"
#include "test_util.h"

namespace quorvel {
namespace {

std::vector<std::string> namesOf(const NameList& names) {
  std::vector<std::string> out;
  for (const NameList::Entry& entry : names.entries) {
    out.push_back(std::string(names.name(entry)) +
                  (entry.kind == EntryKind::kDirectory ? "/" : ""));
  }
  return out;
}

std::string describe(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out(static_cast<std::size_t>(n) * 3, '\0');
  out.resize(static_cast<std::size_t>(
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(),
                            static_cast<int>(out.size()), nullptr, nullptr)));
  ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  return out;
}

TEST(WindowsEnvTest, ListsSortedWithKindsAndOpensRelativeToHandles) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"b.js", "a/", "a/inner.txt", "C/", "\xC3\xA9t\xC3\xA9.md"});
  InDir in(dir.path());
  Env& env = *Env::Default();
  NameList names;
  FileId rootId;
  ASSERT_TRUE(listDir(env, ".", &names, &rootId));
  EXPECT_EQ((std::vector<std::string>{"C/", "a/", "b.js", "\xC3\xA9t\xC3\xA9.md"}), namesOf(names));

  const Dir root = env.openDir(kWorkingDir, ".", false);
  ASSERT_TRUE(root.valid());
  const Dir a = env.openDir(root, "a", false);
  ASSERT_TRUE(a.valid());
  EXPECT_FALSE(env.openDir(root, "b.js", false).valid());
  EXPECT_FALSE(env.openDir(root, "missing", false).valid());

  names.clear();
  ASSERT_TRUE(env.readNames(a, &names));
  EXPECT_EQ((std::vector<std::string>{"inner.txt"}), namesOf(names));
  // A second listing of the same handle starts from the first entry again.
  names.clear();
  ASSERT_TRUE(env.readNames(a, &names));
  EXPECT_EQ(1u, names.entries.size());

  FileStatus status;
  ASSERT_TRUE(env.statAt(a, "inner.txt", false, &status));
  EXPECT_EQ(EntryKind::kOther, status.kind);
  EXPECT_FALSE(env.statAt(a, "missing", true, &status));

  // ".." is the directory that holds it: the same identity as the root.
  const Dir up = env.openDir(a, "..", false);
  ASSERT_TRUE(up.valid());
  FileId upId, aId;
  ASSERT_TRUE(env.identify(up, &upId));
  ASSERT_TRUE(env.identify(a, &aId));
  EXPECT_EQ(rootId, upId);
  EXPECT_NE(rootId, aId);
  for (Dir handle : {up, a, root}) env.closeDir(handle);
}

TEST(WindowsEnvTest, NamesThatAreNoValidUtf16) {
  ScopedTempDir dir;
  InDir in(dir.path());
  const std::wstring full = std::filesystem::current_path().wstring();
  // "x", an unpaired high surrogate, "y": a name the host may hold.
  const std::wstring bad = std::wstring(L"x") + wchar_t(0xD800) + L"y";
  if (!::CreateDirectoryW((L"\\\\?\\" + full + L"\\" + bad).c_str(), nullptr)) {
    GTEST_SKIP() << "this host refuses names that are no valid UTF-16";
  }
  ::CloseHandle(::CreateFileW((L"\\\\?\\" + full + L"\\" + bad + L"\\f.js").c_str(), GENERIC_WRITE,
                              0, nullptr, CREATE_NEW, 0, nullptr));
  Env& env = *Env::Default();
  NameList names;
  FileId id;
  ASSERT_TRUE(listDir(env, ".", &names, &id));
  // Listed with U+FFFD in place of the surrogate...
  ASSERT_EQ((std::vector<std::string>{"x\xEF\xBF\xBDy/"}), namesOf(names));
  // ...and still opened and read by that name.
  const Dir root = env.openDir(kWorkingDir, ".", false);
  const Dir sub = env.openDir(root, "x\xEF\xBF\xBDy", false);
  ASSERT_TRUE(sub.valid());
  names.clear();
  ASSERT_TRUE(env.readNames(sub, &names));
  EXPECT_EQ((std::vector<std::string>{"f.js"}), namesOf(names));
  FileStatus status;
  EXPECT_TRUE(env.statAt(root, "x\xEF\xBF\xBDy", false, &status));
  EXPECT_EQ(EntryKind::kDirectory, status.kind);
  env.closeDir(sub);
  env.closeDir(root);
}

// Names that the Win32 path rules would change (a final dot or blank
// dropped, a device's name) are found by paths from the working directory
// as they are spelled, "." and ".." components taken as the host takes them.
TEST(WindowsEnvTest, WholePathsKeepEveryName) {
  ScopedTempDir dir;
  InDir in(dir.path());
  const std::wstring full = std::filesystem::current_path().wstring();
  const std::wstring here = full.substr(full.find_last_of(L'\\') + 1);
  const char* const names[] = {"Dot_Dir.", "Space_Dir ", "CON", "aux.d", "NUL", "Dots.. "};
  // Made and removed by "\\?\" paths: the Win32 path rules, which the
  // temporary folder's removal follows, can't reach them.
  struct Made {
    std::vector<std::wstring> dirs;
    ~Made() {
      for (const std::wstring& dir : dirs) {
        ::DeleteFileW((dir + L"\\f.js").c_str());
        ::RemoveDirectoryW(dir.c_str());
      }
    }
  } made;
  for (const char* name : names) {
    const std::wstring path =
        L"\\\\?\\" + full + L"\\" + std::wstring(name, name + std::strlen(name));
    if (!::CreateDirectoryW(path.c_str(), nullptr)) {
      GTEST_SKIP() << "this host refuses the name \"" << name << '"';
    }
    made.dirs.push_back(path);
    ::CloseHandle(::CreateFileW((path + L"\\f.js").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                0, nullptr));
  }
  Env& env = *Env::Default();
  for (const char* name : names) {
    SCOPED_TRACE(name);
    for (const std::string& path : {std::string(name), ".\\" + std::string(name),
                                    std::string(name) + "\\", "x\\..\\.\\" + std::string(name),
                                    "..\\" + std::string(here.begin(), here.end()) + "\\" + name}) {
      Result<FileStatus> status = env.statPath(path, false);
      ASSERT_TRUE(status.ok()) << path << ": " << status.status().message();
      EXPECT_TRUE(status.value().isDir()) << path;
    }
    Result<FileStatus> file = env.statPath(".\\" + std::string(name) + "\\f.js", true);
    ASSERT_TRUE(file.ok()) << file.status().message();
    EXPECT_EQ(EntryKind::kOther, file.value().kind);

    NameList listed;
    FileId id;
    ASSERT_TRUE(listDir(env, std::string(name), &listed, &id));
    EXPECT_EQ((std::vector<std::string>{"f.js"}), namesOf(listed));
    FileStatus status;
    EXPECT_TRUE(env.statAt(kWorkingDir, name, true, &status));
    EXPECT_TRUE(status.isDir());
  }
  // The names without their final dots and blanks are no names here.
  for (const char* missing : {"Dot_Dir", "Space_Dir", "Dots"}) {
    Result<FileStatus> status = env.statPath(missing, true);
    ASSERT_FALSE(status.ok()) << missing;
    EXPECT_EQ("stat " + std::string(missing) + ": " + describe(ERROR_FILE_NOT_FOUND),
              status.status().message());
  }

  // From a drive's root, which ".." never leaves.
  const std::size_t drive = full.find(L'\\') + 1;
  const std::u8string below = std::filesystem::path(full.substr(drive)).u8string();
  InDir atRoot(std::filesystem::path(full.substr(0, drive)).string());
  Result<FileStatus> root = env.statPath(".", true);
  ASSERT_TRUE(root.ok()) << root.status().message();
  for (const std::string& path : {std::string(".."), std::string("..\\.\\..\\")}) {
    Result<FileStatus> up = env.statPath(path, true);
    ASSERT_TRUE(up.ok()) << path << ": " << up.status().message();
    EXPECT_EQ(root.value().id, up.value().id) << path;
  }
  Result<FileStatus> con = env.statPath(std::string(below.begin(), below.end()) + "\\CON", true);
  ASSERT_TRUE(con.ok()) << con.status().message();
  EXPECT_TRUE(con.value().isDir());
}

// The log's wall clock is the system zone's, whatever TZ says to the C
// runtime.
TEST(WindowsEnvTest, LocalTimeIsTheSystemZones) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved != nullptr ? saved : "";
  const std::time_t when = 1781234567;  // 2026-06-12, in summer time where a zone has one.
  ASSERT_EQ(0, _putenv_s("TZ", ""));
  _tzset();
  std::tm system{};
  ASSERT_EQ(0, localtime_s(&system, &when));
  Env& env = *Env::Default();
  for (const char* tz : {"JST-9", "Asia/Tokyo", "UTC0", "EST5EDT", "XYZ+5"}) {
    SCOPED_TRACE(tz);
    ASSERT_EQ(0, _putenv_s("TZ", tz));
    _tzset();
    const std::tm got = env.localTime(when);
    EXPECT_EQ(std::make_tuple(system.tm_year, system.tm_mon, system.tm_mday, system.tm_hour,
                              system.tm_min, system.tm_sec, system.tm_wday, system.tm_yday),
              std::make_tuple(got.tm_year, got.tm_mon, got.tm_mday, got.tm_hour, got.tm_min,
                              got.tm_sec, got.tm_wday, got.tm_yday));
  }
  _putenv_s("TZ", previous.c_str());
  _tzset();
}

TEST(WindowsEnvTest, ErrorsCarryTheHostsDescription) {
  ScopedTempDir dir;
  writeTree(dir.path(), {"sub/"});
  InDir in(dir.path());
  Env& env = *Env::Default();

  Result<std::string> read = env.readFile("missing.yml");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ("open missing.yml: " + describe(ERROR_FILE_NOT_FOUND), read.status().message());
  read = env.readFile("sub");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ("read sub: " + describe(ERROR_INVALID_FUNCTION), read.status().message());

  Result<FileStatus> status = env.statPath("sub\\missing", true);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ("stat sub\\missing: " + describe(ERROR_FILE_NOT_FOUND), status.status().message());
  status = env.statPath("sub", false);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status.value().isDir());

  writeFile(dir.join("c.yml"), "ls:\r\n  .js: lowercase\n");
  read = env.readFile("c.yml");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ("ls:\r\n  .js: lowercase\n", read.value());
}

// The file of this test program.
std::filesystem::path selfPath() {
  wchar_t self[MAX_PATH];
  return std::filesystem::path(self, self + ::GetModuleFileNameW(nullptr, self, MAX_PATH));
}

// The run of this test program that the runProgram tests start: what it
// does is what QUORVEL_TEST_HELPER, which runProgram sets, tells. Run on
// its own, it does nothing.
constexpr char kHelper[] = "WindowsEnvTest.HelperForRunProgram";

TEST(WindowsEnvTest, HelperForRunProgram) {
  const char* task = std::getenv("QUORVEL_TEST_HELPER");
  if (task == nullptr) GTEST_SKIP() << "started by the runProgram tests";
  if (std::strcmp(task, "answer") == 0) {
    std::fputs("the answer", stdout);
    std::fflush(stdout);
    std::_Exit(3);
  }
  if (std::strcmp(task, "where") == 0) {
    std::fputs(selfPath().string().c_str(), stdout);
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (std::strcmp(task, "start") == 0) {
    // Another run of this program, holding its standard output, that
    // outlives this one.
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=" +
                        std::wstring(kHelper, kHelper + std::strlen(kHelper));
    ::SetEnvironmentVariableW(L"QUORVEL_TEST_HELPER", L"sleep");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process)) {
      std::_Exit(2);
    }
    std::_Exit(0);
  }
  // Longer than a test may take: a run that waits for it fails by its timeout.
  ::Sleep(600000);
  std::_Exit(0);
}

// The name of this test program, found on the search path alone.
std::string helperName() { return selfPath().stem().string(); }

// Sets the search path to `value` for its lifetime.
class ScopedSearchPath {
 public:
  explicit ScopedSearchPath(const std::string& value) {
    const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    saved_.resize(size);
    saved_.resize(::GetEnvironmentVariableW(L"PATH", saved_.data(), size));
    ::SetEnvironmentVariableW(L"PATH", std::filesystem::path(value).wstring().c_str());
  }
  ~ScopedSearchPath() { ::SetEnvironmentVariableW(L"PATH", saved_.c_str()); }

 private:
  std::wstring saved_;
};

// The program `name` doing `task`, looked for on the search path `path`.
Result<ProgramOutput> runTask(const std::string& name, const std::string& path,
                              const std::string& task, std::chrono::milliseconds limit) {
  const ScopedSearchPath searched(path);
  return Env::Default()->runProgram({name, std::string("--gtest_filter=") + kHelper},
                                    {"QUORVEL_TEST_HELPER=" + task}, limit);
}

// This test program doing `task`, with its own folder as the search path,
// from a working directory elsewhere.
Result<ProgramOutput> runHelper(const std::string& task, std::chrono::milliseconds limit) {
  ScopedTempDir elsewhere;
  const InDir in(elsewhere.path());
  return runTask(helperName(), selfPath().parent_path().string(), task, limit);
}

// A program that gives no answer in time is ended with all that it
// started, which closes the output that the run reads: one that waits, and
// one that has ended while another that it started holds its output open.
TEST(WindowsEnvTest, RunProgramEndsWhatGivesNoAnswer) {
  using std::chrono::milliseconds;
  Result<ProgramOutput> run = runHelper("answer", milliseconds(120000));
  ASSERT_TRUE(run.ok()) << run.status().message();
  EXPECT_EQ(3, run.value().status);
  EXPECT_NE(std::string::npos, run.value().out.find("the answer")) << run.value().out;

  for (const char* task : {"sleep", "start"}) {
    SCOPED_TRACE(task);
    run = runHelper(task, milliseconds(5000));
    ASSERT_FALSE(run.ok());
    EXPECT_EQ("run " + helperName() + ": no answer within 5 s", run.status().message());
  }
}

// No program is taken from the tree being linted, the working directory:
// not from the working directory itself, where the host's own search
// would look first, nor from a folder of the search path inside it, however
// the search path names that folder; batch files nowhere. The program found
// outside runs by that full path.
TEST(WindowsEnvTest, RunProgramTakesNoProgramFromTheTree) {
  ScopedTempDir tree;
  ScopedTempDir outside;
  const std::filesystem::path root = std::filesystem::path(tree.path()).make_preferred();
  const std::filesystem::path bin = root / "node_modules" / ".bin";
  std::filesystem::create_directories(bin);
  for (const std::filesystem::path& dir : {root, bin}) {
    std::filesystem::copy_file(selfPath(), dir / "git.exe");
    for (const char* batch : {"git.bat", "git.cmd"})
      writeFile((dir / batch).string(), "@echo batch\r\n");
  }
  const std::filesystem::path real =
      std::filesystem::path(outside.path()).make_preferred() / "git.exe";
  std::filesystem::copy_file(selfPath(), real);
  const InDir in(tree.path());

  std::string upper = bin.string();
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  const std::vector<std::string> inside = {bin.string(),
                                           root.string(),
                                           (root / "src" / ".." / "node_modules" / ".bin").string(),
                                           upper,
                                           "\"" + bin.string() + "\"",
                                           bin.string() + "\\"};
  std::string all;
  for (const std::string& folder : inside) {
    SCOPED_TRACE(folder);
    all += folder + ";";
    Result<ProgramOutput> run = runTask("git", folder, "where", std::chrono::milliseconds(120000));
    ASSERT_FALSE(run.ok()) << run.value().out;
    EXPECT_EQ("run git: " + describe(ERROR_FILE_NOT_FOUND), run.status().message());
  }

  Result<ProgramOutput> run =
      runTask("git", all + real.parent_path().string(), "where", std::chrono::milliseconds(120000));
  ASSERT_TRUE(run.ok()) << run.status().message();
  // The last line: the test program writes its own before.
  std::string ran = run.value().out.substr(run.value().out.rfind('\n') + 1);
  std::string want = real.string();
  for (std::string* text : {&ran, &want}) {
    std::transform(text->begin(), text->end(), text->begin(), [](char c) {
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
  }
  EXPECT_EQ(want, ran);
}

// A process pinned to one or two processors counts that many, or fewer
// where its job caps its rate (as the count of all of them shows).
TEST(WindowsEnvTest, CoreCountFollowsTheAffinityMask) {
  DWORD_PTR mask = 0, system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &mask, &system));
  const unsigned all = Env::Default()->coreCount();
  ASSERT_GT(all, 0u);
  for (const unsigned count : {1u, 2u}) {
    SCOPED_TRACE(count);
    DWORD_PTR pinned = 0, left = mask;
    for (unsigned taken = 0; taken < count && left != 0; ++taken) {
      pinned |= left & (~left + 1);  // The lowest processor left.
      left &= left - 1;
    }
    if (static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(pinned))) < count) continue;
    ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), pinned));
    const unsigned got = Env::Default()->coreCount();
    ::SetProcessAffinityMask(::GetCurrentProcess(), mask);
    EXPECT_EQ(std::min(count, all), got);
  }
}

}  // namespace
}  // namespace quorvel
