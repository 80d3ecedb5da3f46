// A zoom and a save with 10,000 towns: what the toolkit and the server pay per town.
#include "sections.h"

#include <filesystem>

namespace bench {

Clock::time_point LastRun(const std::vector<pid_t> &pids, milliseconds quiet) {
  const auto run_time = [&] {
    unsigned long long sum = 0;
    for (const pid_t pid : pids)
      sum += RunTime(pid);
    return sum;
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

Clock::time_point LastRun(pid_t pid, milliseconds quiet) {
  return LastRun(std::vector<pid_t>{pid}, quiet);
}

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The waits of one save as a user sees them. dialog: the click on File > Save... to quarn and
// the server both at rest with the dialog up. gone: Return in it to the file written and the
// dialog unmapped, as polled. idle: Return to both at rest again, what the dialog covered
// repainted; Motif arms the default button for 100 ms on Return, and its timer ends this.
struct SaveWaits {
  double dialog = 0, gone = 0, idle = 0;
};

SaveWaits WholeSave(Display *display, const support::MainWindow &window,
                    const std::vector<pid_t> &busy, const std::string &path) {
  constexpr milliseconds kQuiet(300);
  std::filesystem::remove(path);
  const std::vector<Window> entries =
      support::OpenMenu(display, window.file_cascade, 2, support::kTimeout);
  if (entries.empty())
    throw std::runtime_error("the File menu did not open");
  LastRun(busy, kQuiet);

  SaveWaits waits;
  auto start = Clock::now();
  support::ClickCentre(display, entries[0]);
  const Window selection = support::WaitForSaveDialog(display, milliseconds(60000)).selection;
  if (!selection)
    throw std::runtime_error("the save dialog did not appear");
  waits.dialog = Seconds(LastRun(busy, kQuiet) - start);

  support::ClickCentre(display, selection);
  support::TypeOver(display, path);
  LastRun(busy, kQuiet);
  start = Clock::now();
  PressKey(display, "Return");
  if (!support::WaitUntil(
          [&] {
            return std::filesystem::exists(path) &&
                   !support::FindTopLevel(display, "Save graphics_popup");
          },
          std::chrono::seconds(60)))
    throw std::runtime_error("the save with 10,000 towns wrote no file or left the dialog up");
  waits.gone = Seconds(Clock::now() - start);
  waits.idle = Seconds(LastRun(busy, kQuiet) - start);
  return waits;
}

} // namespace

void ManyTowns(Table &table, Display *display, const std::string &home) {
  constexpr int kTowns = 10000;
  const std::string resources = home + "/towns.ad", saved = home + "/towns-saved.ad";
  WriteFile(resources, TownsResources(kTowns));
  // QUARN_BENCH_QUARN: another quarn binary, an older build for instance.
  const char *other = std::getenv("QUARN_BENCH_QUARN");
  const std::string binary = other ? other : QUARN_BINARY;
  const auto start_quarn = [&](pid_t *quarn) {
    *quarn = Spawn({binary}, {{"XENVIRONMENT", resources}});
    const support::MainWindow window =
        AwaitMainWindow(display, milliseconds(60000), "quarn with 10,000 towns did not appear");
    LastRun(*quarn, milliseconds(300));
    return window;
  };
  pid_t quarn = 0;
  const support::MainWindow window = start_quarn(&quarn);

  // A click in the trough beside the slider moves it by a page: the right of the trough zooms
  // in (1000 to 2590 pixels wide), the left back out.
  const std::vector<Window> scales = support::Scales(display, window);
  if (scales.empty())
    throw std::runtime_error("no scale found");
  const Window bar = support::Children(display, scales[0]).at(0);
  const support::Box trough = support::Geometry(display, bar);
  std::vector<double> zoom_in, zoom_out;
  const int rounds = std::max(3, Rounds() / 6);
  for (int round = 0; round < rounds; ++round)
    for (const bool in : {true, false}) {
      const auto start = Clock::now();
      support::ClickIn(display, bar, in ? trough.width - 12 : 12, trough.height / 2);
      const double seconds = Seconds(LastRun(quarn, milliseconds(300)) - start);
      const int width = support::Geometry(display, window.work_area).width;
      if (width != (in ? 2590 : 1000))
        throw std::runtime_error("the click in the scale's trough left the work area " +
                                 std::to_string(width) + " wide");
      (in ? zoom_in : zoom_out).push_back(seconds);
    }
  Reap(quarn);

  // The first save of a session creates the dialog, a later one maps it again: a fresh quarn
  // for each round, saving twice.
  const pid_t server = ServerPid();
  std::vector<SaveWaits> first, later;
  for (int round = 0; round < rounds; ++round) {
    const support::MainWindow main = start_quarn(&quarn);
    first.push_back(WholeSave(display, main, {quarn, server}, saved));
    later.push_back(WholeSave(display, main, {quarn, server}, saved));
    Reap(quarn);
  }
  const auto median = [](const std::vector<SaveWaits> &saves, auto figure) {
    std::vector<double> values;
    for (const SaveWaits &waits : saves)
      values.push_back(figure(waits));
    return Median(values);
  };

  table.Section("7. 10,000 towns loaded at start-up (median of " + std::to_string(rounds) +
                ", s): a zoom from the click to quarn's last run; a save's waits, each until "
                "quarn and the server have both stopped running");
  table.Row("quarn measured",
            binary.substr(binary.rfind('/') + 1) + (other ? " (QUARN_BENCH_QUARN)" : ""));
  table.Row("zoom in, scale_w 1000 to 2590 (page step)", Fixed(Median(zoom_in), 3),
            "< 0.5 required", Verdict(Median(zoom_in) < 0.5));
  table.Row("zoom out, scale_w 2590 to 1000", Fixed(Median(zoom_out), 3), "< 0.5 required",
            Verdict(Median(zoom_out) < 0.5));
  for (const auto &[what, saves] : {std::pair{"first save", &first}, {"later save", &later}}) {
    const std::string name = what;
    table.Row(name + ": Save... to the dialog up, all at rest",
              Fixed(median(*saves, [](const SaveWaits &w) { return w.dialog; }), 3));
    table.Row(name + ": Return to the file written, dialog gone",
              Fixed(median(*saves, [](const SaveWaits &w) { return w.gone; }), 3));
    table.Row(name + ": Return to all repainted and at rest",
              Fixed(median(*saves, [](const SaveWaits &w) { return w.idle; }), 3));
    const double both = median(*saves, [](const SaveWaits &w) { return w.dialog + w.idle; });
    table.Row(name + ": the two waits, Save... and Return", Fixed(both, 3), "< 0.2 required",
              Verdict(both < 0.2));
  }
}

} // namespace bench
