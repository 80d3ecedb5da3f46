// The rescaling rule: single-precision factors, exact products, truncation, 16-bit wrap.
// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include "drawing/model/scale_rule.h"
#include "drawing/model/unit_store.h"

struct ScaleCase {
  Dimension from, to;
  short c, expected;
};

TEST(Scaling, FactorsAndCoordinates) {
  const ScaleCase cases[] = {
      {1000, 1500, 333, 499},     // 499.5 truncated
      {1000, 1500, -333, -499},   // toward zero, not down
      {1500, 1000, 499, 332},     // nearest float to 2/3 times 499: no way back to 333
      {1000, 700, 10, 6},         // 0.699999988 * 10; a float product would give 7
      {1000, 1000, 12345, 12345}, // the same size moves nothing
      {1000, 2000, 30000, -5536}, // only the low 16 bits remain
      {100, 16000, -32768, 0},    // -5242880 keeps its low 16 bits: 0
  };
  for (const ScaleCase &c : cases)
    EXPECT_EQ(ScaleCoordinate(c.c, ScaleFactor(c.to, c.from)), c.expected)
        << c.c << " from " << c.from << " to " << c.to;
}

TEST(Scaling, FactorIsNearestSinglePrecisionQuotient) {
  EXPECT_EQ(ScaleFactor(1500, 1000), 1.5f);
  EXPECT_EQ(ScaleFactor(1000, 1500), static_cast<float>(2.0 / 3.0));
  EXPECT_EQ(ScaleFactor(700, 1000), 0.7f);
  // A recorded size of 0 holds no proportion: the map stays where it is.
  EXPECT_EQ(ScaleFactor(500, 0), 1.0f);
}

// The polyline being drawn moves with the map, band and all, but only the map's own points
// count as a change, down as much as across.
TEST(Scaling, OnlyTheMapsPointsMovingAreAChange) {
  DrawData data{};
  data.drawing = True;
  UnderConstruction(data).points[0] = {10, 20};
  UnderConstruction(data).num_points = 1;
  data.anchor = {10, 20};
  data.pointer = {30, 40};
  EXPECT_FALSE(ScalePoints(data, 2.0f, 1.0f));
  EXPECT_EQ(UnderConstruction(data).points[0].x, 20);
  EXPECT_EQ(data.anchor.x, 20);
  EXPECT_EQ(data.pointer.x, 60);
  EXPECT_EQ(data.pointer.y, 40);

  data.drawing = False;
  data.units[0] = Unit{{{0, 0}, {0, 5}}, 2, True};
  data.num_units = 1;
  EXPECT_FALSE(ScalePoints(data, 3.0f, 1.0f)); // every x is 0
  EXPECT_TRUE(ScalePoints(data, 1.0f, 2.0f));
  EXPECT_EQ(data.units[0].points[1].y, 10);
}
