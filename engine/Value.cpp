#include "engine/Value.h"

#include <cerrno>
#include <clocale>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <locale>

namespace zd {

double Value::asDouble() const {
  if (text_.empty()) return 0.0;
  // Parse independently of the process locale: map files always use '.' as decimal point.
  std::istringstream in(text_);
  in.imbue(std::locale::classic());
  double v = 0.0;
  in >> v;
  if (in.fail() || !std::isfinite(v)) return 0.0;
  return v;
}

float Value::asFloat() const { return static_cast<float>(asDouble()); }

int Value::asInt() const {
  double v = std::trunc(asDouble());
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace zd
