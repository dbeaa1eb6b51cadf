// What the files of the Windows host share, and nothing outside them sees:
// env_windows.cc (directories, files, standard error, time and the
// processors) and env_windows_process.cc (the programs that it runs).
// Names travel as UTF-8 and become UTF-16 only at the host's calls.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "status.h"

namespace quorvel::windows_host {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring toWide(std::string_view utf8);
// Appends the UTF-8 form of the `length` wide characters at `wide` to
// `out`; unpaired surrogates become U+FFFD.
void appendUtf8(const wchar_t* wide, std::size_t length, std::string* out);

// "OPERATION PATH: <the host's description of `error`>".
std::string hostError(std::string_view operation, std::string_view path, DWORD error);

// Reads once from `handle` straight into `bytes`, past what it holds, with
// no buffer on the stack, which may be small: into the room it has, or,
// where it has none, as much again as it holds (4 KiB at least), never past
// `max` bytes in all. False when the read fails (GetLastError tells why);
// `bytes` holds what it read, `*n` bytes more.
bool readMore(HANDLE handle, std::string* bytes, std::size_t max, DWORD* n);

// The final path of what `handle` is open on, links and junctions
// resolved, as the host gives it ("\\?\C:\..." or "\\?\UNC\..."); empty
// when it can't tell.
std::wstring finalPath(HANDLE handle);

// Env::runProgram (env.h) of this host.
Result<ProgramOutput> runProgram(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& environment,
                                 std::chrono::milliseconds timeLimit);

}  // namespace quorvel::windows_host
