// The benchmark: quarn on a private Xvfb, side by side with a bare Motif program, by requests on
// the wire, start-up time, memory and the cost of the map's text. Prints one table and writes it
// to the file named on the command line.
#include <gtest/gtest.h> // screen.h reports through gtest; it must precede the X headers

#include "../tests/e2e/screen.h"
#include "../tests/support/xtrace.h"
#include "../tests/support/xvfb.h"
#include "full_map.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;
using e2e::Clock;
using std::chrono::milliseconds;

int Rounds() {
  const char *rounds = std::getenv("QUARN_BENCH_ROUNDS");
  return rounds ? std::max(1, std::atoi(rounds)) : 31;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A program of the bench as a child with its output discarded.
pid_t Spawn(const std::vector<std::string> &args, const Env &env = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (int null = open("/dev/null", O_WRONLY); null >= 0)
      dup2(null, STDOUT_FILENO), dup2(null, STDERR_FILENO);
    for (const auto &[name, value] : env)
      setenv(name.c_str(), value.c_str(), 1);
    std::vector<char *> argv;
    for (const std::string &arg : args)
      argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Ends a child and gives its peak resident size in KiB.
long Reap(pid_t pid) {
  kill(pid, SIGKILL);
  int status;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

// CPU time that a process has used, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14)
      utime = std::atol(field.c_str());
    if (i == 15) {
      stime = std::atol(field.c_str());
      break;
    }
  }
  return utime + stime;
}

// Waits until a process has used no CPU for a while: it has handled what it was sent.
void WaitIdle(pid_t pid) {
  long last = CpuTicks(pid);
  for (int still = 0; still < 5;) {
    std::this_thread::sleep_for(milliseconds(20));
    const long now = CpuTicks(pid);
    still = now == last ? still + 1 : 0;
    last = now;
  }
}

void WriteFile(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Table {
  std::ostringstream out;
  void Section(const std::string &title) { out << '\n' << title << '\n'; }
  void Row(const std::string &what, const std::string &figure, const std::string &target = "",
           const std::string &verdict = "") {
    char line[256];
    std::snprintf(line, sizeof line, "  %-52s %16s  %-14s %s\n", what.c_str(), figure.c_str(),
                  target.c_str(), verdict.c_str());
    out << line;
  }
};

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Verdict(bool met) { return met ? "met" : "MISSED"; }

class Bench {
public:
  Bench() : home_(IsolateResources()) {
    display_ = XOpenDisplay(nullptr);
    if (!display_)
      throw std::runtime_error("cannot open the private server");
    XSetErrorHandler(e2e::IgnoreXErrors);
    lines_only_ = home_ + "/lines.ad";
    full_ = home_ + "/full.ad";
    WriteFile(lines_only_, bench::FullMapResources(false));
    WriteFile(full_, bench::FullMapResources(true));
  }
  ~Bench() {
    XCloseDisplay(display_);
    std::filesystem::remove_all(home_);
  }

  void RubberBand(Table &table);
  void Repaint(Table &table);
  void StartUp(Table &table);
  void Save(Table &table);
  void Memory(Table &table);

private:
  std::optional<e2e::MainWindow> WaitForMainWindow() {
    std::optional<e2e::MainWindow> found;
    e2e::WaitUntil([&] { return (found = e2e::FindMainWindow(display_)).has_value(); },
                   milliseconds(10000));
    if (!found)
      throw std::runtime_error("quarn's main window did not appear");
    return found;
  }

  // Time from the start of a program to the map of its top-level window, when the server exposes
  // every window in it; the program's peak resident size once it has handled that exposure.
  std::pair<double, long> TimeToExposure(const std::vector<std::string> &args, const Env &env);

  PrivateServer server_;
  std::string home_;
  Display *display_ = nullptr;
  std::string lines_only_, full_;
  long motion_rss_ = 0;
  std::vector<std::pair<std::string, double>> start_rss_; // median peak by program
};

void Bench::RubberBand(Table &table) {
  TraceProxy proxy(home_ + "/motion.trace");
  WireLog log(proxy);
  const pid_t quarn = Spawn({QUARN_BINARY}, {{"DISPLAY", proxy.display()}});
  const e2e::MainWindow window = *WaitForMainWindow();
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
  if (!TallyMotions(display_, log, window.work_area, path(kMoves, 0), milliseconds(5000)))
    throw std::runtime_error("quarn did not answer a motion event");
  const std::vector<RequestTally> tallies = log.tallies();
  const RequestTally sum = Sum(tallies);
  const double n = static_cast<double>(tallies.size());
  // The rest of 10,000 motions, for the memory figure.
  if (!TallyMotions(display_, log, window.work_area, path(kLongMoves - kMoves, kMoves),
                    milliseconds(5000)))
    throw std::runtime_error("quarn did not answer a motion event");
  WaitIdle(quarn);
  motion_rss_ = Reap(quarn);

  const double xor_segments = sum.xor_segments / n, line_requests = sum.line_requests / n,
               replies = sum.round_trips / n,
               others = (sum.total() - sum.requests.at("PolySegment")) / n;
  table.Section("1. Rubber band: X requests per motion event while drawing (" +
                std::to_string(tallies.size()) + " events, through xtrace)");
  table.Row("line requests (PolySegment) per event", Fixed(line_requests, 3), "<= 2",
            Verdict(line_requests <= 2));
  table.Row("segments drawn with the XOR GC per event", Fixed(xor_segments, 3), "2",
            Verdict(xor_segments == 2));
  table.Row("requests that wait for a reply per event", Fixed(replies, 3), "0",
            Verdict(replies == 0));
  table.Row("other requests per event", Fixed(others, 3), "0", Verdict(others == 0));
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
  const e2e::MainWindow window = *WaitForMainWindow();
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
  log.ReadUntilQuiet(milliseconds(200));
  MovePointer(display_, DisplayWidth(display_, 0) - 1, DisplayHeight(display_, 0) - 1);
  log.Watch(window.work_area, "Expose");
  std::vector<RequestTally> callbacks;
  for (int round = 0; round < Rounds(); ++round) {
    XMapRaised(display_, cover);
    XSync(display_, False);
    XUnmapWindow(display_, cover);
    XSync(display_, False);
    log.ReadUntilQuiet(milliseconds(100));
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
  table.Row("line requests (PolyLine), median", Fixed(Median(lines), 0), "<= 100",
            Verdict(Median(lines) <= 100 && *std::max_element(lines.begin(), lines.end()) <= 100));
  table.Row("points sent, median", Fixed(Median(points), 0));
  table.Row("requests that wait for a reply, most in one",
            Fixed(*std::max_element(replies.begin(), replies.end()), 0), "0",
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
  table.Row("full / empty (ratio of medians)", Fixed(full / empty, 3), "<= 1.10",
            Verdict(full / empty <= 1.10));
  table.Row("full / empty (median of per-round ratios)", Fixed(Median(full_ratios), 3));
  table.Row("lines only / empty (ratio of medians)", Fixed(Median(subjects[3].seconds) / empty, 3));
  table.Row("empty / baseline (ratio of medians)", Fixed(empty / baseline, 3), "<= 1.15",
            Verdict(empty / baseline <= 1.15));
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

// Opens File > Save... and types the path; gives the dialog's box and the OK button's place.
struct SaveDialog {
  Window box = 0;
  int ok_x = 0, ok_y = 0;
};

SaveDialog OpenSaveDialog(Display *display, const e2e::MainWindow &window,
                          const std::string &path) {
  e2e::ClickCentre(display, window.file_cascade);
  std::vector<Window> entries;
  if (!e2e::WaitUntil([&] { return (entries = e2e::PostedMenuEntries(display)).size() == 2; }))
    throw std::runtime_error("the File menu did not open");
  e2e::ClickCentre(display, entries[0]);
  Window dialog = 0;
  if (!e2e::WaitUntil([&] { return (dialog = e2e::FindTopLevel(display, "Save graphics_popup")); }))
    throw std::runtime_error("the save dialog did not appear");
  SaveDialog found;
  found.box = e2e::ViewableChildren(display, dialog).at(0);
  // As the end-to-end session does it: the selection is the lowest childless window, and OK
  // the first edge off the background in the row of buttons below it.
  std::vector<Window> texts;
  for (Window child : e2e::ViewableChildren(display, found.box))
    if (e2e::Children(display, child).empty())
      texts.push_back(child);
  const Window selection = *std::max_element(texts.begin(), texts.end(), [&](Window a, Window b) {
    return e2e::Geometry(display, a).y < e2e::Geometry(display, b).y;
  });
  e2e::ClickCentre(display, selection);
  e2e::PressChord(display, "Control_L", "slash");
  TypeText(display, path);
  const e2e::Box text = e2e::Geometry(display, selection), all = e2e::Geometry(display, found.box);
  found.ok_y = (text.y + text.height + all.height) / 2;
  const Pixels row = Grab(display, found.box, 0, found.ok_y, all.width, 1);
  int edge = text.x;
  while (edge < all.width && row.at(edge, 0) == row.at(text.x / 2, 0))
    ++edge;
  found.ok_x = edge + 12;
  return found;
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
  const e2e::MainWindow window = *WaitForMainWindow();
  WaitIdle(quarn);
  const std::string saved = home_ + "/saved.ad", log = home_ + "/save.strace";
  const SaveDialog dialog = OpenSaveDialog(display_, window, saved);
  WaitIdle(quarn);
  // Attached for OK alone: the system calls of one save, the dialog's own work included.
  const pid_t tracer = Spawn({"strace", "-C", "-y", "-o", log, "-p", std::to_string(quarn)});
  if (!e2e::WaitUntil([&] { return Traced(quarn); }))
    throw std::runtime_error("strace did not attach");
  e2e::ClickIn(display_, dialog.box, dialog.ok_x, dialog.ok_y);
  e2e::WaitUntil([&] { return std::filesystem::exists(saved); });
  WaitIdle(quarn);
  kill(tracer, SIGINT);
  waitpid(tracer, nullptr, 0);
  Reap(quarn);

  long file_writes = 0, file_bytes = 0, other_writes = 0, total_calls = 0;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const bool write = line.rfind("write(", 0) == 0 || line.rfind("writev(", 0) == 0;
    if (write && line.find("<" + saved + ">") != std::string::npos) {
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
            "a handful", Verdict(file_writes > 0 && file_writes <= 8));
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
              << " rounds, private Xvfb\n";
    Bench bench;
    bench.RubberBand(table);
    bench.Repaint(table);
    bench.StartUp(table);
    MapText(table);
    bench.Save(table);
    bench.Memory(table);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "bench: %s\n", error.what());
    return 1;
  }
  std::fputs(table.out.str().c_str(), stdout);
  std::ofstream(argv[1]) << table.out.str();
}
