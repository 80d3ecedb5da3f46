// End to end: the bound on a rescue made from a signal handler. Standard error is a pipe that
// nobody reads, full from the start, so the rescue's own message blocks for good once the file is
// written; the alarm that the handler armed must still end quarn, by the signal it was ending by,
// with that one rescue file.
#include <gtest/gtest.h>

#include "sample_map.h"
#include "session.h"

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kWithDrawn[] = "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90. 40_120, "
                              "200_120, 230_190\n"
                              "quarn.towns: Alder\n"
                              "quarn*Alder.x: 60\n"
                              "quarn*Alder.y: 240\n";

std::vector<std::string> RescueFiles(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind("quarn-rescue-", 0) == 0)
      names.push_back(entry.path().filename());
  return names;
}

// A pipe that nobody reads, full from the start: every write to it blocks.
class FullPipe {
public:
  FullPipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    const std::string filler(static_cast<size_t>(fcntl(fds_[1], F_GETPIPE_SZ)), 'x');
    if (write(fds_[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size()))
      throw std::runtime_error("the pipe took less than its size");
  }
  ~FullPipe() { close(fds_[0]), close(fds_[1]); }
  FullPipe(const FullPipe &) = delete;
  FullPipe &operator=(const FullPipe &) = delete;
  int write_end() const { return fds_[1]; }

private:
  int fds_[2] = {-1, -1};
};

// The process is in write(2) on the descriptor.
bool HeldInWrite(pid_t pid, int fd) {
  return FileText("/proc/" + std::to_string(pid) + "/syscall")
             .rfind(std::to_string(SYS_write) + " 0x" + std::to_string(fd) + " ", 0) == 0;
}

class RescueBounds : public QuarnSession {
protected:
  // quarn on the sample map with the streams given held on the full pipe, and a polyline drawn
  // by hand, so that there is something to rescue. No core file.
  void LaunchChanged(const std::vector<int> &held) {
    WriteFile(home_ + "/map.ad", kResources);
    LaunchOptions options = WithEnvironment({{"XENVIRONMENT", home_ + "/map.ad"}});
    options.in_child = [held, full = full_.write_end()] {
      for (const int stream : held)
        dup2(full, stream);
      const rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);
    };
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    const std::vector<Window> towns = WaitForTowns(1);
    ASSERT_EQ(towns.size(), 1u);
    alder_ = towns[0];
    DrawPolyline(kDrawn, 2, 3);
  }

  // Sends the signal; the first rescue file is to come no sooner than earliest after it, and
  // quarn to end by ending_by within limit, with that file alone holding the map.
  void ExpectBoundedEnd(int signal_number, int ending_by, std::chrono::seconds earliest,
                        std::chrono::seconds limit) {
    const auto sent = Clock::now();
    ASSERT_EQ(kill(quarn_->pid(), signal_number), 0);
    ASSERT_TRUE(WaitUntil([&] { return !RescueFiles(home_).empty(); }, limit)) << "no rescue file";
    EXPECT_GE(Clock::now() - sent, earliest) << "the rescue came before its time";
    int status = 0;
    ASSERT_TRUE(quarn_->WaitForExit(&status, limit)) << "the rescue was never ended";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending_by) << "wait status " << status;
    const std::vector<std::string> files = RescueFiles(home_);
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_EQ(FileText(home_ + "/" + files[0]), kWithDrawn);
  }

  FullPipe full_;
  Window alder_ = 0;
};

// A callback that never returns (its message held on standard output) keeps the loop from the
// signal: after the loop's grace of ten seconds the timer rescues, its message blocks too, and
// ten seconds on the timer's second alarm ends quarn by the signal.
TEST_F(RescueBounds, ATimerRescueThatHangsIsEndedByTheNextAlarm) {
  ASSERT_NO_FATAL_FAILURE(LaunchChanged({STDOUT_FILENO, STDERR_FILENO}));
  // Events are handled in order: once the town's message blocks, the polyline is in the map.
  ClickCentre(display_, alder_);
  ASSERT_TRUE(WaitUntil([&] { return HeldInWrite(quarn_->pid(), STDOUT_FILENO); }))
      << "quarn is not held in its write of the message";
  ExpectBoundedEnd(SIGTERM, SIGTERM, std::chrono::seconds(9), std::chrono::seconds(40));
}

// A crash rescues from its own handler, which arms the bound: the rescue's message blocks, and
// ten seconds on the alarm ends quarn by the crash's signal.
TEST_F(RescueBounds, ACrashRescueThatHangsIsEndedByTheAlarm) {
  ASSERT_NO_FATAL_FAILURE(LaunchChanged({STDERR_FILENO}));
  SyncWith(alder_, "Alder");
  ASSERT_NO_FATAL_FAILURE(Sync());
  ExpectBoundedEnd(SIGSEGV, SIGSEGV, std::chrono::seconds(0), std::chrono::seconds(30));
}

} // namespace
} // namespace e2e
