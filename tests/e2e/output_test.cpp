// End to end: standard output that nobody reads, a terminal stopped by Ctrl-S, and standard
// descriptors closed at the start never hold the window up, and what waits arrives in order.
#include <gtest/gtest.h>

#include "full_pipe.h"
#include "sample_map.h"
#include "session.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

class Output : public QuarnSession {
protected:
  // Starts quarn on the sample map, extra run in the child (its descriptors), and waits for Alder.
  void Start(std::function<void()> extra) {
    WriteFile(home_ + "/map.ad", kResources);
    LaunchOptions options;
    options.env = {{"XENVIRONMENT", home_ + "/map.ad"}};
    options.in_child = std::move(extra);
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    const std::vector<Window> towns = WaitForTowns(1);
    ASSERT_EQ(towns.size(), 1u);
    alder_ = towns[0];
  }

  // Places a town and waits for it: the window answers, and everything sent before has been
  // handled.
  void Place(const std::string &name, XPoint at, size_t towns) {
    SetTownName(name);
    ClickWork(at);
    ASSERT_EQ(WaitForTowns(towns).size(), towns) << name << " was not placed";
    SetTownName("");
  }

  // Alder, Brook placed, Brook, Alder again, then Cove placed: what quarn says.
  void ClickAndPlace() {
    ClickCentre(display_, alder_);
    ASSERT_NO_FATAL_FAILURE(Place("Brook", {160, 260}, 2));
    ClickCentre(display_, TownAt(WaitForTowns(2), {160, 260}));
    ClickCentre(display_, alder_);
    ASSERT_NO_FATAL_FAILURE(Place("Cove", {200, 300}, 3));
  }
  static constexpr char kSaid[] = "Activate Alder\nActivate Brook\nActivate Alder\n";

  Window alder_ = 0;
};

// A pipe that nobody reads: clicks are handled meanwhile, and once it is read every message
// arrives, in order; then the next goes out at once.
TEST_F(Output, PipeThatNobodyReads) {
  FullPipe output;
  ASSERT_NO_FATAL_FAILURE(Start(output.AsOutput()));
  ASSERT_NO_FATAL_FAILURE(ClickAndPlace());
  std::string got;
  EXPECT_TRUE(WaitUntil([&] { return (got += output.Read()) == output.filler() + kSaid; }))
      << ::testing::PrintToString(got.substr(std::min(got.size(), output.filler().size())));
  ClickCentre(display_, alder_);
  EXPECT_TRUE(WaitUntil([&] {
    return (got += output.Read()).ends_with("Alder\nActivate Alder\n");
  })) << ::testing::PrintToString(got.substr(std::min(got.size(), output.filler().size())));
}

// The reader goes away while messages wait, from a pipe or a socket: they are let go, quarn
// goes on, and rests, with no watch left on a descriptor that polls as an error for ever.
TEST_F(Output, ReaderThatGoesAwayWhileMessagesWait) {
  for (const bool socket : {false, true}) {
    SCOPED_TRACE(socket ? "socket" : "pipe");
    int fds[2]; // quarn's end, the test's
    if (socket) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
      const std::string chunk(4096, 'x');
      while (send(fds[0], chunk.data(), chunk.size(), MSG_DONTWAIT) > 0) {
      }
    } else {
      ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
      std::swap(fds[0], fds[1]);
      const std::string filler(static_cast<size_t>(fcntl(fds[0], F_GETPIPE_SZ)), 'x');
      ASSERT_EQ(write(fds[0], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    }
    ASSERT_NO_FATAL_FAILURE(Start([out = fds[0]] { dup2(out, STDOUT_FILENO); }));
    close(fds[0]);
    ClickCentre(display_, alder_);
    ASSERT_NO_FATAL_FAILURE(Place("Brook", {160, 260}, 2));
    close(fds[1]);
    ClickCentre(display_, alder_);
    ASSERT_NO_FATAL_FAILURE(Place("Cove", {200, 300}, 3));
    EXPECT_TRUE(WaitUntil([&] {
      return RestsOver(quarn_->pid(), [&] { XSync(display_, False); });
    })) << "quarn does not rest";
    quarn_.reset();
  }
}

// A terminal stopped with Ctrl-S (tcflow TCOOFF), then started again.
TEST_F(Output, TerminalStoppedAndStartedAgain) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw); // bytes as they are: no carriage return before each newline
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  ASSERT_EQ(tcflow(slave, TCOOFF), 0);
  ASSERT_NO_FATAL_FAILURE(Start([slave] { dup2(slave, STDOUT_FILENO); }));
  ASSERT_NO_FATAL_FAILURE(ClickAndPlace());
  std::string got;
  char buffer[4096];
  const auto read_more = [&] {
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<size_t>(n));
    return got;
  };
  EXPECT_EQ(read_more(), "") << "the terminal was not stopped";
  ASSERT_EQ(tcflow(slave, TCOON), 0);
  EXPECT_TRUE(WaitUntil([&] { return read_more() == kSaid; })) << ::testing::PrintToString(got);
  quarn_.reset();
  close(master), close(slave);
}

// Started with standard output (or all three) closed, quarn works as ever: clicks, a save and
// the rescue; the X connection never takes a standard descriptor's place.
TEST_F(Output, ClosedStandardDescriptors) {
  const std::vector<int> cases[] = {{STDOUT_FILENO}, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}};
  for (const std::vector<int> &closed : cases) {
    SCOPED_TRACE("closed " + ::testing::PrintToString(closed));
    ASSERT_NO_FATAL_FAILURE(Start([closed] {
      for (const int fd : closed)
        close(fd);
    }));
    quarn_->CloseOutput();
    ASSERT_NO_FATAL_FAILURE(ClickAndPlace());
    const std::string saved = home_ + "/saved.ad";
    ASSERT_NO_FATAL_FAILURE(SaveAs(saved));
    const std::string map = "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90\n"
                            "quarn.towns: Alder, Brook, Cove\n"
                            "quarn*Alder.x: 60\nquarn*Alder.y: 240\n"
                            "quarn*Brook.x: 160\nquarn*Brook.y: 260\n"
                            "quarn*Cove.x: 200\nquarn*Cove.y: 300\n";
    EXPECT_TRUE(WaitUntil([&] { return FileText(saved) == map; }, timeout_))
        << "saved: " << FileText(saved);
    ASSERT_NO_FATAL_FAILURE(Place("Dale", {300, 320}, 4));
    ASSERT_EQ(kill(quarn_->pid(), SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(quarn_->WaitForExit(&status, timeout_));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    std::vector<fs::path> rescues;
    for (const auto &entry : fs::directory_iterator(home_))
      if (entry.path().filename().string().starts_with("quarn-rescue-"))
        rescues.push_back(entry.path());
    ASSERT_EQ(rescues.size(), 1u);
    EXPECT_EQ(FileText(rescues[0]),
              "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90\n"
              "quarn.towns: Alder, Brook, Cove, Dale\n"
              "quarn*Alder.x: 60\nquarn*Alder.y: 240\nquarn*Brook.x: 160\nquarn*Brook.y: 260\n"
              "quarn*Cove.x: 200\nquarn*Cove.y: 300\nquarn*Dale.x: 300\nquarn*Dale.y: 320\n");
    fs::remove(rescues[0]);
    fs::remove(saved);
  }
}

} // namespace
} // namespace e2e
