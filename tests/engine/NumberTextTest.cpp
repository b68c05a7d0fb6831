// Number text: the library's from_chars and the strtod form used where the library has none must
// accept and refuse the same texts, and stop at the same place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/NumberText.h"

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
