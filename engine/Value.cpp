#include "engine/Value.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include "engine/NumberText.h"

namespace zd {

double Value::asDouble() const { return leadingNumber(text_); }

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
