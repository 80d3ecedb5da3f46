// A private X server for one test process, and the input and pixels that tests need from it.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <sys/types.h>
#include <vector>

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

// Real input through the XTest extension, synchronised with the server.
void MovePointer(Display *display, int root_x, int root_y);
void PressButton(Display *display, unsigned button);
void ReleaseButton(Display *display, unsigned button);
void Click(Display *display, int root_x, int root_y, unsigned button = 1);
void ShiftClick(Display *display, int root_x, int root_y, unsigned button = 1);
void TypeText(Display *display, const std::string &text);
void PressKey(Display *display, const char *keysym_name);

// The window's position on the root window.
void RootPosition(Display *display, Window window, int *x, int *y);

// The pixels of a window's area, one value per pixel, row by row.
struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned long> values;
  unsigned long at(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
  long count(unsigned long value) const;
};
Pixels Grab(Display *display, Window window, int x, int y, int width, int height);
