#include "error.h"

#include <mutex>

namespace quorvel {

std::string Error::getPath() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return Path;
}

const RuleList* Error::getRules() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return Rules;
}

}  // namespace quorvel
