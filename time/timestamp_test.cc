// time/timestamp_test.cc - civil date arithmetic.
#include "time/timestamp.h"

#include <gtest/gtest.h>

// The table pairs the epoch with the day before it, so day numbers must run through zero to -1
// without a jump, and each row is checked in both directions.
TEST(CivilDays, KnownDates) {
  struct Case {
    int64_t y;
    unsigned m, d;
    int64_t days;
  };
  static constexpr Case kCases[] = {
      {1970, 1, 1, 0},      {1969, 12, 31, -1},    {2000, 3, 1, 11017},
      {2024, 2, 29, 19782}, {1600, 1, 1, -135140}, {9999, 12, 31, 2932896},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.y);
    EXPECT_EQ(c.days, DaysFromCivil(c.y, c.m, c.d));
    const CivilDate back = CivilFromDays(c.days);
    EXPECT_EQ(c.y, back.year);
    EXPECT_EQ(c.m, back.month);
    EXPECT_EQ(c.d, back.day);
  }
}

// Starting from the last day of 1799, each date must number exactly one more than the previous
// one. The 400 years contain the century years 1800, 1900 and 2100, which are not leap years, and
// 2000, which is.
TEST(CivilDays, RoundTripEveryDayOfFourCenturies) {
  int64_t prev = DaysFromCivil(1799, 12, 31);
  for (int64_t y = 1800; y < 2200; ++y) {
    for (unsigned m = 1; m <= 12; ++m) {
      for (unsigned d = 1; d <= DaysInMonth(y, m); ++d) {
        const int64_t days = DaysFromCivil(y, m, d);
        ASSERT_EQ(prev + 1, days) << y << "-" << m << "-" << d;
        const CivilDate back = CivilFromDays(days);
        ASSERT_TRUE(back.year == y && back.month == m && back.day == d) << days;
        prev = days;
      }
    }
  }
}
