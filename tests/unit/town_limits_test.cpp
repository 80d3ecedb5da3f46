// The limits on towns: how many the work area holds and how long a name may be, and what is
// said when a town is refused.
#include <gtest/gtest.h>

#include "drawing/model/town_limits.h"

#include <string>

namespace {

const std::string kFull = "The town buffer is full, 65000 towns at most...\n";
const std::string kLong = "The town name is too long, 100000 bytes at most...\n";

TEST(TownLimits, APlacedTownFitsBelowBothLimits) {
  const struct {
    std::size_t towns, name_length;
    bool fits;
    std::string said;
  } cases[] = {
      {0, 1, true, ""},
      {kMaxTowns - 1, kMaxTownName, true, ""},
      {kMaxTowns, 1, false, kFull},
      {kMaxTowns + 5, 1, false, kFull},
      {0, kMaxTownName + 1, false, kLong},
      {kMaxTowns, kMaxTownName + 1, false, kFull},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(TownFits(c.towns, std::string(c.name_length, 'N')), c.fits)
        << c.towns << " towns, a name of " << c.name_length;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said)
        << c.towns << " towns, a name of " << c.name_length;
  }
}

// A loaded map keeps its names in order up to the limit, leaves out each name too long with a
// message of its own, and says once that the rest found no room.
TEST(TownLimits, ALoadedMapKeepsTheFirstTownsThatFit) {
  std::vector<std::string> names;
  const std::string too_long(kMaxTownName + 1, 'L');
  names.push_back(too_long);
  for (std::size_t i = 0; i < kMaxTowns + 10; ++i) {
    names.push_back("T" + std::to_string(i));
    if (i == 3)
      names.push_back(too_long);
  }
  names.push_back(too_long); // past the limit: not looked at
  testing::internal::CaptureStdout();
  const std::vector<std::string> kept = TownsThatFit(names);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kLong + kLong + kFull);
  ASSERT_EQ(kept.size(), kMaxTowns);
  for (std::size_t i : {std::size_t{0}, std::size_t{3}, std::size_t{4}, kMaxTowns - 1})
    EXPECT_EQ(kept[i], "T" + std::to_string(i));
  EXPECT_EQ(kept.back(), "T" + std::to_string(kMaxTowns - 1));

  testing::internal::CaptureStdout();
  EXPECT_EQ(TownsThatFit({"Alder", std::string(kMaxTownName, 'M'), "Brook"}).size(), 3u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
