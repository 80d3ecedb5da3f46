// Replacing a file's contents so that it holds either all of the old text or all of the new.
#pragma once

#include <string_view>

enum class WriteResult {
  Written,
  OpenFailed,  // the file could not be created or opened for writing
  WriteFailed, // it could not be written completely; a replaced file is left as it was
};

// Writes text to path through a new file in the same directory, renamed over the old one. A
// symbolic link is followed, and the file it names gets the text. An existing file keeps its
// permission bits, and its owner and group where the process may set them; a new one gets
// 0666 less the umask. What a rename cannot replace (not a regular file, more than one hard link,
// a directory where no file can be made) is written in place.
WriteResult WriteFileSafely(const char *path, std::string_view text);
