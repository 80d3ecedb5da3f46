// A rescue file for a session that ends under the program. Signal handlers only note the signal
// on a pipe; the event loop writes the file. The X I/O error handler writes it at once, as no
// event loop comes after it.
#include "shell/rescue.h"

#include "messages.h"
#include "persistence/rescue_file.h"
#include "persistence/save.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGTERM};

// What the handlers need, which neither a signal handler nor Xlib's I/O error handler is given.
struct RescueState {
  DrawData *data = nullptr;
  int signal_pipe = -1;                   // write end; the event loop watches the other
  XIOErrorHandler xlib_handler = nullptr; // Xlib's own: reports the broken connection, exits
};
RescueState rescue;

extern "C" void NoteSignal(int signal_number) {
  const int saved_errno = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  // A full pipe holds a signal for the loop already.
  const ssize_t written = write(rescue.signal_pipe, &byte, 1);
  static_cast<void>(written);
  errno = saved_errno;
}

void SignalCB(XtPointer client_data, int *source, XtInputId *) {
  const auto *data = static_cast<DrawData *>(client_data);
  unsigned char byte = 0;
  if (read(*source, &byte, 1) != 1)
    return;
  RescueMap(*data);
  // Ended by the signal itself, so that the shell or the session manager sees what happened.
  const int signal_number = byte;
  std::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);
}

// Needs no round trip: the map's text comes from DrawData and the town widgets' own records.
[[noreturn]] int BrokenConnection(Display *display) {
  RescueMap(*rescue.data);
  if (rescue.xlib_handler)
    rescue.xlib_handler(display);
  std::exit(1);
}

} // namespace

void RescueMap(const DrawData &data) {
  if (!data.changed)
    return;
  if (const std::optional<std::string> path = WriteRescue(std::time(nullptr), MapText(data)))
    ErrorMessage("quarn: unsaved map written to %s\n", path->c_str());
  else
    ErrorMessage("quarn: the unsaved map could not be written\n");
}

void InstallRescue(XtAppContext app, DrawData *data) {
  rescue.data = data;
  rescue.xlib_handler = XSetIOErrorHandler(BrokenConnection);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  rescue.signal_pipe = fds[1];
  XtAppAddInput(app, fds[0], reinterpret_cast<XtPointer>(XtInputReadMask), SignalCB, data);
  struct sigaction action = {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  // A second signal of a kind ends the program at once, should the loop be stuck in a
  // callback (a save that waits for a pipe's reader).
  action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
  for (const int signal_number : kSignals) {
    struct sigaction old = {};
    // A signal ignored from the start (nohup) stays ignored.
    if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(signal_number, &action, nullptr);
  }
}
