#include "engine/Value.h"

#include <cerrno>
#include <cfloat>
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

float Value::asFloat() const {
  // A text such as "1e39" is a finite double but no float: it reads as 0 like any non-number.
  double v = asDouble();
  return std::fabs(v) <= static_cast<double>(FLT_MAX) ? static_cast<float>(v) : 0.f;
}

int Value::asInt() const {
  double v = std::trunc(asDouble());
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace zd
