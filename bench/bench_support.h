// What the sections of the benchmark share: children, their idleness, the table of results and
// the save dialog.
#pragma once

#include "support/dialogs.h"
#include "support/files.h"
#include "support/full_map.h"
#include "support/gestures.h"
#include "support/input.h"
#include "support/process.h"
#include "support/wait.h"
#include "support/window_tree.h"
#include "support/xvfb.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {

using namespace support;

using Env = std::vector<std::pair<std::string, std::string>>;
using std::chrono::milliseconds;

inline int Rounds() {
  const char *rounds = std::getenv("QUARN_BENCH_ROUNDS");
  return rounds ? std::max(1, std::atoi(rounds)) : 31;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A program of the bench as a child with its output discarded.
inline pid_t Spawn(const std::vector<std::string> &args, const Env &env = {}) {
  SpawnOptions options;
  options.argv = args;
  options.env = env;
  options.quiet = true;
  return support::Spawn(options);
}

// Ends a child and gives its peak resident size in KiB.
inline long Reap(pid_t pid) {
  kill(pid, SIGKILL);
  int status;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

// CPU time that a process has used, in clock ticks.
inline long CpuTicks(pid_t pid) {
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
inline void WaitIdle(pid_t pid) {
  long last = CpuTicks(pid);
  for (int still = 0; still < 5;) {
    std::this_thread::sleep_for(milliseconds(20));
    const long now = CpuTicks(pid);
    still = now == last ? still + 1 : 0;
    last = now;
  }
}

// The private X server: the Xvfb child of this process.
inline pid_t ServerPid() {
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = text.rfind(')');
    if (close == std::string::npos || text.find("(Xvfb)") == std::string::npos)
      continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    if (parent == getpid())
      return static_cast<pid_t>(std::atol(name.c_str()));
  }
  throw std::runtime_error("no Xvfb child found");
}

struct Table {
  std::ostringstream out;
  void Section(const std::string &title) { out << '\n' << title << '\n'; }
  void Row(const std::string &what, const std::string &figure, const std::string &target = "",
           const std::string &verdict = "") {
    char line[256];
    std::snprintf(line, sizeof line, "  %-52s %16s  %-16s %s\n", what.c_str(), figure.c_str(),
                  target.c_str(), verdict.c_str());
    out << line;
  }
};

inline std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

inline std::string Verdict(bool met) { return met ? "met" : "MISSED"; }

// The main window of a quarn that is starting; throws failure if it does not come in time.
inline support::MainWindow AwaitMainWindow(Display *display, milliseconds timeout,
                                           const std::string &failure) {
  const std::optional<support::MainWindow> found = support::WaitForMainWindow(display, timeout);
  if (!found)
    throw std::runtime_error(failure);
  return *found;
}

// Opens File > Save... and types the path over the selection, where the pointer stays: Return
// then activates OK.
inline void OpenSaveDialog(Display *display, const support::MainWindow &window,
                           const std::string &path) {
  if (!support::StartSave(display, window, path, support::kTimeout).selection)
    throw std::runtime_error("the save dialog did not appear");
}

} // namespace bench
