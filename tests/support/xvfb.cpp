// A private X server for one test process, and the input and pixels that tests need from it.
#include "xvfb.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

PrivateServer::PrivateServer() {
  int fds[2];
  if (pipe(fds) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    // Goes with the test process however it ends, a crash or the toolkit's exit() included.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    // Quiet: Xvfb's warnings about missing fonts and keymaps are not the test's output.
    if (int null = open("/dev/null", O_WRONLY); null >= 0)
      dup2(null, STDERR_FILENO), dup2(null, STDOUT_FILENO);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", "-noreset", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (number.empty()) {
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start (is it installed?)");
  }
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
}

PrivateServer::~PrivateServer() { Stop(); }

void PrivateServer::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

std::string IsolateResources() {
  char pattern[] = "/tmp/quarn-test-XXXXXX";
  const char *dir = mkdtemp(pattern);
  if (!dir)
    throw std::runtime_error("mkdtemp failed");
  setenv("HOME", dir, 1);
  unsetenv("XENVIRONMENT");
  unsetenv("XAPPLRESDIR");
  unsetenv("XUSERFILESEARCHPATH");
  // No application-defaults file may replace the built-in resources.
  setenv("XFILESEARCHPATH", (std::string(dir) + "/%N").c_str(), 1);
  if (chdir(dir) != 0)
    throw std::runtime_error("chdir failed");
  return dir;
}

void MovePointer(Display *display, int root_x, int root_y) {
  XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
  XSync(display, False);
}

void PressButton(Display *display, unsigned button) {
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XSync(display, False);
}

void ReleaseButton(Display *display, unsigned button) {
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XSync(display, False);
}

void Click(Display *display, int root_x, int root_y, unsigned button) {
  MovePointer(display, root_x, root_y);
  PressButton(display, button);
  ReleaseButton(display, button);
}

namespace {

void Key(Display *display, KeySym keysym, bool press) {
  const KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0)
    throw std::runtime_error("no key for keysym " + std::to_string(keysym));
  XTestFakeKeyEvent(display, code, press, CurrentTime);
  XSync(display, False);
}

} // namespace

void ShiftClick(Display *display, int root_x, int root_y, unsigned button) {
  MovePointer(display, root_x, root_y);
  Key(display, XK_Shift_L, true);
  PressButton(display, button);
  ReleaseButton(display, button);
  Key(display, XK_Shift_L, false);
}

void PressKey(Display *display, const char *keysym_name) {
  const KeySym keysym = XStringToKeysym(keysym_name);
  Key(display, keysym, true);
  Key(display, keysym, false);
}

void TypeText(Display *display, const std::string &text) {
  for (char ch : text) {
    const bool upper = ch >= 'A' && ch <= 'Z';
    const KeySym keysym = ch == ' '   ? XK_space
                          : ch == '.' ? XK_period
                          : ch == '/' ? XK_slash
                          : ch == '-' ? XK_minus
                          : ch == '_' ? XK_underscore
                                      : static_cast<KeySym>(upper ? ch - 'A' + 'a' : ch);
    const bool shifted = upper || ch == '_';
    if (shifted)
      Key(display, XK_Shift_L, true);
    Key(display, ch == '_' ? XK_minus : keysym, true);
    Key(display, ch == '_' ? XK_minus : keysym, false);
    if (shifted)
      Key(display, XK_Shift_L, false);
  }
}

void RootPosition(Display *display, Window window, int *x, int *y) {
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, x, y, &child);
}

long Pixels::count(unsigned long value) const {
  return std::count(values.begin(), values.end(), value);
}

Pixels Grab(Display *display, Window window, int x, int y, int width, int height) {
  XSync(display, False);
  XImage *image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
  if (!image)
    throw std::runtime_error("XGetImage failed");
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.values.reserve(static_cast<size_t>(width) * height);
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col)
      pixels.values.push_back(XGetPixel(image, col, row));
  XDestroyImage(image);
  return pixels;
}
