// Message templates: the "&name" references a message holds, filled in from
// the variables in scope, and the program-wide variables (TEXTFILE,
// HELPFILE).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tombrix::console {

// The variables a message template can see, by upper-case name.
class Scope {
 public:
  virtual ~Scope() = default;
  virtual std::optional<std::string> lookup(std::string_view upper_name) const = 0;
};

// Program-wide text variables (TEXTFILE, HELPFILE). A name that was never
// set is not visible.
class Variables : public Scope {
 public:
  void set(std::string_view name, std::string value);  // name upper-cased, cut to 10
  std::optional<std::string> lookup(std::string_view upper_name) const override;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// Fills in the "&name" references of a template from `scope`.
std::string MSG_EXPAND(std::string_view tmpl, const Scope& scope);

}  // namespace tombrix::console
