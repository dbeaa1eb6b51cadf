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
  ReportFormatter formatter;
  return std::string(formatter.line(error));
}

std::string_view ReportFormatter::line(const Error& error) {
  const RuleList* rules = error.getRules();
  if (rules != rules_) {
    rulesText_.assign(" failed for rules: ");
    for (std::size_t i = 0; i < rules->size(); ++i) {
      if (i > 0) rulesText_.append(" | ");
      appendEscaped(rulesText_, (*rules)[i]->GetErrorMessage());
    }
    rules_ = rules;
  }
  line_.clear();
  appendEscaped(line_, error.getPath());
  line_.append(rulesText_);
  return line_;
}

}  // namespace quorvel
