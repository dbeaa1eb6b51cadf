// The logger: every line the program writes goes to standard error as
// "YYYY/MM/DD hh:mm:ss message" in local time: a line in one write, the
// lines of a report in as few writes as a pipe takes whole.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace quorvel {

class Env;

// The line for `message` at time `when`, ending in a line feed (one is added
// unless `message` already ends with one).
std::string formatLogLine(std::time_t when, std::string_view message);

// Appends `text` to `out` as a log line shows it: every C0 control
// character, DEL, C1 control (U+0080 to U+009F, as UTF-8), bidirectional
// mark or formatting control (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069) and line or paragraph separator (U+2028, U+2029)
// becomes a visible escape, "\n", "\r" and "\t" for those three, "\x1b"
// for other ASCII bytes, "\u009b" or "\u202e" for the others. A byte from
// 0x80 to 0x9F that is not part of well-formed UTF-8 becomes "\x9b".
// Every other byte, other invalid UTF-8 included, is kept. Names and other
// outside text go through this before they reach a line, so that they can
// neither split a line, nor send a terminal its control sequences, nor
// turn the rest of a line around.
void appendEscaped(std::string& out, std::string_view text);
std::string escapeControls(std::string_view text);
// Whether appendEscaped shows the code point `code` (of well-formed UTF-8)
// escaped.
bool isShownEscaped(char32_t code);

// Writes `message` as one line to standard error. A failed write is ignored.
void logLine(std::string_view message);

// The prefix of the lines written within one second, made once for it: the
// local time changes only from one second to the next.
class LogStamp {
 public:
  // The local time is `env`'s, the host's by default.
  explicit LogStamp(Env* env = nullptr) : env_(env) {}
  // "YYYY/MM/DD hh:mm:ss " for `when`, valid until the next call.
  std::string_view at(std::time_t when);

 private:
  Env* env_;
  std::time_t when_ = 0;
  char text_[64];
  std::size_t length_ = 0;
};

// At most this many bytes go to standard error in one write of several
// lines: a pipe takes a write of up to PIPE_BUF bytes (4096 on Linux) whole,
// so a reader never sees one of these lines cut by another writer's.
inline constexpr std::size_t kMaxBatchWrite = 4096;

// Log lines written in batches, for a report of many lines: each line with
// its own time stamp, taken when it is added, and as many whole lines in
// one write as fit in kMaxBatchWrite bytes; a longer line goes in a write
// of its own. Lines reach standard error (through `env`, the host's by
// default) as batches fill and at flush(). Failed writes are ignored. For
// one thread.
class LogBatch {
 public:
  explicit LogBatch(Env* env = nullptr);
  LogBatch(const LogBatch&) = delete;
  LogBatch& operator=(const LogBatch&) = delete;
  ~LogBatch() { flush(); }

  // Adds `message` as one line.
  void add(std::string_view message);
  // Writes the lines not yet written.
  void flush();

 private:
  Env* env_;
  LogStamp stamp_;
  std::string batch_;
  std::string line_;  // Kept from one line to the next.
};

// Writes `message` as one line and ends the process with status 1.
// Called from main() only.
[[noreturn]] void logFatal(std::string_view message);
// The same without taking memory from the heap, for main's handler of
// memory running out, on whatever thread: the line is made on the stack (a
// message of more than 200 bytes is cut there), and no lock is taken.
[[noreturn]] void logFatalWithoutMemory(std::string_view message);

}  // namespace quorvel
