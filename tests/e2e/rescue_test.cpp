// End to end: a session that ends under quarn (its X server gone, its window destroyed, an ending
// signal) with unsaved changes leaves the whole map in a new rescue file and ends as it would
// have ended; one with nothing unsaved, and File > Quit, leave nothing.
#include <gtest/gtest.h>

#include "full_pipe.h"
#include "sample_map.h"
#include "session.h"
#include "support/full_map.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <pty.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

const Polyline kFirst = {{10, 20}, {110, 20}, {110, -5}};
const Polyline kSecond = {{300, 40}, {350, 90}};
constexpr char kWithDrawn[] = "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90. 40_120, "
                              "200_120, 230_190\n"
                              "quarn.towns: Alder\n"
                              "quarn*Alder.x: 60\n"
                              "quarn*Alder.y: 240\n";
constexpr char kWithBrook[] = "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90\n"
                              "quarn.towns: Alder, Brook\n"
                              "quarn*Alder.x: 60\n"
                              "quarn*Alder.y: 240\n"
                              "quarn*Brook.x: 160\n"
                              "quarn*Brook.y: 260\n";
// Three hours east of UTC: the name must show local time.
constexpr char kZone[] = "QRN-3";
constexpr int kZoneOffset = 3 * 3600;

std::set<std::string> RescueFiles(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name.rfind("quarn-rescue-", 0) == 0)
      names.insert(name);
  }
  return names;
}

// The name of a rescue made at t in kZone, worked out without the time zone database.
std::string NameAt(std::time_t t, const std::string &suffix = "") {
  const std::time_t local = t + kZoneOffset;
  std::tm parts{};
  gmtime_r(&local, &parts);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return std::string("quarn-rescue-") + stamp + suffix + ".quarn";
}

// The signal has been sent to the process and not yet delivered.
bool Pending(pid_t pid, int signal_number) {
  std::istringstream status(FileText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
      if (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1) & 1)
        return true;
  return false;
}

class Rescue : public QuarnSession {
protected:
  // How quarn starts on the map: its standard error in a file, a core dump allowed, a hang-up
  // ignored when it starts, as nohup leaves it, if ignore_hangup; then extra, in the child.
  LaunchOptions MapOptions(const char *resources = kResources, bool ignore_hangup = false,
                           std::function<void()> extra = {}) {
    WriteFile(home_ + "/map.ad", resources);
    LaunchOptions options;
    options.env = {{"XENVIRONMENT", home_ + "/map.ad"}, {"TZ", kZone}};
    const std::string errors = ErrorsPath();
    options.in_child = [errors, ignore_hangup, extra] {
      const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDERR_FILENO);
      close(fd);
      const rlimit core{RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_CORE, &core);
      if (ignore_hangup)
        signal(SIGHUP, SIG_IGN);
      if (extra)
        extra();
    };
    return options;
  }

  // Starts quarn on the map and waits until the map is shown.
  void LaunchWithMap(const char *resources = kResources, bool ignore_hangup = false,
                     std::function<void()> extra = {}) {
    ASSERT_NO_FATAL_FAILURE(Launch(MapOptions(resources, ignore_hangup, std::move(extra))));
    if (resources == kResources) {
      ASSERT_NO_FATAL_FAILURE(AwaitMap());
    }
  }

  // Waits for the sample map on the screen, in a quarn that is already starting.
  void AwaitMap() {
    std::optional<MainWindow> found;
    ASSERT_TRUE(WaitUntil([&] { return (found = FindMainWindow(display_)).has_value(); }))
        << "quarn's main window did not appear";
    window_ = *found;
    const std::vector<Window> towns = WaitForTowns(1);
    ASSERT_EQ(towns.size(), 1u);
    alder_ = towns[0];
    SyncWith(alder_, "Alder");
    ASSERT_TRUE(WaitForLines(display_, window_, {kFirst, kSecond}, {AlderBox()}));
  }

  std::string ErrorsPath() const { return home_ + "/stderr.txt"; }
  Box AlderBox() { return Geometry(display_, alder_); }

  // Holds quarn in the middle of a callback for as long as the test likes: with the server
  // grabbed by the test, a press on the File menu makes Motif wait for its grab of the pointer.
  void HoldInARoundTrip() {
    XGrabServer(display_);
    ClickCentre(display_, window_.file_cascade);
    ASSERT_TRUE(WaitUntil([&] { return support::HeldInARoundTrip(quarn_->pid()); }))
        << "quarn is not held in a round trip";
  }
  void LetGo() {
    XUngrabServer(display_);
    XSync(display_, False);
  }

  void EndBy(int signal_number) {
    ASSERT_EQ(kill(quarn_->pid(), signal_number), 0);
    int status = 0;
    ASSERT_TRUE(quarn_->WaitForExit(&status, timeout_));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << "wait status " << status << ", not the end by signal " << signal_number;
  }

  // Takes the server away under quarn, which then exits with status 1, as Xlib's handler does.
  void EndServer() {
    private_.EndServer();
    display_ = nullptr;
    int status = 0;
    ASSERT_TRUE(quarn_->WaitForExit(&status, timeout_));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
  }

  // The one rescue file that is new beside earlier ones, made between from and now (the name
  // ending in suffix), holds expected with mode 0600 and is named on standard error.
  void ExpectRescue(std::time_t from, const std::string &expected,
                    const std::set<std::string> &earlier = {}, const std::string &suffix = "") {
    const std::time_t to = std::time(nullptr);
    std::vector<std::string> made;
    for (const std::string &name : RescueFiles(home_))
      if (!earlier.count(name))
        made.push_back(name);
    ASSERT_EQ(made.size(), 1u) << ::testing::PrintToString(made);
    bool named = false;
    for (std::time_t t = from; t <= to; ++t)
      named = named || made[0] == NameAt(t, suffix);
    EXPECT_TRUE(named) << made[0] << " is not the name of a rescue made in the zone " << kZone
                       << " from " << NameAt(from, suffix) << " to " << NameAt(to, suffix);
    const std::string path = home_ + "/" + made[0];
    EXPECT_EQ(FileText(path), expected);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string errors = "\n" + FileText(ErrorsPath());
    EXPECT_NE(errors.find("\nquarn: unsaved map written to " + path + "\n"), std::string::npos)
        << "standard error:" << errors;
  }

  void ExpectNoRescue() {
    EXPECT_TRUE(RescueFiles(home_).empty()) << ::testing::PrintToString(RescueFiles(home_));
    EXPECT_EQ(FileText(ErrorsPath()).find("quarn:"), std::string::npos)
        << "standard error: " << FileText(ErrorsPath());
  }

  // Starts with the map, makes a change, ends by the signal: the rescue holds expected.
  void RescueAfter(const std::function<void()> &change, int signal_number,
                   const std::string &expected) {
    ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
    ASSERT_NO_FATAL_FAILURE(change());
    const std::time_t from = std::time(nullptr);
    ASSERT_NO_FATAL_FAILURE(EndBy(signal_number));
    ExpectRescue(from, expected);
  }

  void Draw() {
    DrawPolyline(kDrawn, 2, 3);
    ASSERT_TRUE(WaitForLines(display_, window_, {kFirst, kSecond, kDrawn}, {AlderBox()}));
  }

  void PlaceBrook() {
    SetTownName("Brook");
    ClickWork({160, 260});
    ASSERT_EQ(WaitForTowns(2).size(), 2u);
    SetTownName("");
  }

  // The width scale to its maximum, 16000: sixteen times as wide, every x sixteen times as far.
  void Widen() {
    const std::vector<Window> scales = Scales();
    ASSERT_EQ(scales.size(), 2u);
    FocusScale(display_, scales[0]);
    PressKey(display_, "End");
    ASSERT_TRUE(
        WaitUntil([&] { return Geometry(display_, window_.work_area).width == 16000; }, timeout_))
        << "the work area did not widen";
  }

  Window alder_ = 0;
};

TEST_F(Rescue, FinishedPolylineOnSigterm) {
  RescueAfter([&] { Draw(); }, SIGTERM, kWithDrawn);
}

TEST_F(Rescue, DeletedPolylineOnSighup) {
  RescueAfter(
      [&] {
        ClickWork({302, 42}, true);
        ASSERT_TRUE(WaitForLines(display_, window_, {kFirst}, {AlderBox()}));
      },
      SIGHUP,
      "quarn.lines: 10_20, 110_20, 110_-5\nquarn.towns: Alder\nquarn*Alder.x: 60\n"
      "quarn*Alder.y: 240\n");
}

TEST_F(Rescue, PlacedTownOnSigint) {
  RescueAfter([&] { PlaceBrook(); }, SIGINT, kWithBrook);
}

TEST_F(Rescue, RemovedTownOnSigterm) {
  RescueAfter(
      [&] {
        ClickCentre(display_, alder_, true);
        ASSERT_TRUE(WaitForTowns(0).empty());
      },
      SIGTERM, "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90\nquarn.towns: \n");
}

TEST_F(Rescue, RescaleOnSighup) {
  RescueAfter(
      [&] {
        ASSERT_NO_FATAL_FAILURE(Widen());
        ASSERT_TRUE(WaitUntil([&] { return AlderBox().x == 960; }, timeout_))
            << "Alder did not move";
      },
      SIGHUP,
      "quarn.lines: 160_20, 1760_20, 1760_-5. 4800_40, 5600_90\nquarn.towns: Alder\n"
      "quarn*Alder.x: 960\nquarn*Alder.y: 240\n");
}

// The server going away: the map goes to the rescue file and quarn exits as before.
TEST_F(Rescue, BrokenConnection) {
  ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
  ASSERT_NO_FATAL_FAILURE(Draw());
  ASSERT_NO_FATAL_FAILURE(PlaceBrook());
  const std::time_t from = std::time(nullptr);
  ASSERT_NO_FATAL_FAILURE(EndServer());
  ExpectRescue(from, "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90. 40_120, 200_120, "
                     "230_190\n"
                     "quarn.towns: Alder, Brook\n"
                     "quarn*Alder.x: 60\n"
                     "quarn*Alder.y: 240\n"
                     "quarn*Brook.x: 160\n"
                     "quarn*Brook.y: 260\n");
  // After the rescue Xlib still says what happened, in its own words, which depend on the
  // errno that the connection's end left: the rescue leaves it as it found it.
  const std::string errors = FileText(ErrorsPath());
  EXPECT_TRUE(errors.find("X server \"" + private_.name() + "\"") != std::string::npos ||
              errors.find("X connection to " + private_.name() + " broken") != std::string::npos)
      << errors;
}

TEST_F(Rescue, BrokenConnectionWithNothingChanged) {
  ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
  ASSERT_NO_FATAL_FAILURE(Sync());
  ASSERT_NO_FATAL_FAILURE(EndServer());
  ExpectNoRescue();
}

// A polyline ended without a point and one still being drawn are not part of the map.
TEST_F(Rescue, NothingChangedSinceStartUp) {
  ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
  ClickWork({400, 300});
  ClickWork({401, 301});
  ClickWork({420, 330});
  ClickWork({480, 330});
  ASSERT_NO_FATAL_FAILURE(Sync());
  ASSERT_NO_FATAL_FAILURE(EndBy(SIGTERM));
  ExpectNoRescue();
}

// Widening an empty map moves nothing.
TEST_F(Rescue, RescaleThatMovesNothing) {
  ASSERT_NO_FATAL_FAILURE(LaunchWithMap(""));
  ASSERT_NO_FATAL_FAILURE(Widen());
  ASSERT_NO_FATAL_FAILURE(EndBy(SIGHUP));
  ExpectNoRescue();
}

// Saved since the last change: nothing to rescue. A change after the save is rescued.
TEST_F(Rescue, OnlyWhatChangedSinceTheLastSave) {
  ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
  ASSERT_NO_FATAL_FAILURE(Draw());
  const std::string saved = home_ + "/saved.ad";
  ASSERT_NO_FATAL_FAILURE(SaveAs(saved));
  EXPECT_EQ(FileText(saved), kWithDrawn);
  ASSERT_NO_FATAL_FAILURE(EndBy(SIGINT));
  ExpectNoRescue();

  ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
  ASSERT_NO_FATAL_FAILURE(SaveAs(saved));
  ASSERT_NO_FATAL_FAILURE(PlaceBrook());
  const std::time_t from = std::time(nullptr);
  ASSERT_NO_FATAL_FAILURE(EndBy(SIGTERM));
  ExpectRescue(from, kWithBrook);
}

// Started under nohup, quarn lets a hang-up pass, and so any ending signal ignored when it
// started (SIGALRM too, though its timer uses it), and SIGXFSZ, which it ignores itself so that a
// file-size limit fails a write; a later SIGTERM still rescues the map.
TEST_F(Rescue, SignalsIgnoredFromTheStartStayIgnored) {
  ASSERT_NO_FATAL_FAILURE(LaunchWithMap(kResources, true, [] {
    signal(SIGUSR1, SIG_IGN);
    signal(SIGALRM, SIG_IGN);
  }));
  ASSERT_NO_FATAL_FAILURE(Draw());
  for (const int signal_number : {SIGHUP, SIGUSR1, SIGALRM, SIGXFSZ})
    ASSERT_EQ(kill(quarn_->pid(), signal_number), 0);
  ASSERT_NO_FATAL_FAILURE(Sync());
  EXPECT_TRUE(RescueFiles(home_).empty());
  const std::time_t from = std::time(nullptr);
  ASSERT_NO_FATAL_FAILURE(EndBy(SIGTERM));
  ExpectRescue(from, kWithDrawn);
}

TEST_F(Rescue, QuitWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
  ASSERT_NO_FATAL_FAILURE(Draw());
  ASSERT_NO_FATAL_FAILURE(Quit());
  ExpectNoRescue();
}

// Each rescue gets a name of its own: with the first rescue there, and every name of the next
// two minutes taken, the second one counts on.
TEST_F(Rescue, SecondRescueTakesANewName) {
  ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
  ASSERT_NO_FATAL_FAILURE(Draw());
  std::time_t from = std::time(nullptr);
  ASSERT_NO_FATAL_FAILURE(EndBy(SIGTERM));
  ASSERT_NO_FATAL_FAILURE(ExpectRescue(from, kWithDrawn));
  const std::string first = *RescueFiles(home_).begin();

  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now - 1; t < now + 120; ++t)
    if (!fs::exists(home_ + "/" + NameAt(t)))
      WriteFile(home_ + "/" + NameAt(t), "taken\n");
  const std::set<std::string> earlier = RescueFiles(home_);

  ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
  ASSERT_NO_FATAL_FAILURE(PlaceBrook());
  from = std::time(nullptr);
  ASSERT_NO_FATAL_FAILURE(EndBy(SIGHUP));
  ExpectRescue(from, kWithBrook, earlier, "-2");
  for (const std::string &name : earlier)
    EXPECT_EQ(FileText(home_ + "/" + name), name == first ? kWithDrawn : "taken\n") << name;
}

// With neither the home directory nor the working directory taking a file, quarn says so, on a
// line of its own, and still ends by the signal.
TEST_F(Rescue, NowhereToWriteSaysSo) {
  LaunchOptions options = MapOptions(kResources, false, [] { static_cast<void>(chdir("/proc")); });
  options.env.emplace_back("HOME", "/proc");
  ASSERT_NO_FATAL_FAILURE(Launch(options));
  ASSERT_NO_FATAL_FAILURE(AwaitMap());
  ASSERT_NO_FATAL_FAILURE(PlaceBrook());
  ASSERT_NO_FATAL_FAILURE(EndBy(SIGTERM));
  EXPECT_EQ(FileText(ErrorsPath()), "quarn: the unsaved map could not be written\n");
  EXPECT_TRUE(RescueFiles(home_).empty());
}

// However many ending signals arrive and however close together, the map is rescued once and
// quarn ends by one of them: sent 0 ms apart, or each delivered before the next while the loop
// is held in a callback (waiting for a reply), so that the loop finds them all waiting when it
// comes back.
TEST_F(Rescue, SignalsInABurstRescueOnceAndEndByOne) {
  struct Burst {
    std::vector<int> signals;
    bool held;
  };
  const Burst bursts[] = {{{SIGHUP, SIGHUP}, false},
                          {{SIGHUP, SIGHUP}, true},
                          {{SIGTERM, SIGTERM, SIGTERM, SIGTERM, SIGTERM}, true},
                          {{SIGINT, SIGHUP, SIGTERM}, true}};
  for (const Burst &burst : bursts) {
    SCOPED_TRACE("burst " + ::testing::PrintToString(burst.signals) + (burst.held ? ", held" : ""));
    ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
    ASSERT_NO_FATAL_FAILURE(PlaceBrook());
    const pid_t pid = quarn_->pid();
    if (burst.held) {
      ASSERT_NO_FATAL_FAILURE(HoldInARoundTrip());
    }
    const std::time_t from = std::time(nullptr);
    for (const int signal_number : burst.signals) {
      ASSERT_EQ(kill(pid, signal_number), 0);
      if (burst.held) {
        ASSERT_TRUE(WaitUntil([&] { return !Pending(pid, signal_number); }));
      }
    }
    if (burst.held)
      LetGo();
    int status = 0;
    ASSERT_TRUE(quarn_->WaitForExit(&status, timeout_));
    // Signals that land together are delivered lowest number first.
    const std::vector<int> &sent = burst.signals;
    EXPECT_TRUE(WIFSIGNALED(status) &&
                (burst.held ? WTERMSIG(status) == sent[0]
                            : std::find(sent.begin(), sent.end(), WTERMSIG(status)) != sent.end()))
        << "wait status " << status;
    ASSERT_NO_FATAL_FAILURE(ExpectRescue(from, kWithBrook));
    for (const std::string &name : RescueFiles(home_))
      fs::remove(home_ + "/" + name); // the next one takes the plain name again
    // The menu that quarn posted took the keyboard's focus, which went to nothing with it.
    XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
  }
}

// Closing a terminal sends two hang-ups: the kernel's to the foreground job and bash's own to
// each of its jobs. quarn runs as the foreground job of an interactive bash on a terminal of the
// test's own, which the test then closes.
TEST_F(Rescue, TerminalClosedUnderBash) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // quarn outlives bash and comes back to us
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  WriteFile(home_ + "/map.ad", kResources);
  const pid_t bash = fork();
  ASSERT_GE(bash, 0);
  if (bash == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO), dup2(slave, STDOUT_FILENO), dup2(slave, STDERR_FILENO);
    close(master), close(slave);
    setenv("TERM", "dumb", 1);
    execlp("bash", "bash", "--norc", "--noprofile", "-i", nullptr);
    _exit(127);
  }
  close(slave);
  const std::string command = "XENVIRONMENT=" + home_ + "/map.ad TZ=" + kZone + " " +
                              QuarnBinary() + " 2>" + ErrorsPath() + " & echo $! >" + home_ +
                              "/pid; fg\n";
  ASSERT_EQ(write(master, command.data(), command.size()), static_cast<ssize_t>(command.size()));
  pid_t pid = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const std::string text = FileText(home_ + "/pid");
    return !text.empty() && text.back() == '\n' && (pid = std::stoi(text)) > 0;
  }));
  ASSERT_NO_FATAL_FAILURE(AwaitMap());
  ASSERT_NO_FATAL_FAILURE(Draw());
  ASSERT_NO_FATAL_FAILURE(PlaceBrook());
  const std::time_t from = std::time(nullptr);
  close(master);

  // quarn is bash's child until bash has gone; whoever reaps it, it must be gone.
  int status = 0;
  bool reaped = false;
  EXPECT_TRUE(WaitUntil([&] {
    reaped = reaped || waitpid(pid, &status, WNOHANG) == pid;
    return reaped || (kill(pid, 0) != 0 && errno == ESRCH);
  })) << "quarn outlived its terminal";
  if (reaped) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "wait status " << status;
  }
  waitpid(bash, nullptr, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ExpectRescue(from,
               "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90. 40_120, 200_120, 230_190\n"
               "quarn.towns: Alder, Brook\nquarn*Alder.x: 60\nquarn*Alder.y: 240\n"
               "quarn*Brook.x: 160\nquarn*Brook.y: 260\n");
}

// A callback that never returns: a round trip to a server that answers nobody else. The loop
// cannot come to the signal; the timer rescues the map and ends quarn by the signal, with no
// second signal needed.
TEST_F(Rescue, CallbackThatNeverReturnsIsRescuedByTheTimer) {
  ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
  ASSERT_NO_FATAL_FAILURE(Draw());
  ASSERT_NO_FATAL_FAILURE(HoldInARoundTrip());

  const std::time_t from = std::time(nullptr);
  ASSERT_EQ(kill(quarn_->pid(), SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(quarn_->WaitForExit(&status, std::chrono::seconds(30)));
  LetGo();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
  ExpectRescue(from, kWithDrawn);
}

// Standard output that nobody reads holds nothing up: with a town's message waiting, a signal
// is rescued by the loop, and quarn ends, at once, long before the timer's ten seconds; also
// when standard error is the same pipe, where the rescue's line is then lost.
TEST_F(Rescue, SignalWhileOutputIsStuckIsRescuedAtOnce) {
  const std::string expected =
      "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90. 40_120, 200_120, 230_190\n"
      "quarn.towns: Alder, Brook\nquarn*Alder.x: 60\nquarn*Alder.y: 240\n"
      "quarn*Brook.x: 160\nquarn*Brook.y: 260\n";
  for (const bool errors_too : {false, true}) {
    SCOPED_TRACE(errors_too ? "standard error in the same pipe" : "standard output alone");
    FullPipe output;
    ASSERT_NO_FATAL_FAILURE(
        LaunchWithMap(kResources, false, [errors_too, redirect = output.AsOutput()] {
          redirect();
          if (errors_too)
            dup2(STDOUT_FILENO, STDERR_FILENO);
        }));
    ASSERT_NO_FATAL_FAILURE(Draw());
    ClickCentre(display_, alder_);
    ASSERT_NO_FATAL_FAILURE(PlaceBrook()); // handled after the message that waits
    const auto sent = std::chrono::steady_clock::now();
    const std::time_t from = std::time(nullptr);
    ASSERT_EQ(kill(quarn_->pid(), SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(quarn_->WaitForExit(&status, std::chrono::seconds(30)));
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    EXPECT_LT(took, std::chrono::seconds(5)) << "the timer's grace, not the loop, ended quarn";
    if (errors_too) {
      const std::set<std::string> made = RescueFiles(home_);
      ASSERT_EQ(made.size(), 1u);
      EXPECT_EQ(FileText(home_ + "/" + *made.begin()), expected);
    } else {
      ASSERT_NO_FATAL_FAILURE(ExpectRescue(from, expected));
    }
    for (const std::string &name : RescueFiles(home_))
      fs::remove(home_ + "/" + name);
  }
}

// Another client destroys the main window: quarn ends as after a lost connection, with the
// rescue first if anything changed, and says why.
TEST_F(Rescue, MainWindowDestroyedByAnotherClient) {
  for (const bool changed : {true, false}) {
    SCOPED_TRACE(changed ? "changed" : "nothing changed");
    ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
    if (changed) {
      ASSERT_NO_FATAL_FAILURE(PlaceBrook());
    } else {
      ASSERT_NO_FATAL_FAILURE(Sync());
    }
    const std::time_t from = std::time(nullptr);
    XDestroyWindow(display_, window_.shell);
    XSync(display_, False);
    int status = 0;
    ASSERT_TRUE(quarn_->WaitForExit(&status, timeout_)) << "quarn outlived its window";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    const std::string errors = FileText(ErrorsPath());
    EXPECT_NE(errors.find("quarn: the main window was destroyed\n"), std::string::npos) << errors;
    if (changed) {
      ASSERT_NO_FATAL_FAILURE(ExpectRescue(from, kWithBrook));
    } else {
      EXPECT_TRUE(RescueFiles(home_).empty()) << ::testing::PrintToString(RescueFiles(home_));
    }
    for (const std::string &name : RescueFiles(home_))
      fs::remove(home_ + "/" + name);
  }
}

// A crash leaves a rescue file too, then ends by its signal with a core dump, as it would have.
TEST_F(Rescue, CrashSignalsRescueAndDumpCore) {
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    SCOPED_TRACE(strsignal(signal_number));
    ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
    ASSERT_NO_FATAL_FAILURE(PlaceBrook());
    // At rest, as a crash finds it at any point where the interrupted code holds no lock that
    // the rescue needs.
    ASSERT_NO_FATAL_FAILURE(Sync());
    const std::time_t from = std::time(nullptr);
    ASSERT_EQ(kill(quarn_->pid(), signal_number), 0);
    int status = 0;
    ASSERT_TRUE(quarn_->WaitForExit(&status, std::chrono::seconds(30))); // a core takes its time
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << "wait status " << status;
#ifndef QUARN_SANITIZED // AddressSanitizer turns core dumps off
    EXPECT_TRUE(WCOREDUMP(status)) << "no core dump";
    EXPECT_TRUE(fs::exists(home_ + "/core")) << "no core file in the working directory";
#endif
    fs::remove(home_ + "/core");
    ASSERT_NO_FATAL_FAILURE(ExpectRescue(from, kWithBrook));
    for (const std::string &name : RescueFiles(home_))
      fs::remove(home_ + "/" + name); // the next one takes the plain name again
  }
}

// A fault in the middle of a callback: strace raises SIGSEGV inside quarn as the town's
// activation returns from writing its message.
TEST_F(Rescue, FaultInsideACallback) {
  ASSERT_TRUE(fs::exists("/usr/bin/strace"));
  LaunchOptions options = MapOptions();
  options.args = {"-f",         "-qq",         "-o", "/dev/null",
                  "-e",         "trace=write", "-e", "inject=write:signal=SIGSEGV:when=1",
                  QuarnBinary()};
  options.binary = "/usr/bin/strace";
  ASSERT_NO_FATAL_FAILURE(Launch(options));
  ASSERT_NO_FATAL_FAILURE(AwaitMap());
  ASSERT_NO_FATAL_FAILURE(Draw());
  const std::time_t from = std::time(nullptr);
  ClickCentre(display_, alder_);
  int status = 0;
  ASSERT_TRUE(quarn_->WaitForExit(&status, timeout_));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "wait status " << status;
  EXPECT_EQ(quarn_->output(), "Activate Alder\n");
  ExpectRescue(from, kWithDrawn);
}

// Every other signal whose default ends a process rescues the map once, then ends quarn by that
// signal, with a core where the default makes one. SIGALRM here comes from another process;
// quarn's own timer is told apart by its sender, the kernel.
struct Ending {
  int signal_number;
  bool core;
};

class RescueOnSignal : public Rescue, public ::testing::WithParamInterface<Ending> {};

TEST_P(RescueOnSignal, RescuesAndEndsBy) {
  const Ending ending = GetParam();
  ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
  ASSERT_NO_FATAL_FAILURE(PlaceBrook());
  ASSERT_NO_FATAL_FAILURE(Sync());
  const std::time_t from = std::time(nullptr);
  ASSERT_EQ(kill(quarn_->pid(), ending.signal_number), 0);
  int status = 0;
  ASSERT_TRUE(quarn_->WaitForExit(&status, std::chrono::seconds(30))); // a core takes its time
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal_number)
      << "wait status " << status;
#ifndef QUARN_SANITIZED // AddressSanitizer turns core dumps off
  EXPECT_EQ(bool(WCOREDUMP(status)), ending.core) << "wait status " << status;
#endif
  fs::remove(home_ + "/core");
  ExpectRescue(from, kWithBrook);
}

INSTANTIATE_TEST_SUITE_P(Signals, RescueOnSignal,
                         ::testing::Values(Ending{SIGQUIT, true}, Ending{SIGUSR1, false},
                                           Ending{SIGUSR2, false}, Ending{SIGXCPU, true},
                                           Ending{SIGPWR, false}, Ending{SIGVTALRM, false},
                                           Ending{SIGPROF, false}, Ending{SIGIO, false},
                                           Ending{SIGSTKFLT, false}, Ending{SIGALRM, false}),
                         [](const ::testing::TestParamInfo<Ending> &info) {
                           return std::string(sigabbrev_np(info.param.signal_number));
                         });

// The process that traces pid, 0 for none.
pid_t TracerOf(pid_t pid) {
  std::istringstream status(FileText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("TracerPid:", 0) == 0)
      return std::stoi(line.substr(10));
  return 0;
}

// A crash inside malloc with no memory to be had: strace, attached once the save dialog is up,
// fails each call by which the allocator asks the kernel for memory and raises SIGSEGV on its
// return, here as the save builds a big map's text. A rescue that allocated would fail in turn
// (an exception out of the signal handler, then an abort); this one streams the text from the
// store and the widget records through a buffer of its own.
TEST_F(Rescue, CrashInsideMalloc) {
  ASSERT_TRUE(fs::exists("/usr/bin/strace"));
  const std::string map = support::FullMapResources(true);
  LaunchOptions options = MapOptions(map.c_str());
  // A block of the text's size then always comes from the kernel, whatever the heap holds free.
  options.env.push_back({"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=65536"});
  ASSERT_NO_FATAL_FAILURE(Launch(options));
  const std::vector<Window> towns = WaitForTowns(support::kTowns);
  ASSERT_EQ(towns.size(), static_cast<size_t>(support::kTowns));
  SyncWith(towns[0], "Town0");
  ASSERT_NO_FATAL_FAILURE(Sync());
  // A second Town0, so that the rescue needs the places line too.
  SetTownName("Town0");
  ClickWork({160, 260});
  ASSERT_EQ(WaitForTowns(support::kTowns + 1).size(), static_cast<size_t>(support::kTowns + 1));
  const SaveDialog dialog = StartSave(display_, window_, home_ + "/saved.ad", timeout_);
  ASSERT_NE(dialog.selection, 0u);
  // The dialog may cover every town: quarn at rest after the typing instead.
  ASSERT_TRUE(WaitUntil(
      [&] { return support::RestsOver(quarn_->pid(), [&] { XSync(display_, False); }); }));

  const std::string trace = home_ + "/strace.txt";
  support::SpawnOptions strace;
  // A break that does not move fails sbrk, as a return of 0 is below any break asked for.
  strace.argv = {"strace", "-qq",
                 "-o",     trace,
                 "-e",     "trace=brk,mmap",
                 "-e",     "inject=brk:retval=0:signal=SIGSEGV",
                 "-e",     "inject=mmap:error=ENOMEM:signal=SIGSEGV",
                 "-p",     std::to_string(quarn_->pid())};
  strace.program = "/usr/bin/strace";
  strace.quiet = true;
  strace.end_with_parent = true;
  const pid_t tracer = support::Spawn(strace);
  ASSERT_TRUE(WaitUntil([&] { return TracerOf(quarn_->pid()) == tracer; }, timeout_));
  const std::time_t from = std::time(nullptr);
  PressKey(display_, "Return");
  int status = 0;
  ASSERT_TRUE(quarn_->WaitForExit(&status, std::chrono::seconds(30)));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "wait status " << status;
  int traced = 0;
  waitpid(tracer, &traced, 0);
  // The allocator's first call for memory failed, with the signal on its return, which the
  // kernel sends; the rescue then asked for none.
  const std::string calls = FileText(trace);
  const size_t raised = calls.find("--- SIGSEGV {si_signo=SIGSEGV, si_code=SI_KERNEL");
  ASSERT_NE(raised, std::string::npos) << calls;
  EXPECT_TRUE(calls.starts_with("brk(") || calls.starts_with("mmap(")) << calls;
  EXPECT_LT(calls.find("(INJECTED)\n"), raised) << calls;
  EXPECT_EQ(calls.find("brk(", raised), std::string::npos) << calls;
  EXPECT_EQ(calls.find("mmap(", raised), std::string::npos) << calls;
  fs::remove(home_ + "/core");

  std::string expected = map;
  expected.insert(expected.find('\n', expected.find("quarn.towns: ")), ", Town0");
  expected += "quarn*Town0.x: 160\nquarn*Town0.y: 260\nquarn.places: ";
  for (const support::Town &town : support::FullTowns())
    expected += std::to_string(town.x) + "_" + std::to_string(town.y) + ", ";
  expected += "160_260\n";
  ExpectRescue(from, expected);
  EXPECT_FALSE(fs::exists(home_ + "/saved.ad"));
}

} // namespace
} // namespace e2e
