// A private X server for one test process, and resources that none of the user's can reach.
#pragma once

#include <string>
#include <sys/types.h>

// Starts Xvfb on a display number of its own choosing and stops it on destruction.
// Tests never touch the user's display: the server's name replaces DISPLAY for this process.
class PrivateServer {
public:
  PrivateServer();
  ~PrivateServer();
  PrivateServer(const PrivateServer &) = delete;
  PrivateServer &operator=(const PrivateServer &) = delete;

  const std::string &name() const { return name_; } // ":N"
  // Ends the server before its time, as a crash or a logout would; its clients lose it.
  void Stop();

private:
  pid_t pid_ = -1;
  std::string name_;
};

// Sets up a private HOME and working directory and clears every variable through which the
// user's resources could reach the program, so only the fallback resources apply.
// Returns the new directory.
std::string IsolateResources();
