// quarn over a slow link: a proxy holds each direction back by 10 ms, a 20 ms round trip as on
// a typical ssh -X link. What counts there is how often the program waits for an answer.
#include "delay_proxy.h"
#include "sections.h"
#include "support/full_map.h"

namespace bench {
namespace {

constexpr std::chrono::milliseconds kDelay{10};
// Quiet on the link for this long after the first exposure: the window is painted.
constexpr milliseconds kQuiet{300};

struct Painted {
  int waits = 0;
  double seconds = 0; // from the start of the process to its last bytes reaching the server
};

// Runs a program on the proxy's display until it has painted its window: an Expose has
// reached it and what it sent in answer has reached the server, with nothing after that.
Painted StartUp(DelayProxy &proxy, const std::vector<std::string> &args, Env env) {
  env.emplace_back("DISPLAY", proxy.display());
  proxy.Reset();
  const auto start = Clock::now();
  const pid_t pid = Spawn(args, env);
  const auto deadline = start + std::chrono::seconds(120);
  LinkStats stats;
  for (;;) {
    std::this_thread::sleep_for(milliseconds(5));
    stats = proxy.Stats();
    if (stats.exposed && stats.last_to_server >= stats.first_expose &&
        Clock::now() - stats.last_to_server >= kQuiet)
      break;
    if (Clock::now() > deadline) {
      Reap(pid);
      throw std::runtime_error("no painted window over the slow link for " + args[0]);
    }
  }
  Reap(pid);
  std::this_thread::sleep_for(milliseconds(50)); // the server forgets the windows
  return {stats.waits, std::chrono::duration<double>(stats.last_to_server - start).count()};
}

// The lag of the rubber band: from a motion of the pointer to the band's request reaching the
// server, over the link.
double RubberBandLag(DelayProxy &proxy, Display *display) {
  const pid_t quarn = Spawn({QUARN_BINARY}, {{"DISPLAY", proxy.display()}});
  const support::MainWindow window =
      AwaitMainWindow(display, milliseconds(30000), "quarn did not appear over the slow link");
  LastRun(quarn, kQuiet);
  int x, y;
  RootPosition(display, window.work_area, &x, &y);
  x += window.view.x + 20, y += window.view.y + 20;
  Click(display, x, y);
  LastRun(quarn, kQuiet);
  std::vector<double> lags;
  for (int i = 0; i < 200; ++i) {
    const long before = proxy.Stats().bytes_to_server;
    const auto start = Clock::now();
    MovePointer(display, x + 10 + i % 300, y + 10 + i / 300 * 20);
    while (proxy.Stats().bytes_to_server == before &&
           Clock::now() - start < std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    lags.push_back(std::chrono::duration<double>(proxy.Stats().last_to_server - start).count());
  }
  Reap(quarn);
  std::this_thread::sleep_for(milliseconds(50));
  return Median(lags);
}

} // namespace

void SlowLink(Table &table, Display *display, const std::string &home) {
  DelayProxy proxy(DisplayString(display), kDelay);
  const std::string full = home + "/link-full.ad", towns1000 = home + "/link-1000.ad",
                    towns10000 = home + "/link-10000.ad";
  WriteFile(full, FullMapResources(true));
  WriteFile(towns1000, TownsResources(1000));
  WriteFile(towns10000, TownsResources(10000));
  struct Subject {
    std::string label;
    std::vector<std::string> args;
    Env env;
    int rounds;
    std::vector<double> waits, seconds;
  };
  const int rounds = std::max(3, Rounds() / 4);
  std::vector<Subject> subjects = {
      {"bare Motif main window", {BASELINE_BINARY}, {}, rounds, {}, {}},
      {"quarn, empty map", {QUARN_BINARY}, {}, rounds, {}, {}},
      {"quarn, full map (10,000 points, 100 towns)",
       {QUARN_BINARY},
       {{"XENVIRONMENT", full}},
       rounds,
       {},
       {}},
      {"quarn, 1000 towns", {QUARN_BINARY}, {{"XENVIRONMENT", towns1000}}, rounds, {}, {}},
      {"quarn, 10,000 towns", {QUARN_BINARY}, {{"XENVIRONMENT", towns10000}}, 3, {}, {}},
  };
  for (int round = 0; round < rounds; ++round)
    for (Subject &subject : subjects)
      if (round < subject.rounds) {
        const Painted painted = StartUp(proxy, subject.args, subject.env);
        subject.waits.push_back(painted.waits);
        subject.seconds.push_back(painted.seconds);
      }
  const double lag = RubberBandLag(proxy, display);

  table.Section(std::string("6. Over a slow link (").append(std::to_string(kDelay.count())) +
                " ms each way through bench/delay_proxy): start-up to the painted window, "
                "round trips waited (the set-up included) and seconds (median of " +
                std::to_string(rounds) + ", 3 for 10,000 towns)");
  const double baseline = Median(subjects[0].waits);
  for (const Subject &subject : subjects) {
    const double waits = Median(subject.waits);
    // The verdict is for the empty and the full map; the many towns show what a town costs.
    const size_t index = static_cast<size_t>(&subject - subjects.data());
    const bool compared = index == 1 || index == 2;
    table.Row(subject.label + ", waits / s",
              Fixed(waits, 0) + " / " + Fixed(Median(subject.seconds), 2),
              compared ? "<= " + Fixed(baseline, 0) + " baseline" : "",
              compared ? Verdict(waits <= baseline) : "");
  }
  table.Row("rubber band: motion to its request at the server (ms)", Fixed(lag * 1000, 1),
            std::string("limit ").append(std::to_string(2 * kDelay.count())));
}

} // namespace bench
