// The sections of the benchmark that live in files of their own.
#pragma once

#include "bench_support.h"

namespace bench {

// Start-up over a slow link (round trips waited and time to the painted window) and the
// rubber band's lag per motion over it.
void SlowLink(Table &table, Display *display, const std::string &home);

// A zoom and a save with 10,000 towns loaded at start-up.
void ManyTowns(Table &table, Display *display, const std::string &home);

// Each action over the slow link: the waits and the time of a click on a town, its removal, the
// menus and dialogs, and of a start-up, a zoom and the first entry with many towns.
void Actions(Table &table, Display *display, const std::string &home);

// Each action once on maps of each size, with the bare Motif program's start-up beside them.
void Sizes(Table &table, Display *display, const std::string &home);

// Waits until a process has used no CPU for quiet, polling its run time to the microsecond;
// gives the moment of its last run.
Clock::time_point LastRun(pid_t pid, std::chrono::milliseconds quiet);
// The same for the time that several processes use together.
Clock::time_point LastRun(const std::vector<pid_t> &pids, std::chrono::milliseconds quiet);

} // namespace bench
