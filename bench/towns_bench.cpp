// A zoom and a save with 10,000 towns: what the toolkit and the server pay per town.
#include "sections.h"

#include <filesystem>

namespace bench {

std::string TownsResources(int count) {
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

Clock::time_point LastRun(pid_t pid, milliseconds quiet) {
  const std::string path = std::string("/proc/").append(std::to_string(pid)).append("/schedstat");
  const auto run_time = [&] {
    unsigned long long ns = 0;
    std::ifstream(path) >> ns;
    return ns;
  };
  unsigned long long last = run_time();
  auto last_change = Clock::now();
  while (Clock::now() - last_change < quiet) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    const unsigned long long now = run_time();
    if (now != last)
      last = now, last_change = Clock::now();
  }
  return last_change;
}

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

void ManyTowns(Table &table, Display *display, const std::string &home) {
  constexpr int kTowns = 10000;
  const std::string resources = home + "/towns.ad", saved = home + "/towns-saved.ad";
  WriteFile(resources, TownsResources(kTowns));
  const pid_t quarn = Spawn({QUARN_BINARY}, {{"XENVIRONMENT", resources}});
  std::optional<e2e::MainWindow> window;
  if (!e2e::WaitUntil([&] { return (window = e2e::FindMainWindow(display)).has_value(); },
                      std::chrono::seconds(60)))
    throw std::runtime_error("quarn with 10,000 towns did not appear");
  LastRun(quarn, milliseconds(300));

  // A click in the trough beside the slider moves it by a page: the right of the trough zooms
  // in (1000 to 2590 pixels wide), the left back out.
  // scale_w is the upper of the command window's two children that have a child.
  Window scale_w = 0;
  for (const Window child : e2e::Children(display, e2e::Parent(display, window->text_field)))
    if (!e2e::Children(display, child).empty() &&
        (!scale_w || e2e::Geometry(display, child).y < e2e::Geometry(display, scale_w).y))
      scale_w = child;
  if (!scale_w)
    throw std::runtime_error("no scale found");
  const Window bar = e2e::Children(display, scale_w).at(0);
  const e2e::Box trough = e2e::Geometry(display, bar);
  std::vector<double> zoom_in, zoom_out;
  const int rounds = std::max(3, Rounds() / 6);
  for (int round = 0; round < rounds; ++round)
    for (const bool in : {true, false}) {
      const auto start = Clock::now();
      e2e::ClickIn(display, bar, in ? trough.width - 12 : 12, trough.height / 2);
      const double seconds = Seconds(LastRun(quarn, milliseconds(300)) - start);
      const int width = e2e::Geometry(display, window->work_area).width;
      if (width != (in ? 2590 : 1000))
        throw std::runtime_error("the click in the scale's trough left the work area " +
                                 std::to_string(width) + " wide");
      (in ? zoom_in : zoom_out).push_back(seconds);
    }

  std::vector<double> saves;
  for (int round = 0; round < rounds; ++round) {
    std::filesystem::remove(saved);
    OpenSaveDialog(display, *window, saved);
    LastRun(quarn, milliseconds(300));
    const auto start = Clock::now();
    PressKey(display, "Return");
    const double seconds = Seconds(LastRun(quarn, milliseconds(300)) - start);
    if (!std::filesystem::exists(saved))
      throw std::runtime_error("the save with 10,000 towns wrote no file");
    saves.push_back(seconds);
  }
  Reap(quarn);

  table.Section("7. 10,000 towns loaded at start-up: from the click (for the save, Return) to "
                "quarn's last run (median of " +
                std::to_string(rounds) + ", s)");
  table.Row("zoom in, scale_w 1000 to 2590 (page step)", Fixed(Median(zoom_in), 3),
            "< 0.5 required", Verdict(Median(zoom_in) < 0.5));
  table.Row("zoom out, scale_w 2590 to 1000", Fixed(Median(zoom_out), 3), "< 0.5 required",
            Verdict(Median(zoom_out) < 0.5));
  table.Row("save, OK to the file written", Fixed(Median(saves), 3), "< 0.2 required",
            Verdict(Median(saves) < 0.2));
}

} // namespace bench
