#pragma once
// Decimal numbers in text, the same on every toolchain the game builds with: std::from_chars and
// std::to_chars where the C++ library has them for floating point, strtod and snprintf with the
// same rules where it does not (emscripten's library).
#include <string>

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

}  // namespace zd
