// Rescue files: the map of a session that ends unsaved, kept under a name of its own.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// PREFIXYYYYMMDD-HHMMSS.quarn for the first try, then -2, -3, ... before the extension.
std::string StampedFileName(std::string_view prefix, const std::tm &local_time, unsigned attempt);

// quarn-rescue-YYYYMMDD-HHMMSS.quarn, -2, -3, ...
std::string RescueFileName(const std::tm &local_time, unsigned attempt);

// Writes text to a new file of mode 0600 in dir, under the first of the names
// StampedFileName(prefix, local_time, 1, 2, ...) that no file bears yet: whole under a
// temporary name first, then given its name without replacing any. Gives the file's path, or
// nothing when none could be written (and then leaves no file).
std::optional<std::string> WriteNewFile(const std::string &dir, std::string_view prefix,
                                        const std::tm &local_time, std::string_view text);

// WriteNewFile under the rescue's names.
std::optional<std::string> WriteRescueFile(const std::string &dir, const std::tm &local_time,
                                           std::string_view text);

// The rescue in $HOME, or in the working directory when HOME is unset or takes no file.
std::optional<std::string> WriteRescue(std::time_t now, std::string_view text);
