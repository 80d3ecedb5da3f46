// The rescaling rule: single-precision factors, exact products, truncation, 16-bit wrap.
// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include "drawing/scale_rule.h"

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
