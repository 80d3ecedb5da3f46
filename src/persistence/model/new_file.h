// New files that take a name no file bears yet, written whole under a temporary name first:
// rescue files and session checkpoints.
#pragma once

#include "persistence/model/fixed_text.h"
#include "persistence/model/temporary_file.h"
#include "persistence/model/text_sink.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// The names of one kind of new file.
struct NewFileKind {
  const char *prefix;    // of the final names: PREFIXYYYYMMDD-HHMMSS.quarn, then -2, -3, ...
  const char *temporary; // of the temporary file, one of kTemporaryPrefixes
};

// PREFIXYYYYMMDD-HHMMSS.quarn for the first attempt, then -2, -3, ... before the extension.
std::string StampedFileName(std::string_view prefix, const std::tm &time, unsigned attempt);

// Writes text to a new file of mode 0600 in dir, under the first of the kind's names for time
// that no file bears yet: whole under a temporary name first, then given its name without
// replacing any. Sets path to the file's path and gives true, or false when none could be
// written (and then leaves no file). Allocates nothing and takes no lock, so that a signal
// handler may call it, as long as text's writer does neither.
bool WriteNewFileNow(const char *dir, const NewFileKind &kind, const std::tm &time,
                     const FileText &text, FilePath &path);

// The same for a text at hand, out of a signal handler: first clears the temporary files that
// killed writers left in dir. Gives the file's path.
std::optional<std::string> WriteNewFile(const std::string &dir, const NewFileKind &kind,
                                        const std::tm &time, std::string_view text);
