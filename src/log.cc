#include "log.h"

#include <cstdlib>
#include <mutex>

#include "env.h"

namespace quorvel {

std::string formatLogLine(std::time_t when, std::string_view message) {
  const std::tm local = Env::Default()->localTime(when);
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line;
  line.reserve(n + message.size() + 1);
  line.append(stamp, n);
  line.append(message);
  if (message.empty() || message.back() != '\n') line.push_back('\n');
  return line;
}

void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t done = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if (byte >= 0x20 && byte != 0x7F && !c1) continue;
    out.append(text.substr(done, i - done));
    switch (byte) {
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (c1) {
          const unsigned char code = static_cast<unsigned char>(text[++i]);
          out.append("\\u00");
          out.push_back(kHex[code >> 4]);
          out.push_back(kHex[code & 0xF]);
        } else {
          out.append("\\x");
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        }
    }
    done = i + 1;
  }
  out.append(text.substr(done));
}

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

void logLine(std::string_view message) {
  static std::mutex mutex;
  const std::string line = formatLogLine(std::time(nullptr), message);
  std::lock_guard<std::mutex> lock(mutex);
  Env::Default()->writeError(line);
}

void logFatal(std::string_view message) {
  logLine(message);
  std::_Exit(1);
}

}  // namespace quorvel
