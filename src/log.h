// The logger: every line the program writes goes to standard error as
// "YYYY/MM/DD hh:mm:ss message" in local time, with one write per line.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace quorvel {

// The line for `message` at time `when`, ending in a line feed (one is added
// unless `message` already ends with one).
std::string formatLogLine(std::time_t when, std::string_view message);

// Writes `message` as one line to standard error. A failed write is ignored.
void logLine(std::string_view message);

// Writes `message` as one line and ends the process with status 1.
// Called from main() only.
[[noreturn]] void logFatal(std::string_view message);

}  // namespace quorvel
