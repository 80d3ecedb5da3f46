// The range of display numbers that the tests' servers and proxies take.
#include <gtest/gtest.h>

#include "support/displays.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

using support::DisplayRange;

// Follows a display range from its text to the order in which its numbers are tried. Both ends
// belong to the range, so equal ends are valid and reversed ones are not. The tests of parsing and
// of candidates use arguments alone, while the one between them changes the process's environment.
TEST(DisplayRange, OnlyARangeOfNumbersIsTaken) {
  const struct {
    const char *text;
    std::optional<DisplayRange> range;
  } cases[] = {
      {"100-899", DisplayRange{100, 899}},
      {"7-7", DisplayRange{7, 7}},
      {"0-3", DisplayRange{0, 3}},
      {"9-3", std::nullopt},
      {"100", std::nullopt},
      {"100-", std::nullopt},
      {"-100", std::nullopt},
      {"-5-3", std::nullopt},
      {"1-2-3", std::nullopt},
      {"a-9", std::nullopt},
      {"1 -9", std::nullopt},
      {"", std::nullopt},
      {"1-99999999999", std::nullopt},
  };
  for (const auto &c : cases) {
    const auto range = support::ParseDisplayRange(c.text);
    // Ends the test on a mismatch, so the expected range is known to exist where it is
    // dereferenced below.
    ASSERT_EQ(range.has_value(), c.range.has_value()) << c.text;
    if (range) {
      EXPECT_EQ(range->first, c.range->first) << c.text;
      EXPECT_EQ(range->last, c.range->last) << c.text;
    }
  }
}

TEST(DisplayRange, TheVariableOrAHighDefaultAndABadValueIsAnError) {
  unsetenv("QUARN_TEST_DISPLAYS");
  EXPECT_EQ(support::TestDisplays().first, 100);
  EXPECT_EQ(support::TestDisplays().last, 899);
  setenv("QUARN_TEST_DISPLAYS", "40-41", 1);
  EXPECT_EQ(support::TestDisplays().first, 40);
  EXPECT_EQ(support::TestDisplays().last, 41);
  // A reversed range must throw rather than fall back to the default.
  setenv("QUARN_TEST_DISPLAYS", "41-40", 1);
  EXPECT_THROW(support::TestDisplays(), std::runtime_error);
  unsetenv("QUARN_TEST_DISPLAYS");
}

TEST(DisplayRange, EachNumberIsTriedOnceFromAPlaceThePidPicks) {
  const DisplayRange range{100, 104};
  // The range holds 5 numbers and 7 % 5 = 2, so the list starts at 102 and wraps from 104 to 100.
  const std::vector<int> numbers = support::CandidateDisplays(range, 7);
  EXPECT_EQ(numbers, (std::vector<int>{102, 103, 104, 100, 101}));
  EXPECT_EQ(support::CandidateDisplays({5, 5}, 12345), std::vector<int>{5});
}

} // namespace
