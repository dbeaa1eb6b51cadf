// The parts of the host interface that are the same on every host.
#include "env.h"

#include <string>

namespace quorvel {

Status fileExists(std::string_view path) {
  std::string message = "create ";
  message.append(path);
  message.append(": File exists");
  return Status::failure(std::move(message));
}

Status noAnswer(std::string_view name, std::chrono::milliseconds timeLimit) {
  std::string message = "run ";
  message.append(name);
  message.append(": no answer within ");
  const auto count = timeLimit.count();
  message.append(count % 1000 == 0 ? std::to_string(count / 1000) + " s"
                                   : std::to_string(count) + " ms");
  return Status::failure(std::move(message));
}

Status noHandles(std::string_view path) {
  std::string message = "open ";
  message.append(path);
  message.append(": Too many open files");
  return Status::failure(std::move(message));
}

}  // namespace quorvel
