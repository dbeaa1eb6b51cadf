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

// Appends `text` to `out` as a log line shows it: every C0 control
// character, DEL, C1 control (U+0080 to U+009F, as UTF-8) and
// bidirectional formatting control (U+202A to U+202E, U+2066 to U+2069)
// becomes a visible escape, "\n", "\r" and "\t" for those three, "\x1b"
// for other ASCII bytes, "\u009b" or "\u202e" for the others. A byte from
// 0x80 to 0x9F that is not part of well-formed UTF-8 becomes "\x9b".
// Every other byte, other invalid UTF-8 included, is kept. Names and other
// outside text go through this before they reach a line, so that they can
// neither split a line, nor send a terminal its control sequences, nor
// turn the rest of a line around.
void appendEscaped(std::string& out, std::string_view text);
std::string escapeControls(std::string_view text);

// Writes `message` as one line to standard error. A failed write is ignored.
void logLine(std::string_view message);

// Writes `message` as one line and ends the process with status 1.
// Called from main() only.
[[noreturn]] void logFatal(std::string_view message);
// The same without taking memory from the heap, for main's handler of
// memory running out, on whatever thread: the line is made on the stack (a
// message of more than 200 bytes is cut there), and no lock is taken.
[[noreturn]] void logFatalWithoutMemory(std::string_view message);

}  // namespace quorvel
