#include "error.h"

#include <mutex>

#include "log.h"

namespace quorvel {

std::string Error::getPath() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return Path;
}

const RuleList* Error::getRules() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return Rules;
}

std::string reportLine(const Error& error) {
  std::string line;
  appendEscaped(line, error.getPath());
  line.append(" failed for rules: ");
  const RuleList* rules = error.getRules();
  for (std::size_t i = 0; i < rules->size(); ++i) {
    if (i > 0) line.append(" | ");
    appendEscaped(line, (*rules)[i]->GetErrorMessage());
  }
  return line;
}

}  // namespace quorvel
