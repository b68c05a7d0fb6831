// Number text: the library's from_chars and the strtod form used where the library has none must
// accept and refuse the same texts, and stop at the same place; map values read through the
// helper as they always have.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "engine/NumberText.h"
#include "engine/Value.h"

namespace {

struct Case {
  const char* text;
  bool accepted;
  double value;  // when accepted
  size_t used;   // characters read, when accepted
};

const Case kCases[] = {
    {"1.5", true, 1.5, 3},
    {"-0.25", true, -0.25, 5},
    {"120.75,3", true, 120.75, 6},
    {"3e2}", true, 300, 3},
    {".5", true, 0.5, 2},
    {"7x", true, 7, 1},
    {"0x10", true, 0, 1},   // from_chars reads no hexadecimal: "0", then stops
    {"-0X1p3", true, -0.0, 2},
    {"inf", true, INFINITY, 3},
    {"+1", false, 0, 0},    // strtod would take these
    {" 1", false, 0, 0},
    {"\t2", false, 0, 0},
    {"", false, 0, 0},
    {"-", false, 0, 0},
    {"abc", false, 0, 0},
    {"1e999", false, 0, 0}, // out of range
    {"-1e999", false, 0, 0},
};

TEST(NumberText, BothFormsAcceptAndRefuseWhatFromCharsDoes) {
  for (const Case& c : kCases) {
    const char* end = c.text + std::strlen(c.text);
    for (auto parse : {zd::parseDouble, zd::parseDoubleWithStrtod}) {
      double v = 42;
      const char* stop = parse(c.text, end, v, nullptr);
      SCOPED_TRACE(std::string("\"") + c.text + "\"" +
                   (parse == zd::parseDouble ? " (library)" : " (strtod)"));
      if (!c.accepted) {
        EXPECT_EQ(stop, nullptr);
        EXPECT_EQ(v, 42) << "a refused text must leave the value alone";
        continue;
      }
      ASSERT_NE(stop, nullptr);
      EXPECT_EQ(static_cast<size_t>(stop - c.text), c.used);
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(std::signbit(v), std::signbit(c.value));
    }
  }
}

TEST(NumberText, OutOfRangeIsToldApartWhenAsked) {
  const char text[] = "1e999,";
  const char word[] = "e999";
  for (auto parse : {zd::parseDouble, zd::parseDoubleWithStrtod}) {
    double v = 42;
    bool outOfRange = false;
    EXPECT_EQ(parse(text, text + 6, v, &outOfRange), text + 5);
    EXPECT_TRUE(outOfRange);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(parse(word, word + 4, v, &outOfRange), nullptr);  // not a number at all
    EXPECT_FALSE(outOfRange);
  }
}

TEST(NumberText, StrtodFormReadsOnlyTheGivenRange) {
  // The range ends before the buffer does: the digits after it are not part of the number.
  const char text[] = "12345";
  double v = 0;
  EXPECT_EQ(zd::parseDoubleWithStrtod(text, text + 2, v), text + 2);
  EXPECT_EQ(v, 12);
}

TEST(NumberText, FormatsWithSignificantDigits) {
  EXPECT_EQ(zd::formatDouble(120.75, 9), "120.75");
  EXPECT_EQ(zd::formatDouble(0.1f, 9), "0.100000001");
  EXPECT_EQ(zd::formatDouble(1e21, 9), "1e+21");
  EXPECT_EQ(zd::formatDouble(-3, 9), "-3");
}

}  // namespace

// The reading map values have always had (a classic-locale stream, kept here as the reference),
// through the one helper.
namespace zd {
namespace {

// How map values were read before: a stream in the classic locale, 0 on failure.
double streamNumber(const std::string& text) {
  if (text.empty()) return 0.0;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double v = 0.0;
  in >> v;
  if (in.fail() || !std::isfinite(v)) return 0.0;
  return v;
}

const std::vector<std::string> kTexts = {
    "0", "3", "-3", "+3", "  12", "\t7", "120.75", "-120.75", "64.9", "-64.9", ".5", "-.5", "5.",
    "1e3", "1E3", "2.5e-2", "1e+2", "1e", "1e+", "1e-", "1ex", "e5", ".e5", ".", "-", "+", "+-5",
    "- 5", "12abc", "0x1A", "0X10", "inf", "-inf", "nan", "infinity", "1e400", "-1e400", "1e-400",
    "1e-310", "2147483647", "2147483648", "-2147483649", "4294967296.5", "1.5.3", "007", "1,5",
    "3 4", "", " ", "0.1", "0.30000000000000004", "123456789012345678901234567890",
    "9007199254740993", "1e308", "1.7976931348623157e308", "4.9e-324"};

TEST(NumberText, MapValuesReadAsTheyAlwaysHave) {
  for (const std::string& t : kTexts) {
    SCOPED_TRACE("'" + t + "'");
    const double expected = streamNumber(t);
    const double got = leadingNumber(t);
    EXPECT_EQ(std::memcmp(&expected, &got, sizeof got) == 0 || expected == got, true)
        << expected << " against " << got;
    // Integers truncate toward zero and clamp to the int range.
    double tr = std::trunc(expected);
    int asInt = tr >= 2147483647.0 ? 2147483647 : tr <= -2147483648.0 ? -2147483647 - 1 : static_cast<int>(tr);
    EXPECT_EQ(Value(t).asInt(), asInt);
    // A double past the float range reads as 0 like any non-number.
    EXPECT_EQ(Value(t).asFloat(),
              std::fabs(expected) <= 3.4028234663852886e38 ? static_cast<float>(expected) : 0.f);
  }
}

TEST(NumberText, TheStrtodFormTakesWhatFromCharsTakesOverTheMapValueTable) {
  for (const std::string& t : kTexts) {
    SCOPED_TRACE("'" + t + "'");
    const char* first = t.data();
    const char* last = first + t.size();
    double a = -7, b = -7;
    auto r = std::from_chars(first, last, a);
    const char* end = parseDoubleWithStrtod(first, last, b);
    if (r.ec != std::errc()) {
      EXPECT_EQ(end, nullptr) << "read " << b;
      continue;
    }
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end - first, r.ptr - first);
    if (std::isnan(a)) EXPECT_TRUE(std::isnan(b));
    else EXPECT_EQ(a, b);
  }
}

TEST(NumberText, WholeTextsAreOneFiniteNumber) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {{"12", true, 12},        {"-0.25", true, -0.25}, {"12 ", false, 0},
                        {" 12", false, 0},       {"+12", false, 0},      {"inf", false, 0},
                        {"1e400", false, 0},     {"", false, 0},         {"3.5e1", true, 35}};
  for (const Case& c : cases) {
    double v = 0;
    EXPECT_EQ(parseNumber(c.text, v), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
  }
  long long n = 0;
  EXPECT_TRUE(parseInteger(std::string_view("-42"), n));
  EXPECT_EQ(n, -42);
  EXPECT_FALSE(parseInteger(std::string_view("42x"), n));
  unsigned u = 0;
  EXPECT_FALSE(parseInteger(std::string_view("4294967296"), u));
}

}  // namespace
}  // namespace zd
