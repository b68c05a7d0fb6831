#include "engine/NumberText.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace zd {

const char* parseDoubleWithStrtod(const char* first, const char* last, double& value,
                                  bool* outOfRange) {
  if (outOfRange) *outOfRange = false;
  const char* p = first;
  if (p < last && *p == '-') ++p;
  if (p == last) return nullptr;
  // strtod also takes spaces, '+' and hexadecimal, which from_chars refuses or stops at.
  if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == 'i' || *p == 'I' ||
        *p == 'n' || *p == 'N'))
    return nullptr;
  if (*p == '0' && p + 1 < last && (p[1] == 'x' || p[1] == 'X')) {
    value = first[0] == '-' ? -0.0 : 0.0;
    return p + 1;
  }
  // strtod needs a terminated string; the range may be part of a larger buffer.
  std::string text(first, last);
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return nullptr;
  // glibc also flags a denormal result, which from_chars reads as it stands.
  if (errno == ERANGE && !(v != 0 && std::isfinite(v))) {
    if (!outOfRange) return nullptr;
    *outOfRange = true;
    return first + (end - text.c_str());
  }
  value = v;
  return first + (end - text.c_str());
}

#if defined(__cpp_lib_to_chars)
const char* parseDouble(const char* first, const char* last, double& value, bool* outOfRange) {
  if (outOfRange) *outOfRange = false;
  auto r = std::from_chars(first, last, value);
  if (r.ec == std::errc::result_out_of_range && outOfRange) {
    *outOfRange = true;
    return r.ptr;
  }
  return r.ec == std::errc() ? r.ptr : nullptr;
}

std::string formatDouble(double value, int precision) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
  return std::string(buf, r.ptr);
}
#else
const char* parseDouble(const char* first, const char* last, double& value, bool* outOfRange) {
  return parseDoubleWithStrtod(first, last, value, outOfRange);
}

std::string formatDouble(double value, int precision) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.*g", precision, value);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}
#endif

bool parseNumber(std::string_view text, double& out) {
  const char* end = text.data() + text.size();
  double v = 0;
  if (text.empty() || parseDouble(text.data(), end, v) != end || !std::isfinite(v)) return false;
  out = v;
  return true;
}

double leadingNumber(std::string_view text) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* p = text.data();
  const char* last = p + text.size();
  while (p < last && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // What a stream gathers: digits, one point, more digits, then an exponent mark (only after a
  // digit) with its sign and digits. The gathered text must be a number as a whole.
  const char* s = p;
  bool digits = false;
  while (s < last && digit(*s)) s++, digits = true;
  if (s < last && *s == '.') {
    ++s;
    while (s < last && digit(*s)) s++, digits = true;
  }
  if (!digits) return 0.0;
  if (s < last && (*s == 'e' || *s == 'E')) {
    const char* e = s + 1;
    if (e < last && (*e == '+' || *e == '-')) ++e;
    const char* d = e;
    while (e < last && digit(*e)) ++e;
    if (e == d) return 0.0;
    s = e;
  }
  double v = 0;
  if (parseDouble(p, s, v) != s || !std::isfinite(v)) return 0.0;
  return negative ? -v : v;
}

}  // namespace zd
