// A rescue file for a session that ends under the program. Signal handlers only note the signal
// on a pipe; the event loop writes the file. The X I/O error handler writes it at once, as no
// event loop comes after it, and so does a crash, best effort, from its signal handler.
#include "shell/rescue.h"

#include "messages.h"
#include "persistence/model/rescue_file.h"
#include "persistence/save.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace {

constexpr int kEndSignals[] = {SIGHUP, SIGINT, SIGTERM};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// How long the event loop has to act on an ending signal before the handler of SIGALRM rescues
// by itself: longer than any callback that returns, for one that never does (a write that
// blocks for good, a server that stopped answering in the middle of a round trip).
constexpr unsigned kGraceSeconds = 10;

// What the handlers need, which neither a signal handler nor Xlib's I/O error handler is given.
struct RescueState {
  DrawData *data = nullptr;
  int signal_pipe = -1;                    // write end; the event loop watches the other
  XIOErrorHandler xlib_handler = nullptr;  // Xlib's own: reports the broken connection, exits
  volatile std::sig_atomic_t ending = 0;   // the signal the process ends by, once one came
  volatile std::sig_atomic_t rescuing = 0; // a rescue has begun: there is never a second
};
RescueState rescue;

// Ends the process by the signal itself, so that the shell or the session manager sees what
// happened, and a crash leaves its core.
[[noreturn]] void EndBy(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

extern "C" void NoteSignal(int signal_number) {
  // The other ending signals are blocked here, so only one can be the first.
  if (rescue.ending)
    return;
  const int saved_errno = errno;
  rescue.ending = signal_number;
  alarm(kGraceSeconds);
  const auto byte = static_cast<unsigned char>(signal_number);
  const ssize_t written = write(rescue.signal_pipe, &byte, 1);
  static_cast<void>(written);
  errno = saved_errno;
}

// The rescue from a signal handler, unless one has begun. Should it hang (the interrupted code
// held a lock that the rescue needs), the alarm's handler ends the process.
void RescueInHandler() {
  if (!rescue.rescuing) {
    // The bound of a crash's rescue (and a second one for the timer's): kGraceSeconds from here.
    alarm(kGraceSeconds);
    RescueMap(*rescue.data);
  }
}

// The loop did not come to the signal in time: rescue from here.
extern "C" void GraceOver(int) {
  RescueInHandler();
  EndBy(rescue.ending ? static_cast<int>(rescue.ending) : SIGALRM);
}

// Whatever the state after a fault, the map is most likely still whole in DrawData and in the
// town widgets' records; a fault inside the rescue itself meets its signal blocked, and the
// kernel then ends the process at once.
extern "C" void Crashed(int signal_number) {
  rescue.ending = signal_number;
  RescueInHandler();
  EndBy(signal_number);
}

void SignalCB(XtPointer, int *source, XtInputId *) {
  unsigned char byte = 0;
  if (read(*source, &byte, 1) != 1)
    return;
  RescueMap(*rescue.data);
  EndBy(rescue.ending ? static_cast<int>(rescue.ending) : byte);
}

// Needs no round trip: the map's text comes from DrawData and the town widgets' own records.
[[noreturn]] int BrokenConnection(Display *display) {
  RescueMap(*rescue.data);
  if (rescue.xlib_handler)
    rescue.xlib_handler(display);
  std::exit(1);
}

// Installs handler for the signal, with the given signals blocked while it runs.
void Handle(int signal_number, void (*handler)(int), int flags,
            std::initializer_list<int> blocked) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int other : blocked)
    sigaddset(&action.sa_mask, other);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

} // namespace

void RescueMap(const DrawData &data) {
  // The one rescue of the run, whoever comes first: the loop, the timer, a crash, Xlib or the
  // session manager.
  if (rescue.rescuing || !data.changed)
    return;
  rescue.rescuing = 1;
  if (const std::optional<std::string> path = WriteRescue(std::time(nullptr), MapText(data)))
    ErrorMessage("quarn: unsaved map written to %s\n", path->c_str());
  else
    ErrorMessage("quarn: the unsaved map could not be written\n");
}

void InstallRescue(XtAppContext app, DrawData *data) {
  rescue.data = data;
  rescue.xlib_handler = XSetIOErrorHandler(BrokenConnection);
  // A fault of another kind inside the crash rescue ends the process at once; the alarm must
  // still get through.
  for (const int signal_number : kCrashSignals)
    Handle(signal_number, Crashed, 0, {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGHUP, SIGINT, SIGTERM});
  // Deferred by nothing: the second alarm must reach a rescue that hangs inside the first.
  Handle(SIGALRM, GraceOver, SA_NODEFER, {SIGHUP, SIGINT, SIGTERM});

  // A pipe rather than XtAppAddSignal: Xt's flag is looked at only before the loop blocks, so
  // a signal that lands just after that look waits for the next event, which may never come.
  // A byte on a pipe wakes the loop's select whenever it lands.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  rescue.signal_pipe = fds[1];
  XtAppAddInput(app, fds[0], reinterpret_cast<XtPointer>(XtInputReadMask), SignalCB, nullptr);

  // Every ending signal is noted, however many come and however close together, and none ends
  // the process before the rescue. One ignored from the start (nohup) stays ignored.
  for (const int signal_number : kEndSignals) {
    struct sigaction old = {};
    if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      Handle(signal_number, NoteSignal, SA_RESTART, {SIGHUP, SIGINT, SIGTERM, SIGALRM});
  }
}
