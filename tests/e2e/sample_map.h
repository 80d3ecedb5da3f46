// The small map that the save and rescue tests share: half of it comes from the resources, half
// is made by hand in the session, and the whole is what a save must write.
#pragma once

#include "support/pixels.h"

#include "quarn_process.h"

namespace e2e {

inline constexpr char kResources[] = "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90\n"
                                     "quarn.towns: Alder\n"
                                     "quarn*Alder.x: 60\n"
                                     "quarn*Alder.y: 240\n";
inline const Polyline kDrawn = {{40, 120}, {200, 120}, {230, 190}};
inline constexpr XPoint kBrook = {160, 260};
inline constexpr char kWholeMap[] = "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90. 40_120, "
                                    "200_120, 230_190\n"
                                    "quarn.towns: Alder, Brook\n"
                                    "quarn*Alder.x: 60\n"
                                    "quarn*Alder.y: 240\n"
                                    "quarn*Brook.x: 160\n"
                                    "quarn*Brook.y: 260\n";

} // namespace e2e
