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
