// The large maps of the benchmark and the tests as resource text: the full map, 100 polylines of
// 100 points and 100 towns, and any number of towns on a grid.
#pragma once

#include <string>
#include <vector>

namespace support {

constexpr int kUnits = 100;  // the store's limit
constexpr int kPoints = 100; // the limit of one polyline
constexpr int kTowns = 100;

struct Town {
  std::string name;
  int x, y;
};

// Zigzags across the 1000x1000 work area, one row of the map per polyline.
inline std::string FullLinesValue() {
  std::string value;
  for (int u = 0; u < kUnits; ++u) {
    if (u > 0)
      value += ". ";
    for (int p = 0; p < kPoints; ++p) {
      if (p > 0)
        value += ", ";
      value += std::to_string(5 + p * 9 + u % 3) + '_' + std::to_string(5 + u * 9 + p % 2 * 4);
    }
  }
  return value;
}

inline std::vector<Town> FullTowns() {
  std::vector<Town> towns;
  for (int t = 0; t < kTowns; ++t)
    towns.push_back({"Town" + std::to_string(t), 20 + t % 10 * 95, 20 + t / 10 * 95});
  return towns;
}

// A resource file that loads the map; towns too when with_towns.
inline std::string FullMapResources(bool with_towns) {
  std::string text = "quarn.lines: " + FullLinesValue() + '\n';
  if (!with_towns)
    return text;
  text += "quarn.towns: ";
  const std::vector<Town> towns = FullTowns();
  for (size_t t = 0; t < towns.size(); ++t)
    text.append(t > 0 ? ", " : "").append(towns[t].name);
  text += '\n';
  for (const Town &town : towns) {
    text.append("quarn*").append(town.name).append(".x: ").append(std::to_string(town.x)) += '\n';
    text.append("quarn*").append(town.name).append(".y: ").append(std::to_string(town.y)) += '\n';
  }
  return text;
}

// count towns, T0 and on, on a 100-column grid, 10 pixels apart.
inline std::string TownsResources(int count) {
  std::string names = "quarn.towns: ", positions;
  for (int i = 0; i < count; ++i) {
    const std::string name = std::string("T").append(std::to_string(i));
    names.append(i > 0 ? ", " : "").append(name);
    positions.append("quarn*").append(name).append(".x: ").append(std::to_string(i % 100 * 10)) +=
        '\n';
    positions.append("quarn*").append(name).append(".y: ").append(std::to_string(i / 100 * 10)) +=
        '\n';
  }
  return names + "\n" + positions;
}

} // namespace support
