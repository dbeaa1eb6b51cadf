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

void appendRuleMessages(std::string& out, const RuleList& rules) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) out.append(" | ");
    appendEscaped(out, rules[i]->GetErrorMessage());
  }
}

std::string reportLine(const Error& error) {
  ReportFormatter formatter;
  // Copied because the view points into the formatter, which is destroyed on return.
  return std::string(formatter.line(error));
}

std::string_view ReportFormatter::line(const Error& error) {
  line_.clear();
  const RuleList* rules;
  {
    // Both fields under one hold of the lock.
    std::shared_lock<std::shared_mutex> lock(error.mutex_);
    rules = error.Rules;
    appendEscaped(line_, error.Path);
  }
  if (rules != rules_) {
    auto [it, made] = rulesTexts_.try_emplace(rules);
    if (made) {
      std::string& text = it->second;
      text.assign(" failed for rules: ");
      appendRuleMessages(text, *rules);
    }
    rules_ = rules;
    rulesText_ = &it->second;
  }
  line_.append(*rulesText_);
  return line_;
}

}  // namespace quorvel
