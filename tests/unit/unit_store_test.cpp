// The unit store at its limits, and the proximity test, without a display.
// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include "drawing/model/unit_store.h"

#include <climits>
#include <memory>

namespace {

struct NearCase {
  short px, py, x, y;
  bool near;
};

TEST(NearPoint, FourPixelsAreNearFiveAreNot) {
  const NearCase cases[] = {
      {100, 100, 100, 100, true},
      {104, 100, 100, 100, true},
      {96, 100, 100, 100, true},
      {100, 104, 100, 100, true},
      {100, 96, 100, 100, true},
      {104, 104, 100, 100, true},
      {105, 100, 100, 100, false},
      {95, 100, 100, 100, false},
      {100, 105, 100, 100, false},
      {100, 95, 100, 100, false},
      {104, 105, 100, 100, false},
      // No wrap at the 16-bit limits: 32767 + 5 must not become negative.
      {SHRT_MAX, SHRT_MAX, SHRT_MAX, SHRT_MAX, true},
      {SHRT_MIN, SHRT_MIN, SHRT_MIN, SHRT_MIN, true},
      {SHRT_MAX - 4, 0, SHRT_MAX, 0, true},
      {SHRT_MAX - 5, 0, SHRT_MAX, 0, false},
      {SHRT_MIN + 4, 0, SHRT_MIN, 0, true},
      {SHRT_MIN + 5, 0, SHRT_MIN, 0, false},
      {SHRT_MIN, 0, SHRT_MAX, 0, false},
      {SHRT_MAX, 0, SHRT_MIN, 0, false},
  };
  for (const NearCase &c : cases)
    EXPECT_EQ(NearPoint(XPoint{c.px, c.py}, c.x, c.y), c.near)
        << "(" << c.px << "," << c.py << ") near (" << c.x << "," << c.y << ")";
}

class Store : public ::testing::Test {
protected:
  void SetUp() override { ClearStore(data()); }
  DrawData &data() { return *data_; }

  // A finished unit of two points that tells its slot apart from the others.
  void AddUnit(short tag) {
    AddPoint(data(), XPoint{tag, tag}, XPoint{static_cast<short>(tag + 10), tag});
    ASSERT_NE(FinishUnit(data()), Finished::Nothing);
  }

  std::unique_ptr<DrawData> data_ = std::make_unique<DrawData>();
};

TEST_F(Store, FullUnitReplacesItsLastPointWithAMessageEachTime) {
  AddPoint(data(), XPoint{0, 0}, XPoint{1, 1});
  for (short i = 2; i < 100; ++i)
    AddPoint(data(), XPoint{0, 0}, XPoint{i, i});
  ASSERT_EQ(UnderConstruction(data()).num_points, 100u);

  ::testing::internal::CaptureStdout();
  AddPoint(data(), XPoint{0, 0}, XPoint{500, 501});
  AddPoint(data(), XPoint{0, 0}, XPoint{600, 601});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "The unit buffer is full, overwrite the last...\n"
            "The unit buffer is full, overwrite the last...\n");
  const Unit &unit = UnderConstruction(data());
  EXPECT_EQ(unit.num_points, 100u);
  EXPECT_EQ(unit.points[99].x, 600);
  EXPECT_EQ(unit.points[99].y, 601);
  EXPECT_EQ(unit.points[98].x, 98); // the one before is untouched
  EXPECT_EQ(unit.points[0].x, 0);
}

TEST_F(Store, FirstPointOfAUnitBringsItsStart) {
  AddPoint(data(), XPoint{100, 100}, XPoint{200, 100});
  const Unit &unit = UnderConstruction(data());
  ASSERT_EQ(unit.num_points, 2u);
  EXPECT_EQ(unit.points[0].x, 100);
  EXPECT_EQ(unit.points[1].x, 200);
  EXPECT_EQ(FinishUnit(data()), Finished::Recorded);
  EXPECT_EQ(data().num_units, 1u);
  EXPECT_TRUE(data().units[0].complete);
  // Finishing a polyline with no fixed point records nothing.
  EXPECT_EQ(FinishUnit(data()), Finished::Nothing);
  EXPECT_EQ(data().num_units, 1u);
}

TEST_F(Store, FullStoreOverwritesTheLastUnitAndNeverGrows) {
  for (short i = 0; i < 100; ++i)
    AddUnit(i);
  ASSERT_EQ(data().num_units, 100u);

  // The polyline drawn now may hold as many points as any other.
  for (short i = 0; i < 120; ++i) {
    ::testing::internal::CaptureStdout();
    AddPoint(data(), XPoint{7000, 7000}, XPoint{static_cast<short>(7001 + i), 7000});
    ::testing::internal::GetCapturedStdout();
  }
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(FinishUnit(data()), Finished::Overwrote);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "The graphic buffer is full, overwrite the last...\n");
  EXPECT_EQ(data().num_units, 100u);
  EXPECT_EQ(data().units[99].points[0].x, 7000);
  EXPECT_EQ(data().units[99].num_points, 100u);
  EXPECT_EQ(data().units[98].points[0].x, 98);
  // The next polyline starts from an empty slot again.
  EXPECT_EQ(UnderConstruction(data()).num_points, 0u);
}

TEST_F(Store, FindsTheLowestSlotNearAPointOnly) {
  AddUnit(100); // (100,100) (110,100)
  AddUnit(102); // (102,102) (112,102)
  AddUnit(300);
  EXPECT_EQ(FindUnitNear(data(), 103, 103), 0u);
  EXPECT_EQ(FindUnitNear(data(), 300, 300), 2u);
  // Near the middle of a segment but no point: nothing.
  EXPECT_FALSE(FindUnitNear(data(), 305, 300).has_value());
  EXPECT_FALSE(FindUnitNear(data(), 200, 200).has_value());
  // The polyline under construction is never searched.
  AddPoint(data(), XPoint{500, 500}, XPoint{510, 500});
  EXPECT_FALSE(FindUnitNear(data(), 500, 500).has_value());
}

TEST_F(Store, RemovalKeepsTheOrderOfTheRest) {
  for (short tag : {10, 20, 30, 40})
    AddUnit(tag);
  RemoveUnit(data(), 1);
  ASSERT_EQ(data().num_units, 3u);
  EXPECT_EQ(data().units[0].points[0].x, 10);
  EXPECT_EQ(data().units[1].points[0].x, 30);
  EXPECT_EQ(data().units[2].points[0].x, 40);
  EXPECT_EQ(data().units[3].num_points, 0u);
  // The next polyline takes the slot after the last remaining unit.
  AddUnit(50);
  EXPECT_EQ(data().units[3].points[0].x, 50);
}

TEST_F(Store, RemovalFromAFullStoreEmptiesSlot99) {
  for (short i = 0; i < 100; ++i)
    AddUnit(i);
  RemoveUnit(data(), 0);
  ASSERT_EQ(data().num_units, 99u);
  EXPECT_EQ(data().units[0].points[0].x, 1);
  EXPECT_EQ(data().units[98].points[0].x, 99);
  EXPECT_EQ(data().units[99].num_points, 0u);
  EXPECT_FALSE(data().units[99].complete);
}

// The box that a deletion clears: every point's pixel, extreme points included, and nothing for
// a unit without points.
TEST(Bounds, CoverEveryPointOfAUnit) {
  Unit unit{};
  EXPECT_TRUE(UnitBounds(unit).empty());
  for (XPoint p : {XPoint{30, -5}, XPoint{-32768, 40}, XPoint{32767, 7}, XPoint{0, 0}})
    unit.points[unit.num_points++] = p;
  const Bounds box = UnitBounds(unit);
  EXPECT_EQ(box.left, -32768);
  EXPECT_EQ(box.right, 32767);
  EXPECT_EQ(box.top, -5);
  EXPECT_EQ(box.bottom, 40);
  EXPECT_FALSE(box.empty());

  const Bounds one = Union(Bounds{}, Bounds{4, 5, 4, 5});
  EXPECT_TRUE(one.left == 4 && one.top == 5 && one.right == 4 && one.bottom == 5);
  EXPECT_FALSE(one.empty());
  const Bounds two = Union(one, Bounds{-1, 9, -1, 9});
  EXPECT_TRUE(two.left == -1 && two.top == 5 && two.right == 4 && two.bottom == 9);
}

} // namespace
