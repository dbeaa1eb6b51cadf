// The programs that the Windows host runs (Env::runProgram): found in the
// absolute folders of the search path outside the tree being linted, run
// by their full path in a job of their own with a pipe for their output,
// and ended with everything they started when their time is up.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "env_windows_internal.h"

namespace quorvel::windows_host {
namespace {

// What the timer of a run ends when the run's time is up.
struct TimeUp {
  HANDLE job;
  std::atomic<bool> ended{false};
  static void CALLBACK end(void* context, BOOLEAN) {
    auto* timeUp = static_cast<TimeUp*>(context);
    timeUp->ended.store(true);
    ::TerminateJobObject(timeUp->job, 1);
  }
};

// Whether `path` is `dir` or inside it, both final paths, compared without
// case as the host names them.
bool isInside(std::wstring_view path, std::wstring_view dir) {
  while (dir.size() > 1 && dir.back() == L'\\') dir.remove_suffix(1);
  if (path.size() < dir.size() ||
      ::CompareStringOrdinal(path.data(), static_cast<int>(dir.size()), dir.data(),
                             static_cast<int>(dir.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  return path.size() == dir.size() || path[dir.size()] == L'\\';
}

// The final path of the existing entry `path`, a final link followed; empty
// when it is a directory or can't be opened.
std::wstring finalPathOfFile(const std::wstring& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info;
  std::wstring final;
  if (::GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    final = finalPath(handle);
  }
  ::CloseHandle(handle);
  return final;
}

// The file NAME.exe in the first folder of the search path (PATH) that
// holds one, as a full path, or an empty text. Only absolute folders are
// looked in, and a program that is inside the working directory's tree,
// after every link on its way, is passed over: the tree being linted may
// hold a program of that name, and npm scripts and npx put the project's
// node_modules\.bin first on the search path. (CreateProcessW's own search
// would try the folder of the running program and the working directory
// first, and takes .bat and .cmd files too.)
std::wstring findOnPath(const std::wstring& name) {
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return {};
  std::wstring path(size, L'\0');
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), size));
  std::wstring here;
  HANDLE working = ::CreateFileW(L".", FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (working != INVALID_HANDLE_VALUE) {
    here = finalPath(working);
    ::CloseHandle(working);
  }
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring folder = path.substr(start, end - start);
    start = end + 1;
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    const bool absolute =
        (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
        (folder.size() >= 2 && folder[0] == L'\\' && folder[1] == L'\\');
    if (!absolute) continue;
    if (folder.back() != L'\\' && folder.back() != L'/') folder.push_back(L'\\');
    const std::wstring candidate = folder + name + L".exe";
    // The candidate's text is what CreateProcessW is given: the host
    // resolves it to the same file as this open.
    const std::wstring final = finalPathOfFile(candidate);
    if (final.empty() || (!here.empty() && isInside(final, here))) continue;
    return candidate;
  }
  return {};
}

// The environment block of this process, with each "NAME=value" of
// `changes` in place of NAME's own entry (names compared without case,
// as the host does), sorted by name as CreateProcessW asks.
std::wstring environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::wstring> entries;
  for (const std::string& change : changes) entries.push_back(toWide(change));
  const std::size_t changed = entries.size();
  const auto nameOf = [](std::wstring_view entry) {
    // A name may begin with "=", as those of the drives' current folders do.
    return entry.substr(0, entry.find(L'=', 1));
  };
  const auto compare = [&](std::wstring_view a, std::wstring_view b) {
    const std::wstring_view x = nameOf(a), y = nameOf(b);
    return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                  static_cast<int>(y.size()), TRUE);
  };
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* at = block; at != nullptr && *at != L'\0'; at += std::wcslen(at) + 1) {
    const std::wstring_view entry = at;
    if (std::none_of(entries.begin(), entries.begin() + changed, [&](const std::wstring& change) {
          return compare(change, entry) == CSTR_EQUAL;
        })) {
      entries.emplace_back(entry);
    }
  }
  if (block != nullptr) ::FreeEnvironmentStringsW(block);
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const std::wstring& a, const std::wstring& b) {
                     return compare(a, b) == CSTR_LESS_THAN;
                   });
  std::wstring joined;
  for (const std::wstring& entry : entries) {
    joined += entry;
    joined.push_back(L'\0');
  }
  // The block ends in an empty entry, even when it holds none.
  if (entries.empty()) joined.push_back(L'\0');
  joined.push_back(L'\0');
  return joined;
}

// Appends `arg` to a command line so that the C runtime's parsing gives
// it back as one argument: in quotes, with the backslashes before a quote
// doubled.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

}  // namespace

// CreateProcessW with the full path that findOnPath found as the program
// to run, so that the host searches nowhere itself, with an inherited pipe
// for its standard output and NUL for its input and error. The program is
// made suspended and put in a job of its own before it runs, so that
// whatever it starts is in the job too: when the time is up, a timer of
// the thread pool ends the whole job, which closes every end of the pipe
// that the read waits on.
Result<ProgramOutput> runProgram(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& environment,
                                 std::chrono::milliseconds timeLimit) {
  if (argv.empty()) return Status::failure(hostError("run", "", ERROR_INVALID_PARAMETER));
  const std::string& name = argv[0];
  const std::wstring program = findOnPath(toWide(name));
  if (program.empty()) return Status::failure(hostError("run", name, ERROR_FILE_NOT_FOUND));
  std::wstring variables = environmentWith(environment);
  std::wstring commandLine;
  for (const std::string& arg : argv) {
    if (!commandLine.empty()) commandLine.push_back(L' ');
    appendQuoted(commandLine, toWide(arg));
  }
  // Closing the job's last handle ends what is left in it, on every way
  // out.
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return Status::failure(hostError("run", name, ::GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(job);
    return Status::failure(hostError("run", name, error));
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(job);
    return Status::failure(hostError("run", name, error));
  }
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, kShareAll, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = writeEnd;
  startup.hStdError = nul;
  PROCESS_INFORMATION process{};
  constexpr DWORD kFlags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                  kFlags, variables.data(), nullptr, &startup, &process);
  DWORD startError = ::GetLastError();
  if (started && (!::AssignProcessToJobObject(job, process.hProcess) ||
                  ::ResumeThread(process.hThread) == static_cast<DWORD>(-1))) {
    startError = ::GetLastError();
    ::TerminateProcess(process.hProcess, 1);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    started = FALSE;
  }
  ::CloseHandle(writeEnd);
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  if (!started) {
    ::CloseHandle(readEnd);
    ::CloseHandle(job);
    return Status::failure(hostError("run", name, startError));
  }
  TimeUp timeUp{job};
  HANDLE timer = nullptr;
  const DWORD delay = static_cast<DWORD>(
      std::clamp<std::chrono::milliseconds::rep>(timeLimit.count(), 0, INFINITE - 1));
  DWORD error = 0;
  if (!::CreateTimerQueueTimer(&timer, nullptr, &TimeUp::end, &timeUp, delay, 0,
                               WT_EXECUTEONLYONCE)) {
    error = ::GetLastError();
    ::TerminateJobObject(job, 1);
  }
  ProgramOutput output;
  for (;;) {
    DWORD n = 0;
    if (!readMore(readEnd, &output.out, output.out.max_size(), &n)) {
      const DWORD readError = ::GetLastError();
      if (readError != ERROR_BROKEN_PIPE && error == 0) error = readError;
      break;
    }
    if (n == 0) break;
  }
  ::CloseHandle(readEnd);
  // The timer ends a program that lives on with its output closed.
  ::WaitForSingleObject(process.hProcess, INFINITE);
  // Waits for the timer's callback where it runs.
  if (timer != nullptr) ::DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
  DWORD code = 0;
  if (::GetExitCodeProcess(process.hProcess, &code)) output.status = static_cast<int>(code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  ::CloseHandle(job);
  if (timeUp.ended.load()) return noAnswer(name, timeLimit);
  if (error != 0) return Status::failure(hostError("run", name, error));
  return output;
}

}  // namespace quorvel::windows_host
