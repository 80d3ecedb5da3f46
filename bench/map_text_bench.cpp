// The map's text at full size: parsing a lines value and writing the whole saved file.
#include "drawing/model/unit_store.h"
#include "persistence/model/map_text.h"
#include "support/full_map.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Times both directions of the map's text on a full map: the reader refills one store on each
// pass, while the writer turns a store filled once, before the timing, into a new string. Both
// count points as items, so their rates can be compared.
constexpr int kAllPoints = support::kUnits * support::kPoints;

void BM_ReadLines(benchmark::State &state) {
  const std::string value = support::FullLinesValue();
  auto data = std::make_unique<DrawData>();
  for (auto _ : state) {
    ClearStore(*data);
    ReadLines(value, *data);
    benchmark::DoNotOptimize(data->num_units);
  }
  // Tested after the loop, so the check adds nothing to the measured time; it sees the store as
  // the last pass left it.
  if (data->num_units != support::kUnits)
    state.SkipWithError("the value did not load as 100 units");
  state.SetItemsProcessed(state.iterations() * kAllPoints);
}
BENCHMARK(BM_ReadLines);

void BM_WriteMap(benchmark::State &state) {
  auto data = std::make_unique<DrawData>();
  ReadLines(support::FullLinesValue(), *data);
  std::vector<TownEntry> towns;
  for (const support::Town &town : support::FullTowns())
    towns.push_back({town.name, static_cast<Position>(town.x), static_cast<Position>(town.y)});
  for (auto _ : state) {
    std::string text = WriteMap(*data, towns);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kAllPoints);
}
BENCHMARK(BM_WriteMap);

} // namespace

BENCHMARK_MAIN();
