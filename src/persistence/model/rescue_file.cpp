// Rescue files: a new file for every rescue, readable by its owner only, written from a plan
// made beforehand.
#include "persistence/model/rescue_file.h"

#include <cstdlib>
#include <unistd.h>

std::string RescueFileName(const std::tm &local_time, unsigned attempt) {
  return StampedFileName(kRescueFile.prefix, local_time, attempt);
}

void PlanRescue(RescuePlan &plan, std::time_t now) {
  plan = RescuePlan();
  if (const char *home = std::getenv("HOME"); home && *home) {
    std::string_view dir = home;
    while (dir.size() > 1 && dir.back() == '/')
      dir.remove_suffix(1);
    plan.dirs[0] << dir;
  }
  char cwd[4096];
  // "." itself when the working directory has no path to give.
  plan.dirs[1] << (getcwd(cwd, sizeof cwd) ? cwd : ".");
  tzset(); // localtime_r need not read TZ by itself
  std::tm local_time{};
  localtime_r(&now, &local_time);
  plan.utc_offset = local_time.tm_gmtoff;
}

std::tm ShiftedTime(std::time_t now, long utc_offset) {
  const long long seconds = static_cast<long long>(now) + utc_offset;
  long long days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days since 1970-01-01 to a date of the proleptic Gregorian calendar, in eras of 400 years
  // that start on 1 March, so that the leap day falls last.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long day_of_era = days - era * 146097;
  const long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long month_from_march = (5 * day_of_year + 2) / 153;
  std::tm time{};
  time.tm_mday = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  time.tm_mon =
      static_cast<int>(month_from_march < 10 ? month_from_march + 2 : month_from_march - 10);
  time.tm_year = static_cast<int>(year_of_era + era * 400 + (time.tm_mon <= 1 ? 1 : 0) - 1900);
  time.tm_hour = static_cast<int>(rest / 3600);
  time.tm_min = static_cast<int>(rest / 60 % 60);
  time.tm_sec = static_cast<int>(rest % 60);
  return time;
}

bool WriteRescueNow(const RescuePlan &plan, std::time_t now, const FileText &text, FilePath &path) {
  const std::tm time = ShiftedTime(now, plan.utc_offset);
  for (const FilePath &dir : plan.dirs)
    if (!dir.empty() && !dir.overflowed() &&
        WriteNewFileNow(dir.c_str(), kRescueFile, time, text, path))
      return true;
  return false;
}
