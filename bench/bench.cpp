// The benchmark: quarn on a private Xvfb, side by side with a bare Motif program, by requests on
// the wire, start-up time, memory and the cost of the map's text. Prints one table and writes it
// to the file named on the command line.
#include "bench_support.h"
#include "sections.h"
#include "support/full_map.h"
#include "support/xtrace.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace bench;

class Bench {
public:
  Bench() {
    lines_only_ = home_ + "/lines.ad";
    full_ = home_ + "/full.ad";
    WriteFile(lines_only_, support::FullMapResources(false));
    WriteFile(full_, support::FullMapResources(true));
  }
  void RubberBand(Table &table);
  void Repaint(Table &table);
  void StartUp(Table &table);
  void Save(Table &table);
  void Memory(Table &table);
  Display *display() const { return display_; }
  const std::string &home() const { return home_; }

private:
  support::MainWindow WaitForMainWindow() {
    return AwaitMainWindow(display_, milliseconds(10000), "quarn's main window did not appear");
  }

  // Time from the start of a program to the map of its top-level window, when the server exposes
  // every window in it; the program's peak resident size once it has handled that exposure.
  std::pair<double, long> TimeToExposure(const std::vector<std::string> &args, const Env &env);

  const PrivateDisplay screen_;
  const std::string &home_ = screen_.home();
  Display *const display_ = screen_.display();
  std::string lines_only_, full_;
  long motion_rss_ = 0;
  std::vector<std::pair<std::string, double>> start_rss_; // median peak by program
};

void Bench::RubberBand(Table &table) {
  TraceProxy proxy(home_ + "/motion.trace");
  WireLog log(proxy);
  const pid_t quarn = Spawn({QUARN_BINARY}, {{"DISPLAY", proxy.display()}});
  const support::MainWindow window = WaitForMainWindow();
  int x, y;
  RootPosition(display_, window.work_area, &x, &y);
  x += window.view.x + 20, y += window.view.y + 20;
  log.Watch(window.work_area, "ButtonPress");
  Click(display_, x, y);
  log.ReadUntil([&] { return log.XorLineSeen(); }, milliseconds(5000));

  const auto path = [&](int moves, int from) {
    std::vector<XPoint> points;
    for (int i = from; i < from + moves; ++i)
      points.push_back(
          {static_cast<short>(x + 10 + i % 400), static_cast<short>(y + 10 + (i / 400) % 8 * 30)});
    return points;
  };
  constexpr int kMoves = 1000, kLongMoves = 10000;
  if (!TallyMotions(display_, log, quarn, window.work_area, path(kMoves, 0), milliseconds(5000)))
    throw std::runtime_error("quarn did not answer a motion event");
  const std::vector<RequestTally> tallies = log.tallies();
  const RequestTally sum = Sum(tallies);
  const double n = static_cast<double>(tallies.size());
  // The rest of 10,000 motions, for the memory figure.
  if (!TallyMotions(display_, log, quarn, window.work_area, path(kLongMoves - kMoves, kMoves),
                    milliseconds(5000)))
    throw std::runtime_error("quarn did not answer a motion event");
  WaitIdle(quarn);
  motion_rss_ = Reap(quarn);

  const double xor_segments = sum.xor_segments / n, line_requests = sum.line_requests / n,
               replies = sum.round_trips / n,
               others = (sum.total() - sum.requests.at("PolySegment")) / n;
  table.Section("1. Rubber band: X requests per motion event while drawing (" +
                std::to_string(tallies.size()) + " events, through xtrace)");
  table.Row("line requests (PolySegment) per event", Fixed(line_requests, 3), "<= 2 limit",
            Verdict(line_requests <= 2));
  table.Row("segments drawn with the XOR GC per event", Fixed(xor_segments, 3), "2 limit",
            Verdict(xor_segments == 2));
  table.Row("requests that wait for a reply per event", Fixed(replies, 3), "0 limit",
            Verdict(replies == 0));
  table.Row("other requests per event", Fixed(others, 3), "0 limit", Verdict(others == 0));
  std::string kinds;
  for (const auto &[name, count] : sum.requests)
    kinds.append(kinds.empty() ? "" : ", ").append(name).append(" ").append(Fixed(count / n, 3));
  table.Row("requests by kind per event: " + kinds, "");
  table.Row("(Xlib merges the two XDrawLine calls into one PolySegment)", "");
}

void Bench::Repaint(Table &table) {
  TraceProxy proxy(home_ + "/expose.trace");
  WireLog log(proxy);
  const pid_t quarn =
      Spawn({QUARN_BINARY}, {{"DISPLAY", proxy.display()}, {"XENVIRONMENT", lines_only_}});
  const support::MainWindow window = WaitForMainWindow();
  WaitIdle(quarn);
  int x, y;
  RootPosition(display_, window.work_area, &x, &y);
  // A window over the visible part of the work area; taking it away exposes that one rectangle.
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window cover = XCreateWindow(display_, DefaultRootWindow(display_), x + window.view.x,
                                     y + window.view.y, static_cast<unsigned>(window.view.width),
                                     static_cast<unsigned>(window.view.height), 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  // The start-up's own exposures are read first, and the pointer kept off the window, so that
  // only the repaints are tallied.
  log.ReadUntilQuiet(quarn, display_, milliseconds(10000));
  MovePointer(display_, DisplayWidth(display_, 0) - 1, DisplayHeight(display_, 0) - 1);
  log.Watch(window.work_area, "Expose");
  std::vector<RequestTally> callbacks;
  for (int round = 0; round < Rounds(); ++round) {
    XMapRaised(display_, cover);
    XSync(display_, False);
    XUnmapWindow(display_, cover);
    XSync(display_, False);
    log.ReadUntilQuiet(quarn, display_, milliseconds(10000));
  }
  callbacks = log.tallies();
  XDestroyWindow(display_, cover);
  Reap(quarn);

  std::vector<double> lines, points, replies, others;
  for (const RequestTally &tally : callbacks) {
    lines.push_back(tally.line_requests);
    points.push_back(tally.points);
    replies.push_back(tally.round_trips);
    others.push_back(tally.total() - tally.line_requests);
  }
  table.Section("2. Repaint: X requests per expose callback, 100 units of 100 points (" +
                std::to_string(callbacks.size()) + " exposures, through xtrace)");
  table.Row("line requests (PolyLine), median", Fixed(Median(lines), 0), "<= 100 limit",
            Verdict(Median(lines) <= 100 && *std::max_element(lines.begin(), lines.end()) <= 100));
  table.Row("points sent, median", Fixed(Median(points), 0));
  table.Row("requests that wait for a reply, most in one",
            Fixed(*std::max_element(replies.begin(), replies.end()), 0), "0 limit",
            Verdict(*std::max_element(replies.begin(), replies.end()) == 0));
  table.Row("other requests, most in one",
            Fixed(*std::max_element(others.begin(), others.end()), 0));
}

std::pair<double, long> Bench::TimeToExposure(const std::vector<std::string> &args,
                                              const Env &env) {
  const auto start = Clock::now();
  const pid_t pid = Spawn(args, env);
  double seconds = -1;
  const auto deadline = start + std::chrono::seconds(20);
  while (seconds < 0 && Clock::now() < deadline) {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      // Without a window manager the shell maps straight on the root; menus and Motif's drag
      // window are override-redirect.
      if (event.type == MapNotify && !event.xmap.override_redirect) {
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        break;
      }
    }
    if (seconds < 0) {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 10);
    }
  }
  if (seconds < 0)
    throw std::runtime_error("no top-level window mapped for " + args[0]);
  WaitIdle(pid);
  const long rss = Reap(pid);
  // The windows of this run go before the next one starts.
  XSync(display_, False);
  std::this_thread::sleep_for(milliseconds(50));
  XSync(display_, True);
  return {seconds, rss};
}

void Bench::StartUp(Table &table) {
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  struct Subject {
    std::string label;
    std::vector<std::string> args;
    Env env;
    std::vector<double> seconds, rss;
  };
  std::vector<Subject> subjects = {
      {"bare Motif main window", {BASELINE_BINARY}, {}, {}, {}},
      {"quarn, empty map", {QUARN_BINARY}, {}, {}, {}},
      {"quarn, full map (10,000 points, 100 towns)",
       {QUARN_BINARY},
       {{"XENVIRONMENT", full_}},
       {},
       {}},
      // Which part of the full map's cost is its lines, and so which part its towns.
      {"quarn, lines only (10,000 points)",
       {QUARN_BINARY},
       {{"XENVIRONMENT", lines_only_}},
       {},
       {}},
  };
  // One warm-up each: the first Motif client on a server creates the drag window for all.
  for (Subject &subject : subjects)
    TimeToExposure(subject.args, subject.env);
  // Side by side: each round runs every one, in an order that turns round by round.
  const int rounds = Rounds();
  for (int round = 0; round < rounds; ++round)
    for (size_t k = 0; k < subjects.size(); ++k) {
      Subject &subject = subjects[(k + static_cast<size_t>(round)) % subjects.size()];
      const auto [seconds, rss] = TimeToExposure(subject.args, subject.env);
      subject.seconds.push_back(seconds * 1000);
      subject.rss.push_back(static_cast<double>(rss));
    }
  XSelectInput(display_, DefaultRootWindow(display_), NoEventMask);

  table.Section("3. Start-up: process start to the map of the top-level window, which exposes "
                "the work area (median of " +
                std::to_string(rounds) + " rounds, ms)");
  for (const Subject &subject : subjects)
    table.Row(subject.label, Fixed(Median(subject.seconds), 1));
  const double baseline = Median(subjects[0].seconds), empty = Median(subjects[1].seconds),
               full = Median(subjects[2].seconds);
  std::vector<double> full_ratios, empty_ratios;
  for (int round = 0; round < rounds; ++round) {
    full_ratios.push_back(subjects[2].seconds[round] / subjects[1].seconds[round]);
    empty_ratios.push_back(subjects[1].seconds[round] / subjects[0].seconds[round]);
  }
  // No target: locally a round trip costs nothing, and these milliseconds are not what a user
  // waits for; over a slow link (section 6) the round trips are.
  table.Row("full / empty (ratio of medians)", Fixed(full / empty, 3));
  table.Row("full / empty (median of per-round ratios)", Fixed(Median(full_ratios), 3));
  table.Row("lines only / empty (ratio of medians)", Fixed(Median(subjects[3].seconds) / empty, 3));
  table.Row("empty / baseline (ratio of medians)", Fixed(empty / baseline, 3));
  table.Row("empty / baseline (median of per-round ratios)", Fixed(Median(empty_ratios), 3));

  for (const Subject &subject : subjects)
    start_rss_.emplace_back(subject.label, Median(subject.rss));
}

void Bench::Memory(Table &table) {
  table.Section("5. Memory: peak resident size after start-up (KiB, median) and after motion");
  for (const auto &[label, rss] : start_rss_)
    table.Row(label, Fixed(rss, 0));
  table.Row("quarn, empty map, after 10,000 motion events", std::to_string(motion_rss_));
}

bool Traced(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("TracerPid:", 0) == 0)
      return std::atol(line.c_str() + 10) != 0;
  return false;
}

void Bench::Save(Table &table) {
  const pid_t quarn = Spawn({QUARN_BINARY}, {{"XENVIRONMENT", full_}});
  const support::MainWindow window = WaitForMainWindow();
  WaitIdle(quarn);
  const std::string saved = home_ + "/saved.ad", log = home_ + "/save.strace";
  OpenSaveDialog(display_, window, saved);
  WaitIdle(quarn);
  // Attached for OK alone: the system calls of one save, the dialog's own work included.
  const pid_t tracer = Spawn({"strace", "-C", "-y", "-o", log, "-p", std::to_string(quarn)});
  if (!support::WaitUntil([&] { return Traced(quarn); }))
    throw std::runtime_error("strace did not attach");
  PressKey(display_, "Return");
  support::WaitUntil([&] { return std::filesystem::exists(saved); });
  WaitIdle(quarn);
  kill(tracer, SIGINT);
  waitpid(tracer, nullptr, 0);
  Reap(quarn);

  long file_writes = 0, file_bytes = 0, other_writes = 0, total_calls = 0;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const bool write = line.rfind("write(", 0) == 0 || line.rfind("writev(", 0) == 0;
    // The map goes to a new file beside the old one, which is then renamed over it.
    if (write && line.find("<" + home_ + "/") != std::string::npos) {
      ++file_writes;
      file_bytes += std::atol(line.c_str() + line.rfind("= ") + 2);
    } else if (write) {
      ++other_writes;
    }
    std::istringstream fields(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    if (!words.empty() && words.back() == "total" && words.size() >= 5)
      total_calls = std::atol(words[3].c_str());
  }
  const long size = static_cast<long>(std::filesystem::file_size(saved));
  table.Row("save of the full map: write calls to the file", std::to_string(file_writes),
            "limit 1");
  table.Row("  bytes written to it / size of the file",
            std::to_string(file_bytes) + " / " + std::to_string(size));
  table.Row("  other write calls (the X connection)", std::to_string(other_writes));
  table.Row("  system calls of the whole save (strace -c)", std::to_string(total_calls));
}

void MapText(Table &table) {
  const std::string command = std::string(MAP_TEXT_BENCH) +
                              " --benchmark_repetitions=" + std::to_string(Rounds()) +
                              " --benchmark_report_aggregates_only=true --benchmark_format=csv"
                              " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe)
    throw std::runtime_error("cannot run " + command);
  table.Section("4. The map's text: Google Benchmark, median of " + std::to_string(Rounds()) +
                " repetitions; one save under strace");
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) {
    // "name",iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,...
    std::vector<std::string> fields;
    std::istringstream line(buffer);
    for (std::string field; std::getline(line, field, ',');)
      fields.push_back(field);
    if (fields.size() < 7 || fields[0].find("_median") == std::string::npos)
      continue;
    const double per_second = std::atof(fields[6].c_str());
    const std::string name = fields[0].substr(1, fields[0].find("_median") - 1);
    table.Row(name + ", ns per point", Fixed(per_second > 0 ? 1e9 / per_second : 0, 2));
    table.Row(name + ", whole map (" + fields[4] + ")", Fixed(std::atof(fields[3].c_str()), 0));
  }
}

// 6. What the screen costs: the requests and bytes that quarn sends to repaint what a scroll, a
// drag of the scroll bar and the save dialog uncover, and the time of one zoom step with 10,000
// towns. QUARN_BENCH_QUARN names another quarn binary to measure, an older build for instance.
class ScreenCost {
public:
  ScreenCost(Display *display, const std::string &home) : display_(display), home_(home) {
    const char *other = std::getenv("QUARN_BENCH_QUARN");
    binary_ = other ? other : QUARN_BINARY;
    full_ = home + "/screen-full.ad";
    WriteFile(full_, support::FullMapResources(true));
    towns_ = home + "/screen-towns.ad";
    WriteFile(towns_, "quarn.lines: " + FullLinesValue() + "\n" + TownsResources(10000));
  }

  void Run(Table &table) {
    table.Section("8. The screen: requests and bytes to quarn's server for what is uncovered, "
                  "full map (through xtrace); a zoom step with 10,000 towns");
    table.Row("quarn measured",
              binary_.substr(binary_.rfind('/') + 1) +
                  (std::getenv("QUARN_BENCH_QUARN") ? " (QUARN_BENCH_QUARN)" : ""));
    if (!std::getenv("QUARN_BENCH_NO_TRACE"))
      Traced(table);
    ZoomWithTowns(table);
  }

private:
  struct Wire {
    long requests = 0, bytes = 0;
  };

  // The requests that the program sends from now until it has been quiet for a while.
  Wire Drain(TraceProxy &proxy, milliseconds quiet = milliseconds(300)) {
    Wire wire;
    auto last = Clock::now();
    while (Clock::now() - last < quiet) {
      const std::vector<TraceLine> lines = proxy.NewLines();
      for (const TraceLine &line : lines)
        if (line.kind == TraceLine::Kind::Request)
          ++wire.requests, wire.bytes += line.length;
      if (!lines.empty())
        last = Clock::now();
      std::this_thread::sleep_for(milliseconds(2));
    }
    return wire;
  }

  // The vertical scroll bar of the main window: its tall, narrow child.
  Window ScrollBar(const support::MainWindow &window) {
    const Window main = support::Parent(display_, support::Parent(display_, window.work_area));
    for (Window child : support::Children(display_, main)) {
      const support::Box box = support::Geometry(display_, child);
      if (box.width < 40 && box.height > 100 && support::Viewable(display_, child))
        return child;
    }
    throw std::runtime_error("no vertical scroll bar");
  }

  // Both scales to their top, 16000: End on each.
  void ZoomToTop(const support::MainWindow &window) {
    for (Window scale : support::Scales(display_, window)) {
      support::FocusScale(display_, scale);
      PressKey(display_, "End");
    }
    if (!support::WaitUntil(
            [&] {
              const support::Box work = support::Geometry(display_, window.work_area);
              return work.width == 16000 && work.height == 16000;
            },
            milliseconds(60000)))
      throw std::runtime_error("the work area did not grow to 16000");
  }

  // A click on the scroll bar's lower arrow: one step down by the bar's increment.
  Wire ScrollStep(TraceProxy &proxy, Window bar) {
    const support::Box box = support::Geometry(display_, bar);
    Drain(proxy);
    support::ClickIn(display_, bar, box.width / 2, box.height - 5);
    return Drain(proxy);
  }

  void Traced(Table &table) {
    TraceProxy proxy(home_ + "/screen.trace");
    const pid_t quarn = Spawn({binary_}, {{"DISPLAY", proxy.display()}, {"XENVIRONMENT", full_}});
    const support::MainWindow window =
        AwaitMainWindow(display_, milliseconds(10000), "quarn's main window did not appear");
    WaitIdle(quarn);
    const Window bar = ScrollBar(window);

    const auto top_of_view = [&] { return support::VisiblePart(display_, window.work_area).y; };
    int from = top_of_view();
    const Wire step = ScrollStep(proxy, bar);
    table.Row("scroll step at zoom 1000: requests", std::to_string(step.requests));
    table.Row("scroll step at zoom 1000: bytes", std::to_string(step.bytes));
    table.Row("  the view moved down by (pixels)", std::to_string(top_of_view() - from));

    // The slider dragged down for 0.6 s, a motion every 20 ms.
    const support::Box box = support::Geometry(display_, bar);
    int x, y;
    RootPosition(display_, bar, &x, &y);
    // The slider lies between the two square arrows, where the view lies in the work area.
    Drain(proxy);
    from = top_of_view();
    const support::Box view = support::VisiblePart(display_, window.work_area);
    const support::Box work = support::Geometry(display_, window.work_area);
    const int trough = box.height - 2 * box.width;
    const int grip = box.width + trough * (view.y + view.height / 2) / work.height;
    MovePointer(display_, x + box.width / 2, y + grip);
    PressButton(display_, 1);
    for (int i = 1; i <= 30; ++i) {
      MovePointer(display_, x + box.width / 2, y + grip + i * 4);
      std::this_thread::sleep_for(milliseconds(20));
    }
    ReleaseButton(display_, 1);
    const Wire drag = Drain(proxy);
    table.Row("scroll-bar drag of 0.6 s: bytes", std::to_string(drag.bytes));
    table.Row("  the view moved down by (pixels)", std::to_string(top_of_view() - from));

    OpenSaveDialog(display_, window, home_ + "/screen-saved.ad");
    WaitIdle(quarn);
    Drain(proxy);
    PressKey(display_, "Return");
    const Wire save = Drain(proxy);
    table.Row("save dialog closing (OK, by Return): bytes", std::to_string(save.bytes));

    ZoomToTop(window);
    WaitIdle(quarn);
    const Wire top = ScrollStep(proxy, bar);
    table.Row("scroll step at zoom 16000: requests", std::to_string(top.requests));
    table.Row("scroll step at zoom 16000: bytes", std::to_string(top.bytes));
    Reap(quarn);
  }

  // One step of a scale by a tenth of its range (Control with Right or Left) with 10,000 towns:
  // from the key to the moment both the program and the server stop using the processor (the window
  // is frozen until then), median of a few.
  void ZoomWithTowns(Table &table) {
    const pid_t quarn = Spawn({binary_}, {{"XENVIRONMENT", towns_}});
    const support::MainWindow window =
        AwaitMainWindow(display_, milliseconds(60000), "quarn's main window did not appear");
    WaitIdle(quarn);
    support::FocusScale(display_, support::Scales(display_, window).at(0));
    WaitIdle(quarn);
    const support::Box before = support::Geometry(display_, window.work_area);
    const pid_t server = bench::ServerPid();
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
      const auto start = Clock::now();
      support::PressChord(display_, "Control_L", round % 2 ? "Left" : "Right");
      const auto busy = [&] { return CpuTicks(quarn) + CpuTicks(server); };
      long ticks = busy();
      auto busy_until = start;
      for (auto last = Clock::now(); Clock::now() - last < milliseconds(300);) {
        std::this_thread::sleep_for(milliseconds(5));
        const long now = busy();
        if (now != ticks)
          ticks = now, last = busy_until = Clock::now();
      }
      times.push_back(std::chrono::duration<double>(busy_until - start).count());
    }
    // Five steps, the last one up: one side of the work area is a tenth of the range longer.
    const support::Box after = support::Geometry(display_, window.work_area);
    const bool zoomed = after.width + after.height == before.width + before.height + 1590;
    Reap(quarn);
    table.Row("zoom step, 10,000 towns and the full map's lines: s, median of 5",
              zoomed ? Fixed(Median(times), 2) : "no zoom seen", "< 0.5",
              Verdict(zoomed && Median(times) < 0.5));
  }

  Display *display_;
  std::string home_, binary_, full_, towns_;
};

int Cores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0
             ? CPU_COUNT(&set)
             : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RESULTS-FILE\n", argv[0]);
    return 2;
  }
  Table table;
  try {
    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    table.out << "quarn benchmark, " << date << ", " << Cores() << " cores (nproc), " << Rounds()
              << " rounds, private Xvfb\n"
              << "targets: limit = the least the X protocol or the file allows for the job;\n"
              << "  baseline = the bare Motif main window (tests/support/bare_motif.cpp) measured "
                 "the same "
                 "way;\n"
              << "  required = the responsiveness asked of the program\n";
    Bench bench;
    // QUARN_BENCH_ONLY=slow runs only the slow link and the many towns; =towns only the many
    // towns; =screen only the cost of repainting the screen; =actions only each action over the
    // slow link.
    const char *only_env = std::getenv("QUARN_BENCH_ONLY");
    const std::string only = only_env ? only_env : "";
    if (only.empty()) {
      bench.RubberBand(table);
      bench.Repaint(table);
      bench.StartUp(table);
      MapText(table);
      bench.Save(table);
      bench.Memory(table);
    }
    if (only.empty() || only == "slow")
      bench::SlowLink(table, bench.display(), bench.home());
    if (only.empty() || only == "slow" || only == "towns")
      bench::ManyTowns(table, bench.display(), bench.home());
    if (only.empty() || only == "screen")
      ScreenCost(bench.display(), bench.home()).Run(table);
    if (only.empty() || only == "actions")
      bench::Actions(table, bench.display(), bench.home());
    if (only.empty() || only == "sizes")
      bench::Sizes(table, bench.display(), bench.home());
  } catch (const std::exception &error) {
    std::fprintf(stderr, "bench: %s\n", error.what());
    return 1;
  }
  std::fputs(table.out.str().c_str(), stdout);
  std::ofstream(argv[1]) << table.out.str();
}
