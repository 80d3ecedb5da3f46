// A rescue file for a session that ends under the program. Signal handlers only note the signal
// on a pipe; the event loop writes the file. The X I/O error handler writes it at once, as no
// event loop comes after it, and so does a crash, best effort, from its signal handler.
#include "shell/rescue.h"

#include "drawing/model/town_limits.h"
#include "messages.h"
#include "persistence/model/map_text.h"
#include "persistence/model/rescue_file.h"

#include <X11/IntrinsicP.h>
// After IntrinsicP.h, which it needs.
#include <X11/CompositeP.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <unistd.h>

namespace {

// Every signal whose default ends the process, but for SIGKILL and SIGSTOP, which no handler
// sees, SIGALRM, which the timer below shares, and the crashes. SIGXFSZ is among them, but main
// ignores it so that a file-size limit fails a write, and one ignored from the start stays so.
constexpr int kEndSignals[] = {SIGHUP,  SIGINT, SIGTERM,   SIGQUIT, SIGUSR1, SIGUSR2,  SIGXCPU,
                               SIGXFSZ, SIGPWR, SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT};
// A fault, a trap or a bad system call: what the interrupted code does next may not be sound, so
// the rescue is written from the handler.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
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
  bool alarm_ignored = false;              // SIGALRM was ignored from the start: only ours counts
  RescuePlan plan;                         // where the rescue goes, found out at start
};
RescueState rescue;

// The towns as their widget records hold them, read in place: the rescue may have been called
// from inside malloc, so it allocates nothing and calls no toolkit function.
class RecordedTowns final : public TownList {
public:
  explicit RecordedTowns(Widget work_area)
      : composite_(work_area ? &reinterpret_cast<CompositeWidget>(work_area)->composite : nullptr) {
  }
  std::size_t Count() const override { return composite_ ? composite_->num_children : 0; }
  TownPlace At(std::size_t i) const override {
    const CorePart &core = composite_->children[i]->core;
    return {core.name, core.x, core.y};
  }

private:
  const CompositePart *composite_;
};

// The map's text streamed from DrawData and the town widgets' records.
class RecordedMap final : public FileText {
public:
  explicit RecordedMap(const DrawData &data) : data_(data), towns_(data.work_area) {}
  void WriteTo(TextSink &sink) const override {
    // Room to sort the names in, kept from the start. The work area never holds more towns;
    // should it, the places line is written without the test.
    static std::string_view names[kMaxTowns];
    const bool own_entries = towns_.Count() <= kMaxTowns && OwnEntriesPlaceEveryTown(towns_, names);
    WriteMap(data_, towns_, !own_entries, sink);
  }

private:
  const DrawData &data_;
  RecordedTowns towns_;
};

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

// The loop did not come to the signal in time: rescue from here. The timer's alarm comes from
// the kernel; a SIGALRM that another process sent is an ending signal like the others.
extern "C" void GraceOver(int signal_number, siginfo_t *info, void *) {
  if (info->si_code != SI_KERNEL) {
    if (!rescue.alarm_ignored)
      NoteSignal(signal_number);
    return;
  }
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

// The main window destroyed by another client leaves nothing to work in: the program ends as
// after a lost connection.
void DestroyedCB(Widget shell, XtPointer, XEvent *event, Boolean *) {
  if (event->type != DestroyNotify || event->xdestroywindow.window != XtWindow(shell))
    return;
  RescueMap(*rescue.data);
  ErrorMessage("quarn: the main window was destroyed\n");
  std::exit(1);
}

sigset_t SetOf(std::initializer_list<std::span<const int>> groups) {
  sigset_t set;
  sigemptyset(&set);
  for (const std::span<const int> group : groups)
    for (const int signal_number : group)
      sigaddset(&set, signal_number);
  return set;
}

// Installs handler for the signal, with the given signals blocked while it runs.
template <typename Handler>
void Handle(int signal_number, Handler handler, int flags, const sigset_t &blocked) {
  struct sigaction action = {};
  if constexpr (std::is_same_v<Handler, void (*)(int)>)
    action.sa_handler = handler;
  else
    action.sa_sigaction = handler;
  action.sa_mask = blocked;
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

bool IgnoredFromTheStart(int signal_number) {
  struct sigaction old = {};
  return sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

} // namespace

void RescueMap(const DrawData &data) {
  // The one rescue of the run, whoever comes first: the loop, the timer, a crash, Xlib or the
  // session manager.
  if (rescue.rescuing || !data.changed)
    return;
  rescue.rescuing = 1;
  // Xlib's report of a broken connection, and the code that a signal interrupted, read errno.
  const int saved_errno = errno;
  // Static, as a crash may come with little of the stack left.
  static FilePath path;
  static FixedText<sizeof(FilePath) + 64> message;
  if (WriteRescueNow(rescue.plan, std::time(nullptr), RecordedMap(data), path))
    message << "quarn: unsaved map written to " << path.view() << "\n";
  else
    message << "quarn: the unsaved map could not be written\n";
  // Standard error is set up before any rescue can come, so this neither allocates nor waits.
  WriteNow(StandardError(), message.view());
  errno = saved_errno;
}

void InstallRescue(XtAppContext app, Widget shell, DrawData *data) {
  rescue.data = data;
  PlanRescue(rescue.plan, std::time(nullptr));
  rescue.xlib_handler = XSetIOErrorHandler(BrokenConnection);
  XtAddEventHandler(shell, StructureNotifyMask, False, DestroyedCB, nullptr);
  // A fault inside the crash rescue ends the process at once, as its signal is blocked there
  // (SIGABRT cannot be: abort unblocks it); the alarm must still get through.
  constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
  const sigset_t in_crash = SetOf({kFaults, kEndSignals});
  for (const int signal_number : kCrashSignals)
    Handle(signal_number, Crashed, 0, in_crash);
  // Deferred by nothing: the second alarm must reach a rescue that hangs inside the first.
  // Restarting, as for the other ending signals, where it returns (a SIGALRM from outside).
  rescue.alarm_ignored = IgnoredFromTheStart(SIGALRM);
  Handle(SIGALRM, GraceOver, SA_NODEFER | SA_SIGINFO | SA_RESTART, SetOf({kEndSignals}));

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
  constexpr int kAlarm[] = {SIGALRM};
  const sigset_t in_note = SetOf({kEndSignals, kAlarm});
  for (const int signal_number : kEndSignals)
    if (!IgnoredFromTheStart(signal_number))
      Handle(signal_number, NoteSignal, SA_RESTART, in_note);
}
