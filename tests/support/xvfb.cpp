// A private X server for one test process, and resources that none of the user's can reach.
#include "support/xvfb.h"

#include "support/displays.h"
#include "support/process.h"
#include "support/window_tree.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace support {

PrivateServer::PrivateServer(const std::string &screen, const std::vector<std::string> &options) {
  const DisplayRange range = TestDisplays();
  // Xvfb exits at once on a number taken in between; past a few such, it is not the number.
  int tries = 0;
  for (const int n : CandidateDisplays(range, getpid())) {
    if (access(DisplayLock(n).c_str(), F_OK) == 0)
      continue;
    if (Start(n, screen, options) || ++tries == 20)
      break;
  }
  if (pid_ < 0)
    throw std::runtime_error("Xvfb did not start on a free display of " +
                             std::to_string(range.first) + "-" + std::to_string(range.last) +
                             " (is it installed?)");
}

bool PrivateServer::Start(int n, const std::string &screen,
                          const std::vector<std::string> &options) {
  int fds[2];
  if (pipe(fds) != 0)
    throw std::runtime_error("pipe failed");
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  // Quiet: Xvfb's warnings about missing fonts and keymaps are not the test's output.
  // Appended, not "+": GCC 12 warns of an overlap in ":" + string at -O3.
  std::string display = ":";
  display += std::to_string(n);
  SpawnOptions xvfb;
  xvfb.argv = {"Xvfb",       display,
               "-displayfd", std::to_string(fds[1]),
               "-screen",    "0",
               screen,       "-nolisten",
               "tcp",        "-noreset"};
  xvfb.argv.insert(xvfb.argv.end(), options.begin(), options.end());
  xvfb.quiet = true;
  xvfb.end_with_parent = true;
  const pid_t pid = Spawn(xvfb);
  close(fds[1]);
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (number.empty()) {
    waitpid(pid, nullptr, 0);
    return false;
  }
  pid_ = pid;
  number.insert(number.begin(), ':');
  name_ = std::move(number);
  setenv("DISPLAY", name_.c_str(), 1);
  return true;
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
  unsetenv("SESSION_MANAGER");
  unsetenv("XDG_STATE_HOME");
  // No application-defaults file may replace the built-in resources.
  setenv("XFILESEARCHPATH", (std::string(dir) + "/%N").c_str(), 1);
  if (chdir(dir) != 0)
    throw std::runtime_error("chdir failed");
  return dir;
}

PrivateDisplay::PrivateDisplay() : home_(IsolateResources()), display_(XOpenDisplay(nullptr)) {
  if (!display_) {
    std::filesystem::remove_all(home_);
    throw std::runtime_error("cannot open the private server " + server_.name());
  }
  XSetErrorHandler(IgnoreXErrors);
}

PrivateDisplay::~PrivateDisplay() {
  if (display_)
    XCloseDisplay(display_);
  std::filesystem::remove_all(home_);
}

void PrivateDisplay::EndServer() {
  XCloseDisplay(display_);
  display_ = nullptr;
  server_.Stop();
}

} // namespace support
