// Temporary files beside the file that they become: made under a name of this process, made
// lasting, and cleared away once a writer that was killed has left them.
#pragma once

#include "persistence/model/fixed_text.h"

#include <ctime>
#include <string>
#include <sys/types.h>

// Prefix of a save's temporary files: .quarn-save-PID-N.
inline constexpr char kSaveTemporary[] = ".quarn-save-";
// Prefix of a rescue's temporary file: .quarn-rescue-PID-N.
inline constexpr char kRescueTemporary[] = ".quarn-rescue-";
// Prefix of a session checkpoint's temporary file: .quarn-session-PID-N.
inline constexpr char kSessionTemporary[] = ".quarn-session-";
// Every writer's, which the cleaner knows.
inline constexpr const char *kTemporaryPrefixes[] = {kSaveTemporary, kRescueTemporary,
                                                     kSessionTemporary};

// Creates dir/PREFIXPID-N with O_EXCL for the first N that no file bears yet, mode as open(2)
// takes it. Gives the descriptor and sets *path, or -1 with errno of the first failure that is
// not EEXIST.
int CreateTemporary(const std::string &dir, const char *prefix, mode_t mode, std::string *path);

// The same with the path built in path, which holds dir and a slash on entry: allocates
// nothing, for a rescue from a signal handler.
int CreateTemporary(FilePath &path, const char *prefix, mode_t mode);

// Removes the temporary files of any prefix above in dir that a killed writer left: regular
// files of this user, named for a process that no longer exists here, and unchanged for at
// least min_age seconds at now, so that a writer on another host that shares the directory is
// never touched.
void RemoveStaleTemporaries(const std::string &dir, std::time_t now, std::time_t min_age);

// Makes the entries of dir last through a crash; a file system that cannot is no failure.
void SyncDirectory(const char *dir);
inline void SyncDirectory(const std::string &dir) { SyncDirectory(dir.c_str()); }
