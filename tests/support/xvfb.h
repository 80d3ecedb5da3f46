// A private X server for one test process, and resources that none of the user's can reach.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace support {

// Starts Xvfb on a free display number of the tests' range (TestDisplays of displays.h) and
// stops it on destruction. Tests never touch the user's display: the server's name replaces
// DISPLAY for this process.
class PrivateServer {
public:
  // screen is Xvfb's WIDTHxHEIGHTxDEPTH; options go on its command line, such as -cc 5 for a
  // DirectColor default visual.
  explicit PrivateServer(const std::string &screen = "1280x1024x24",
                         const std::vector<std::string> &options = {});
  ~PrivateServer();
  PrivateServer(const PrivateServer &) = delete;
  PrivateServer &operator=(const PrivateServer &) = delete;

  const std::string &name() const { return name_; } // ":N"
  // Ends the server before its time, as a crash or a logout would; its clients lose it.
  void Stop();

private:
  // Xvfb on display n; false if it could not take it.
  bool Start(int n, const std::string &screen, const std::vector<std::string> &options);

  pid_t pid_ = -1;
  std::string name_;
};

// Sets up a private HOME and working directory and clears every variable through which the
// user's resources could reach the program, so only the fallback resources apply; and those
// through which it would join the user's session or write into the user's state.
// Returns the new directory.
std::string IsolateResources();

// What a test of the running binary and the benchmark start with: a private server, the
// private HOME and working directory of IsolateResources, and a connection of their own that
// ignores errors about windows that have gone. Throws if any of them fails. The destructor
// closes the connection, removes the directory and stops the server.
class PrivateDisplay {
public:
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay &) = delete;
  PrivateDisplay &operator=(const PrivateDisplay &) = delete;

  Display *display() const { return display_; }
  const std::string &home() const { return home_; }
  const std::string &name() const { return server_.name(); }
  // Closes the connection and ends the server before its time, as a crash or a logout would.
  void EndServer();

private:
  PrivateServer server_;
  std::string home_;
  Display *display_ = nullptr;
};

} // namespace support
