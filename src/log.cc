#include "log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "env.h"
#include "unicode.h"

namespace quorvel {

namespace {

void appendLine(std::string& line, std::string_view stamp, std::string_view message) {
  line.append(stamp);
  line.append(message);
  if (message.empty() || message.back() != '\n') line.push_back('\n');
}

}  // namespace

std::string_view LogStamp::at(std::time_t when) {
  if (length_ == 0 || when != when_) {
    const std::tm local = (env_ != nullptr ? env_ : Env::Default())->localTime(when);
    length_ = std::strftime(text_, sizeof text_, "%Y/%m/%d %H:%M:%S ", &local);
    when_ = when;
  }
  return std::string_view(text_, length_);
}

std::string formatLogLine(std::time_t when, std::string_view message) {
  LogStamp stamp;
  std::string line;
  appendLine(line, stamp.at(when), message);
  return line;
}

namespace {

// The first index from `i` on where `text` may hold a byte other than
// printable ASCII (0x20 to 0x7E), found eight bytes at a time; the bytes
// after the last whole eight are taken as the eight that end `text`. Where
// it may hold one, the caller looks byte by byte.
std::size_t skipPrintable(std::string_view text, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  // A byte under 0x20, at 0x7F, or with its high bit set. A borrow or a
  // carry from one byte into the next comes only from such a byte.
  const auto unprintable = [](const char* bytes) {
    std::uint64_t x;
    std::memcpy(&x, bytes, 8);
    return (((x - kOnes * 0x20) & ~x) | (x + kOnes) | x) & kHigh;
  };
  for (; i + 8 <= text.size(); i += 8) {
    if (unprintable(text.data() + i) != 0) return i;
  }
  if (i < text.size() && text.size() >= 8 && unprintable(text.data() + text.size() - 8) == 0) {
    return text.size();
  }
  return i;
}

// Whether a line shows the code point `code`, above ASCII, escaped: the C1
// controls (a terminal takes U+009B as the start of a control sequence),
// the bidirectional marks, embeddings, overrides and isolates (a viewer
// that honours them shows the rest of the line reversed or its parts
// reordered) and the line and paragraph separators (a viewer breaks the
// line there).
bool isEscapedAboveAscii(char32_t code) {
  return code <= 0x9F || code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto appendByte = [&out](unsigned char byte) {
    out.append("\\x");
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  };
  std::size_t done = 0;
  for (std::size_t i = skipPrintable(text, 0); i < text.size(); i = skipPrintable(text, i + 1)) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    // Printable ASCII, the common case, is one comparison.
    if (static_cast<unsigned char>(byte - 0x20) < 0x5F) continue;
    const std::size_t start = i;
    if (byte < 0x80) {
      out.append(text.substr(done, start - done));
      switch (byte) {
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        default:
          appendByte(byte);
      }
      done = i + 1;
      continue;
    }
    // A well-formed sequence is taken whole; a byte that begins none stands
    // alone, and is shown escaped where a terminal could read it as a C1
    // control.
    std::size_t next = i;
    const char32_t code = decodeUtf8Sequence(text, &next);
    i = next - 1;
    if (next == start + 1) {
      if (byte > 0x9F) continue;
      out.append(text.substr(done, start - done));
      appendByte(byte);
    } else {
      if (!isEscapedAboveAscii(code)) continue;
      out.append(text.substr(done, start - done));
      out.append("\\u");
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xF]);
    }
    done = next;
  }
  out.append(text.substr(done));
}

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

bool isShownEscaped(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && isEscapedAboveAscii(code));
}

void logLine(std::string_view message) {
  static std::mutex mutex;
  static LogStamp stamp;
  static std::string line;  // Kept from one line to the next.
  std::lock_guard<std::mutex> lock(mutex);
  line.clear();
  appendLine(line, stamp.at(Env::Default()->now()), message);
  Env::Default()->writeError(line);
}

LogBatch::LogBatch(Env* env) : env_(env != nullptr ? env : Env::Default()), stamp_(env_) {
  batch_.reserve(kMaxBatchWrite);
}

void LogBatch::add(std::string_view message) {
  const std::string_view stamp = stamp_.at(env_->now());
  const std::size_t size =
      stamp.size() + message.size() + (message.empty() || message.back() != '\n' ? 1 : 0);
  if (batch_.size() + size > kMaxBatchWrite) flush();
  if (size > kMaxBatchWrite) {
    line_.clear();
    appendLine(line_, stamp, message);
    env_->writeError(line_);
    return;
  }
  appendLine(batch_, stamp, message);
}

void LogBatch::flush() {
  if (batch_.empty()) return;
  env_->writeError(batch_);
  batch_.clear();
}

void logFatal(std::string_view message) {
  logLine(message);
  std::_Exit(1);
}

void logFatalWithoutMemory(std::string_view message) {
  constexpr std::size_t kMaxMessage = 200;
  char line[64 + kMaxMessage + 1];
  LogStamp stamp;
  const std::string_view prefix = stamp.at(Env::Default()->now());
  message = message.substr(0, kMaxMessage);
  std::memcpy(line, prefix.data(), prefix.size());
  std::memcpy(line + prefix.size(), message.data(), message.size());
  std::size_t length = prefix.size() + message.size();
  if (message.empty() || message.back() != '\n') line[length++] = '\n';
  Env::Default()->writeError(std::string_view(line, length));
  std::_Exit(1);
}

}  // namespace quorvel
