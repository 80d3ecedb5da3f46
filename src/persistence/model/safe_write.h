// Replacing a file's contents so that it holds all of the old text or all of the new, as far as
// the route that the file allows can promise it.
#pragma once

#include <cerrno>
#include <chrono>
#include <string_view>

enum class WriteResult {
  Written,
  OpenFailed,  // the file could not be created or opened for writing
  WriteFailed, // it could not be written completely; a replaced file is left as it was
  Unsynced,    // written in place whole, but its fsync or close failed: maybe not on disk
};

struct WriteOutcome {
  WriteResult result;
  int error; // errno of the failure, 0 when written
};

// How long a pipe or a device may take nothing more of the map before the save gives up.
inline constexpr std::chrono::milliseconds kDeviceDeadline{2000};
// The error of a pipe or a device that took nothing for kDeviceDeadline.
inline constexpr int kStalled = ETIME;

// The three ways to a path, chosen before anything is written:
// - Rename: a new map, or a regular file with one name that the new file can stand in for
//   (the same owner, group and permission bits, set-id and sticky bits among them): the text
//   goes to a new file in the same directory, synced, then renamed over the old one, and the
//   directory synced. At every moment the path holds the old file whole or the new one whole;
//   a failure leaves the old. What only trying shows (a directory that takes no new file, a new
//   file that the kernel will not give the old owner or mode) turns it into InPlace before the
//   old file is touched.
// - InPlace: what a rename cannot replace without changing what the file is: a device or a
//   pipe, a file with more than one hard link, a file whose owner or group a new one could not
//   bear (another user's file in a sticky directory among them). Owner, group and mode stay.
//   A regular file first gets room for the longer of the two texts (blocks held where the file
//   system can, then blank and comment lines written past its end), so a full disk or a
//   file-size limit fails before the old text is touched; then the new text, padded with a
//   comment line to the old length when it is shorter, goes over the old one in one write, and
//   the padding is cut off last (where that fails it stays). A kill or a failure between two
//   calls leaves the old map or the new one, as the resource manager reads them; only a write
//   that stops inside itself (an I/O error, a kill within a write of more than a page) can
//   leave a mix. A failed fsync or close after that is Unsynced. A pipe or a device gets the
//   text as it is.
// - Refuse: a file that the process may not open for writing, however writable its directory.
// A symbolic link is followed, and the file it names gets the text; a new file gets 0666 less
// the umask. Never waits for a reader: a pipe without one fails to open, and one that takes
// nothing for kDeviceDeadline fails the save with kStalled.
WriteOutcome WriteFileSafely(const char *path, std::string_view text);
