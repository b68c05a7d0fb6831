#pragma once
// Decimal numbers in text, the same on every toolchain the game builds with: std::from_chars and
// std::to_chars where the C++ library has them for floating point, strtod and snprintf with the
// same rules where it does not (emscripten's library).
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

namespace zd {

// Reads a floating-point number at the start of [first, last) as std::from_chars does in its
// general format: an optional '-', digits with an optional '.' and exponent, or "inf"/"nan"; no
// leading space, no '+', no hexadecimal. Returns the end of what was read, or null when nothing
// could be read (then `value` is unchanged). A number out of range gives null as well, unless
// `outOfRange` is given: then it is set, the end of the number is returned and `value` is
// unchanged.
const char* parseDouble(const char* first, const char* last, double& value,
                        bool* outOfRange = nullptr);
// The strtod form of parseDouble, built on every toolchain so that tests can hold both to the
// same rules.
const char* parseDoubleWithStrtod(const char* first, const char* last, double& value,
                                  bool* outOfRange = nullptr);
// `value` with `precision` significant digits, as printf's "%.*g" writes it.
std::string formatDouble(double value, int precision);

// An integer at the start of [first, last) in base 10, as std::from_chars reads it; null when
// there is none or it does not fit `T`.
template <typename T>
const char* readInteger(const char* first, const char* last, T& out) {
  auto r = std::from_chars(first, last, out);
  return r.ec == std::errc() ? r.ptr : nullptr;
}
// The whole text is one integer that fits `T`.
template <typename T>
bool parseInteger(std::string_view text, T& out) {
  const char* end = text.data() + text.size();
  return !text.empty() && readInteger(text.data(), end, out) == end;
}
// The whole text is one finite number.
bool parseNumber(std::string_view text, double& out);

// A data file's value as a C++ stream in the classic locale reads a double from it: leading white
// space and a '+' are skipped, text after the number is ignored, an exponent mark without digits
// spoils the number. 0 when no finite number starts the text.
double leadingNumber(std::string_view text);

}  // namespace zd
