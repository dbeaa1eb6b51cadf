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

namespace {

void appendRulesText(std::string& out, const RuleList& rules) {
  out.append(" failed for rules: ");
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) out.append(" | ");
    appendEscaped(out, rules[i]->GetErrorMessage());
  }
}

}  // namespace

std::string reportLine(const Error& error) {
  std::string line;
  appendEscaped(line, error.getPath());
  appendRulesText(line, *error.getRules());
  return line;
}

std::string_view ReportFormatter::line(const Error& error) {
  const RuleList* rules = error.getRules();
  if (rules != rules_) {
    rulesText_.clear();
    appendRulesText(rulesText_, *rules);
    rules_ = rules;
  }
  line_.clear();
  appendEscaped(line_, error.getPath());
  line_.append(rulesText_);
  return line_;
}

}  // namespace quorvel
