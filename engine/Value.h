#pragma once
// A value read from a data file (a TMX object's attribute or property). Stored as the text it was
// written with; read back as an integer (truncated toward zero), a float or the text. A missing
// value reads as 0, 0.0 or the empty text.
#include <functional>
#include <map>
#include <string>

namespace zd {

class Value {
 public:
  Value() = default;
  explicit Value(std::string text) : text_(std::move(text)), present_(true) {}
  // Integer value: the text read as a decimal number and truncated toward zero; 0 when the text
  // is not a number; clamped to the int range.
  int asInt() const;
  float asFloat() const;
  double asDouble() const;
  const std::string& asString() const { return text_; }
  bool isNull() const { return !present_; }

 private:
  std::string text_;
  bool present_ = false;
};

// A dictionary of named values (looked up by any string type without a copy); looking up an
// absent name with operator[] gives a null Value.
using ValueMap = std::map<std::string, Value, std::less<>>;

}  // namespace zd
