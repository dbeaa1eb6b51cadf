// The Env of Windows hosts. Directories are handles; an entry is opened
// relative to its directory's handle (NtCreateFile with a root directory),
// so that neither depth nor path length is limited, and a directory is
// listed through its handle (GetFileInformationByHandleEx). Paths relative
// to the working directory become "\\?\" paths, which have no MAX_PATH limit,
// joined to it here rather than by the Win32 path rules, which would drop
// the final dots and blanks of names and take CON or aux.d for devices.
// The programs that it runs are env_windows_process.cc's.
//
// Names travel as UTF-8. A name that is no valid UTF-16 (an unpaired
// surrogate) is listed with U+FFFD in its place, so that it is judged and
// reported as such; opening that listed name again finds the entry by
// listing its directory.
//
// Symbolic links and junctions are links: a listing and a status that does
// not follow links report them as kLink, and an open that does not follow
// links refuses them.
#include <winternl.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cpu_quota.h"
#include "env.h"
#include "env_windows_internal.h"
#include "name_list.h"

namespace quorvel {
namespace windows_host {

std::wstring toWide(std::string_view utf8) {
  std::wstring wide;
  if (utf8.empty()) return wide;
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  wide.resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

void appendUtf8(const wchar_t* wide, std::size_t length, std::string* out) {
  if (length == 0) return;
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
  const std::size_t at = out->size();
  out->resize(at + static_cast<std::size_t>(n));
  ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), out->data() + at, n, nullptr,
                        nullptr);
}

namespace {

// The host's own description of `error`, without the line end that
// FormatMessage adds.
std::string describe(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string description;
  if (n != 0 && text != nullptr) appendUtf8(text, n, &description);
  if (text != nullptr) ::LocalFree(text);
  while (!description.empty() &&
         (description.back() == '\n' || description.back() == '\r' || description.back() == ' ')) {
    description.pop_back();
  }
  if (description.empty()) description = "error " + std::to_string(error);
  return description;
}

}  // namespace

std::string hostError(std::string_view operation, std::string_view path, DWORD error) {
  std::string text(operation);
  text.push_back(' ');
  text.append(path);
  text.append(": ");
  text.append(describe(error));
  return text;
}

bool readMore(HANDLE handle, std::string* bytes, std::size_t max, DWORD* n) {
  const std::size_t have = bytes->size();
  std::size_t room = bytes->capacity() - have;
  if (room == 0) room = std::max<std::size_t>(have, 4096);
  room = std::min<std::size_t>({room, max - have, std::size_t{1} << 30});
  bytes->resize(have + room);
  *n = 0;
  const BOOL read = ::ReadFile(handle, bytes->data() + have, static_cast<DWORD>(room), n, nullptr);
  const DWORD error = ::GetLastError();
  bytes->resize(have + (read ? *n : 0));
  ::SetLastError(error);
  return read;
}

constexpr std::size_t kMaxWidePath = 32767;

std::wstring finalPath(HANDLE handle) {
  std::wstring path(kMaxWidePath + 1, L'\0');
  const DWORD n = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n > kMaxWidePath) return {};
  path.resize(n);
  return path;
}

namespace {

HANDLE handleOf(Dir dir) { return reinterpret_cast<HANDLE>(dir.handle); }

// The Dir of what an open gave; on a failure, the last error tells whether
// the process ran out of handles or of the memory for one.
Dir dirOf(HANDLE handle) {
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
    return Dir{reinterpret_cast<std::intptr_t>(handle)};
  }
  const DWORD error = ::GetLastError();
  return Dir{-1, error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY ||
                     error == ERROR_OUTOFMEMORY || error == ERROR_NO_SYSTEM_RESOURCES};
}

bool isLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// A listing's attributes and, for a reparse point, its tag.
EntryKind kindOf(DWORD attributes, DWORD tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isLinkTag(tag)) return EntryKind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kDirectory : EntryKind::kOther;
}

bool statusOfHandle(HANDLE handle, FileStatus* status) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  DWORD tag = 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tagInfo;
    if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tagInfo, sizeof tagInfo)) {
      tag = tagInfo.ReparseTag;
    }
  }
  status->kind = kindOf(info.dwFileAttributes, tag);
  status->id.device = info.dwVolumeSerialNumber;
  status->id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// Opens `name`, one component (or "" for `root` itself), relative to the
// directory `root`, with NtCreateFile's `options` (FILE_OPEN_REPARSE_POINT
// opens a final link itself). Sets the Win32 error on failure.
HANDLE openRelative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG options) {
  if (name.size() * sizeof(wchar_t) > 0xFFFF) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  UNICODE_STRING unicodeName;
  unicodeName.Buffer = const_cast<wchar_t*>(name.c_str());
  unicodeName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicodeName.MaximumLength = unicodeName.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &unicodeName, 0, root, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE handle = INVALID_HANDLE_VALUE;
  const NTSTATUS status = ::NtCreateFile(
      &handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, kShareAll, FILE_OPEN,
      options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
  if (status < 0) {
    ::SetLastError(::RtlNtStatusToDosError(status));
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

constexpr std::size_t kListBufferSize = 64 * 1024;

// Calls `visit` with every entry of the directory `handle`, from its first
// on whatever an earlier listing of the same handle read, until `visit`
// returns false. False when the directory could not be read to its end.
template <typename Visit>
bool forEachEntry(HANDLE handle, Visit visit) {
  thread_local std::unique_ptr<std::uint64_t[]> storage(
      new std::uint64_t[kListBufferSize / sizeof(std::uint64_t)]);
  char* buffer = reinterpret_cast<char*>(storage.get());
  for (FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;;
       kind = FileFullDirectoryInfo) {
    if (!::GetFileInformationByHandleEx(handle, kind, buffer, kListBufferSize)) {
      return ::GetLastError() == ERROR_NO_MORE_FILES;
    }
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer + at);
      if (!visit(*entry)) return true;
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

bool listHandle(HANDLE handle, NameList* names) {
  std::string name;
  return forEachEntry(handle, [&](const FILE_FULL_DIR_INFO& entry) {
    name.clear();
    appendUtf8(entry.FileName, entry.FileNameLength / sizeof(wchar_t), &name);
    // For a reparse point, EaSize holds its tag.
    names->add(name, kindOf(entry.FileAttributes, entry.EaSize));
    return true;
  });
}

// When `name` holds U+FFFD, the first entry of the directory `root` whose
// name reads as `name` once its unpaired surrogates are replaced: the name
// by which the host knows an entry that a listing gave as `name`.
bool realName(HANDLE root, std::string_view name, std::wstring* real) {
  if (name.find("\xEF\xBF\xBD") == std::string_view::npos) return false;
  HANDLE dir = openRelative(root, L"", FILE_LIST_DIRECTORY, FILE_DIRECTORY_FILE);
  if (dir == INVALID_HANDLE_VALUE) return false;
  std::string converted;
  bool found = false;
  forEachEntry(dir, [&](const FILE_FULL_DIR_INFO& entry) {
    const std::size_t length = entry.FileNameLength / sizeof(wchar_t);
    converted.clear();
    appendUtf8(entry.FileName, length, &converted);
    if (converted != name) return true;
    real->assign(entry.FileName, length);
    found = true;
    return false;
  });
  ::CloseHandle(dir);
  return found;
}

// Opens the entry `name` of `root` by its real name (see realName).
HANDLE openEntry(HANDLE root, const char* name, ACCESS_MASK access, ULONG options) {
  HANDLE handle = openRelative(root, toWide(name), access, options);
  if (handle != INVALID_HANDLE_VALUE) return handle;
  const DWORD error = ::GetLastError();
  std::wstring real;
  if (realName(root, name, &real)) return openRelative(root, real, access, options);
  ::SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// A final link opened without following it is refused, as the walk asks.
HANDLE refuseLink(HANDLE handle) {
  FileStatus status;
  if (handle != INVALID_HANDLE_VALUE && statusOfHandle(handle, &status) &&
      status.kind == EntryKind::kLink) {
    ::CloseHandle(handle);
    ::SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// No configuration comes near this; more is refused rather than read.
constexpr std::uint64_t kMaxFileSize = std::uint64_t{64} << 20;

class WindowsEnv : public Env {
 public:
  WindowsEnv() {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    workingDirLength_ = n;
  }

  Dir openDir(Dir at, const char* name, bool followLink) override {
    if (at == kWorkingDir && endsInDot(name)) followLink = true;
    HANDLE handle;
    if (at == kWorkingDir) {
      handle =
          openWhole(name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, followLink);
      if (handle != INVALID_HANDLE_VALUE && !isDirectory(handle)) {
        ::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
      }
    } else if (std::strcmp(name, "..") == 0) {
      handle = openParent(handleOf(at), followLink);
    } else {
      handle = openEntry(handleOf(at), name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                         FILE_DIRECTORY_FILE | (followLink ? 0 : FILE_OPEN_REPARSE_POINT));
    }
    return dirOf(followLink ? handle : refuseLink(handle));
  }

  void closeDir(Dir dir) override {
    if (dir.valid() && dir != kWorkingDir) ::CloseHandle(handleOf(dir));
  }

  bool readNames(Dir dir, NameList* names) override {
    if (dir == kWorkingDir) {
      const Dir here = openDir(kWorkingDir, ".", true);
      if (!here.valid()) return false;
      const bool ok = listHandle(handleOf(here), names);
      closeDir(here);
      return ok;
    }
    return listHandle(handleOf(dir), names);
  }

  bool statAt(Dir dir, const char* name, bool followLink, FileStatus* status) override {
    HANDLE handle;
    if (dir == kWorkingDir) {
      handle = openWhole(name, FILE_READ_ATTRIBUTES, followLink);
    } else {
      handle = openEntry(handleOf(dir), name, FILE_READ_ATTRIBUTES,
                         followLink ? 0 : FILE_OPEN_REPARSE_POINT);
    }
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = statusOfHandle(handle, status);
    ::CloseHandle(handle);
    return ok;
  }

  bool identify(Dir dir, FileId* id) override {
    FileStatus status;
    if (dir == kWorkingDir ? !statAt(dir, ".", true, &status)
                           : !statusOfHandle(handleOf(dir), &status)) {
      return false;
    }
    *id = status.id;
    return true;
  }

  Result<FileStatus> statPath(const std::string& path, bool followLinks) override {
    HANDLE handle = openWhole(path, FILE_READ_ATTRIBUTES, followLinks);
    if (handle == INVALID_HANDLE_VALUE)
      return Status::failure(hostError("stat", path, ::GetLastError()));
    FileStatus status;
    const bool ok = statusOfHandle(handle, &status);
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!ok) return Status::failure(hostError("stat", path, error));
    return status;
  }

  Result<std::string> workingDirectory() override {
    std::wstring wide(::GetCurrentDirectoryW(0, nullptr), L'\0');
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), wide.data());
    if (length == 0 || length >= wide.size()) {
      return Status::failure("getcwd: " + describe(::GetLastError()));
    }
    std::string path;
    appendUtf8(wide.data(), length, &path);
    return path;
  }

  std::size_t maxWholePath() const override {
    // The whole path, with the working directory and "\\?\" in front,
    // must stay within the host's limit of wide characters; a UTF-8 byte
    // is never fewer of them than the UTF-16 units it becomes.
    const std::size_t taken = workingDirLength_ + 8;
    return taken < kMaxWidePath ? kMaxWidePath - taken : 0;
  }

  // Reads a regular file (links followed) of at most kMaxFileSize bytes:
  // "open PATH: <description>" when it can't be opened, "read PATH:
  // <description>" when it is a directory or a device, larger, or fails.
  Result<std::string> readFile(const std::string& path) override {
    HANDLE handle = openWhole(path, GENERIC_READ, true);
    if (handle == INVALID_HANDLE_VALUE)
      return Status::failure(hostError("open", path, ::GetLastError()));
    DWORD error = 0;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
      error = ERROR_INVALID_FUNCTION;
    } else if (!::GetFileInformationByHandle(handle, &info)) {
      error = ::GetLastError();
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // What reading a directory's handle gives on this host.
      error = ERROR_INVALID_FUNCTION;
    } else if ((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow) >
               kMaxFileSize) {
      error = ERROR_FILE_TOO_LARGE;
    }
    // Room for the whole file and a byte more, so that the second read
    // finds its end, and twice the room for a file that has grown.
    std::string bytes;
    if (error == 0) {
      const std::uint64_t size =
          static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
      bytes.reserve(static_cast<std::size_t>(size) + 1);
    }
    while (error == 0) {
      DWORD n = 0;
      const bool read = readMore(handle, &bytes, kMaxFileSize + 1, &n);
      if (!read) error = ::GetLastError();
      if (!read || n == 0) break;
      if (bytes.size() > kMaxFileSize) error = ERROR_FILE_TOO_LARGE;
    }
    ::CloseHandle(handle);
    if (error != 0) return Status::failure(hostError("read", path, error));
    return bytes;
  }

  // CREATE_NEW: fails when anything of that name exists.
  Status createNewFile(const std::string& path, std::string_view bytes) override {
    const std::wstring whole = wholePath(path);
    HANDLE handle = ::CreateFileW(whole.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return fileExists(path);
      return Status::failure(hostError("create", path, error));
    }
    DWORD error = 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      if (!::WriteFile(handle, bytes.data() + done, chunk, &n, nullptr)) {
        error = ::GetLastError();
        break;
      }
      done += n;
    }
    if (!::CloseHandle(handle) && error == 0) error = ::GetLastError();
    if (error == 0) return Status();
    ::DeleteFileW(whole.c_str());
    return Status::failure(hostError("write", path, error));
  }

  Result<ProgramOutput> runProgram(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& environment,
                                   std::chrono::milliseconds timeLimit) override {
    return windows_host::runProgram(argv, environment, timeLimit);
  }

  // Bytes go out unchanged (a line feed alone ends a line), except to a
  // console, which is given the text as UTF-16 so that every name shows as
  // it is whatever the console's code page.
  void writeError(std::string_view line) override {
    HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
    DWORD mode;
    if (::GetConsoleMode(handle, &mode)) {
      const std::wstring wide = toWide(line);
      DWORD written;
      ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
      return;
    }
    std::size_t done = 0;
    while (done < line.size()) {
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(line.size() - done, 1u << 30));
      if (!::WriteFile(handle, line.data() + done, chunk, &n, nullptr) || n == 0) break;
      done += n;
    }
  }

  // The wall clock of `when` in the time zone of the system's settings.
  // (The C runtime's localtime_s takes the zone from TZ where that is set,
  // and reads only forms such as "JST-9" of it: a zone's name gives UTC.)
  std::tm localTime(std::time_t when) override {
    // FILETIME counts 100 ns from 1601.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(when) + 11644473600ULL) * 10000000ULL;
    const FILETIME utcTicks{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc, wall;
    std::tm local{};
    if (when < 0 || !::FileTimeToSystemTime(&utcTicks, &utc) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &wall)) {
      localtime_s(&local, &when);
      return local;
    }
    static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = wall.wYear % 4 == 0 && (wall.wYear % 100 != 0 || wall.wYear % 400 == 0);
    local.tm_year = wall.wYear - 1900;
    local.tm_mon = wall.wMonth - 1;
    local.tm_mday = wall.wDay;
    local.tm_hour = wall.wHour;
    local.tm_min = wall.wMinute;
    local.tm_sec = wall.wSecond;
    local.tm_wday = wall.wDayOfWeek;
    local.tm_yday =
        kDaysBefore[wall.wMonth - 1] + wall.wDay - 1 + (leap && wall.wMonth > 2 ? 1 : 0);
    local.tm_isdst = -1;  // Not told.
    return local;
  }

  std::time_t now() override { return std::time(nullptr); }

  // The processors of the process's affinity mask, fewer where the job
  // that it runs in caps its rate of processor time.
  unsigned coreCount() override {
    DWORD_PTR mask = 0, system = 0;
    unsigned cores = 0;
    // Both masks are 0 for a process whose threads span processor groups.
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &mask, &system)) {
      cores = static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(mask)));
    }
    if (cores == 0) cores = std::thread::hardware_concurrency();
    // The rate is in hundredths of a percent of all the host's processors;
    // with a minimum and a maximum, the maximum is the rate's high word.
    constexpr DWORD kMinMaxRate = 0x10;  // JOB_OBJECT_CPU_RATE_CONTROL_MIN_MAX_RATE
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
    DWORD cap = 0;
    if (::QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate,
                                    nullptr) &&
        (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) != 0) {
      if ((rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) != 0) {
        cap = rate.CpuRate;
      } else if ((rate.ControlFlags & kMinMaxRate) != 0) {
        cap = rate.CpuRate >> 16;
      }
    }
    const unsigned quota =
        coresForQuota(std::uint64_t{cap} * ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS), 10000);
    return leastLimit(cores, quota);
  }

 private:
  // What `get` gives, a function that writes a path of at most `size` wide
  // characters with the terminating NUL into `buffer` and returns its
  // length, or the size needed when that is more, as GetCurrentDirectoryW
  // and GetFullPathNameW do. Empty when it fails.
  template <typename Get>
  static std::wstring grownPath(Get get) {
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = get(static_cast<DWORD>(path.size()), path.data());
    if (n >= path.size()) {
      path.resize(n);
      n = get(static_cast<DWORD>(path.size()), path.data());
    }
    if (n == 0 || n >= path.size()) return std::wstring();
    path.resize(n);
    return path;
  }

  // The full path `full` (from a drive or a share) as a "\\?\" path.
  static std::wstring longForm(const std::wstring& full) {
    if (full.rfind(L"\\\\?\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
  }

  // The working directory as a "\\?\" path without a final backslash;
  // `*root` is the length of its part that ".." never leaves (the drive, or
  // the server and share).
  static std::wstring workingDir(std::size_t* root) {
    const std::wstring cwd =
        grownPath([](DWORD size, wchar_t* buffer) { return ::GetCurrentDirectoryW(size, buffer); });
    if (cwd.empty()) return cwd;
    std::wstring full = longForm(cwd);
    // Where the drive or the server's name starts.
    const std::size_t from = full.compare(4, 4, L"UNC\\") == 0 ? 8 : 4;
    while (full.size() > from && full.back() == L'\\') full.pop_back();
    // A drive's part is its first component, a share's its first two.
    *root = full.find(L'\\', from);
    if (from == 8 && *root != std::wstring::npos) *root = full.find(L'\\', *root + 1);
    if (*root == std::wstring::npos) *root = full.size();
    return full;
  }

  // `path`, relative to the working directory or absolute, as a "\\?\"
  // path, which the host takes at any length and as it is. A relative path
  // is joined to the working directory here, its "." and ".." resolved by
  // the text as the host would: the host's own joining (GetFullPathNameW)
  // would also drop the final dots and blanks of its names and take names
  // such as CON or aux.d for devices.
  static std::wstring wholePath(std::string_view path) {
    const std::wstring wide = toWide(path);
    if (wide.empty() || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    if (wide[0] == L'\\' || wide[0] == L'/' || (wide.size() > 1 && wide[1] == L':')) {
      // From a drive, a share or the current drive's root: as the host
      // joins it.
      const std::wstring full = grownPath([&wide](DWORD size, wchar_t* buffer) {
        return ::GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
      });
      return full.empty() ? wide : longForm(full);
    }
    std::size_t root = 0;
    std::wstring full = workingDir(&root);
    if (full.empty()) return wide;
    for (std::size_t start = 0; start <= wide.size();) {
      std::size_t end = wide.find_first_of(L"\\/", start);
      if (end == std::wstring::npos) end = wide.size();
      const std::wstring_view name(wide.data() + start, end - start);
      if (name == L"..") {
        if (full.size() > root) full.resize(full.rfind(L'\\'));
      } else if (!name.empty() && name != L".") {
        full.push_back(L'\\');
        full.append(name);
      }
      start = end + 1;
    }
    // A drive's root is its folder only with the backslash, and a path
    // that ends in one keeps it.
    if (full.size() == root || wide.back() == L'\\' || wide.back() == L'/') full.push_back(L'\\');
    return full;
  }

  // Whether the last component of `path` is "." or "..". Such a path
  // names a directory, never a link, as on every host; but opening it
  // without following links would open the link that the working
  // directory (or its parent) may have been entered through.
  static bool endsInDot(std::string_view path) {
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
    const std::size_t slash = path.find_last_of("\\/");
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return last == "." || last == ".." || last.empty();
  }

  // Opens `path`, relative to the working directory or absolute, with
  // `access`; a final link is opened itself unless `followLink`.
  static HANDLE openWhole(std::string_view path, DWORD access, bool followLink) {
    return openWide(wholePath(path), access, followLink || endsInDot(path));
  }

  static HANDLE openWide(const std::wstring& path, DWORD access, bool followLink) {
    return ::CreateFileW(
        path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  }

  static bool isDirectory(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  // The directory that holds the directory `handle`, found by its final
  // path, as ".." names it on other hosts.
  static HANDLE openParent(HANDLE handle, bool followLink) {
    std::wstring path = finalPath(handle);
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    const std::size_t slash = path.rfind(L'\\');
    // A volume's root ("\\?\C:") has no parent.
    if (slash == std::wstring::npos || slash < 4 || path.back() == L':')
      return INVALID_HANDLE_VALUE;
    path.resize(path[slash - 1] == L':' ? slash + 1 : slash);
    return openWide(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, followLink);
  }

  std::size_t workingDirLength_ = 0;
};

}  // namespace
}  // namespace windows_host

// Made in static storage, never on the heap: the logger reaches the host
// through here when memory has run out, possibly before anything else has
// asked for it. Never destroyed, so threads still running at exit may use it.
Env* Env::Default() {
  using windows_host::WindowsEnv;
  alignas(WindowsEnv) static unsigned char storage[sizeof(WindowsEnv)];
  static WindowsEnv* env = new (storage) WindowsEnv;
  return env;
}

}  // namespace quorvel
