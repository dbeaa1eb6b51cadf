// A whole run of the linter on the working directory with the configuration
// of bench/quorvel.yml built in code rather than read from the file, so that
// the walk and the validation can be timed on their own (and before the YAML
// reader exists). It reports and exits like the real binary.
//
//   cd TREE && quorvel_linter_bench
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "config.h"
#include "linter.h"
#include "log.h"
#include "rule.h"
#include "yaml_reader.h"

namespace quorvel {
namespace {

Node text(const std::string& value) { return textNode(value); }

Node map(std::vector<std::pair<std::string, Node>> entries) { return mapNode(std::move(entries)); }

// Keep in step with bench/quorvel.yml.
Node benchLs() {
  return map({
      {".dir", text("kebabcase | regex:^__[a-z]+__$")},
      {".md", text("kebabcase | regex:^[A-Z]+$")},
      {".json", text("kebabcase | camelcase")},
      {".eslintrc", text("lowercase")},
      {".gitignore", text("lowercase")},
      {".editorconfig", text("lowercase")},
      {".sh", text("kebabcase")},
      {".py", text("snakecase")},
      {".ts", text("camelcase")},
      {".test.ts", text("camelcase")},
      {"docs", map({
                   {".md", text("lowercase | kebabcase")},
                   {"images", map({{".png", text("kebabcase")}})},
               })},
      {"assets", map({{".svg", text("kebabcase")}})},
      {"src", map({
                  {".dir", text("kebabcase | PascalCase | regex:^__[a-z]+__$")},
                  {".md", text("kebabcase | regex:^[A-Z]+$")},
                  {".json", text("kebabcase")},
                  {".ts", text("camelcase")},
                  {".d.ts", text("camelcase")},
                  {".test.ts", text("camelcase")},
                  {".tsx", text("PascalCase")},
                  {".test.tsx", text("PascalCase")},
                  {".stories.tsx", text("PascalCase")},
                  {".module.css", text("PascalCase | kebabcase")},
                  {".scss", text("kebabcase")},
                  {"**/components", map({
                                        {".dir", text("PascalCase")},
                                        {".ts", text("camelcase")},
                                        {".tsx", text("PascalCase")},
                                        {".test.tsx", text("PascalCase")},
                                        {".stories.tsx", text("PascalCase")},
                                        {".module.css", text("PascalCase")},
                                    })},
              })},
  });
}

int run() {
  Config config;
  config.Ls = benchLs().map;
  config.Ignore = {"vendor", "build", ".git"};
  Linter linter;
  if (Status s = linter.Run(config); !s.ok()) logFatal(s.message());
  const auto& errors = linter.getErrors();
  for (const auto& error : errors) logLine(reportLine(*error));
  return errors.empty() ? 0 : 1;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
