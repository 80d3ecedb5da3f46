// Replacing a file's contents so that it holds either all of the old text or all of the new.
#pragma once

#include <chrono>
#include <string_view>

enum class WriteResult {
  Written,
  OpenFailed,  // the file could not be created or opened for writing
  WriteFailed, // it could not be written completely; a replaced file is left as it was
};

// How long a pipe or a device may keep the map waiting before the save gives up.
inline constexpr std::chrono::milliseconds kDeviceDeadline{2000};

// Writes text to path through a new file in the same directory, renamed over the old one. A
// symbolic link is followed, and the file it names gets the text. An existing file keeps its
// permission bits and group, and its owner where the process may give it; a new one gets 0666
// less the umask. The save fails, leaving the old file, whenever the new one would differ in
// any of that. Only what a rename cannot replace (not a regular file, more than one hard link,
// another user's file in a sticky directory, a directory where no file can be made) is written
// in place. Never waits for a reader: a pipe without one fails to open, and one that stops
// reading fails the save after kDeviceDeadline.
WriteResult WriteFileSafely(const char *path, std::string_view text);
