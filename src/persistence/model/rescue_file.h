// Rescue files: the map of a session that ends unsaved, kept under a name of its own.
#pragma once

#include "persistence/model/new_file.h"

#include <ctime>
#include <string>

inline constexpr NewFileKind kRescueFile{"quarn-rescue-", kRescueTemporary};

// quarn-rescue-YYYYMMDD-HHMMSS.quarn, -2, -3, ...
std::string RescueFileName(const std::tm &local_time, unsigned attempt);

// What a rescue needs to know of its surroundings, found out while the program runs normally,
// so that the rescue itself asks nothing that allocates or takes a lock: a crash may come from
// inside malloc, or from a lack of memory.
struct RescuePlan {
  FilePath dirs[2];    // $HOME without its trailing slashes, then the working directory
  long utc_offset = 0; // seconds east of UTC of local time when the plan was made
};

// Plans for a rescue from now on: each directory is left empty where there is none to try.
void PlanRescue(RescuePlan &plan, std::time_t now);

// The calendar's fields at now shifted by utc_offset, worked out without the C library, whose
// time zone code takes a lock.
std::tm ShiftedTime(std::time_t now, long utc_offset);

// Writes the rescue in the plan's first directory that takes it, the text streamed through a
// fixed buffer; sets path to the file's path. Allocates nothing and takes no lock, as long as
// text's writer does neither.
bool WriteRescueNow(const RescuePlan &plan, std::time_t now, const FileText &text, FilePath &path);
