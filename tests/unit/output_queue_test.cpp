// The output queue: a reader that takes nothing never holds the writer up, and gets every kept
// message in order once it reads again; past the bound messages are dropped and counted.
#include <gtest/gtest.h>

#include "shell/model/output_queue.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// A descriptor for the queue and the test's own end of it, which can hold the writer up.
struct Stuck {
  int out = -1;                  // the queue writes here
  int in = -1;                   // the test reads here
  std::string filler;            // what the test wrote to fill it
  std::function<void()> release; // lets the writer go on (reading does the rest)
};

void Close(const Stuck &stuck) { close(stuck.out), close(stuck.in); }

// Fills out through a descriptor of its own but for room bytes, without touching out's flags.
std::string Fill(int out, std::size_t room) {
  std::string filler;
  const std::string chunk(512, 'x');
  for (;;) {
    const ssize_t n = send(out, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n <= 0)
      break;
    filler.append(chunk, 0, static_cast<std::size_t>(n));
  }
  return filler.substr(0, filler.size() - room);
}

Stuck FullPipe(std::size_t room) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const int size = fcntl(fds[1], F_GETPIPE_SZ);
  const std::string filler(static_cast<std::size_t>(size) - room, 'x');
  EXPECT_EQ(write(fds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  return {fds[1], fds[0], filler, [] {}};
}

Stuck FullSocket(std::size_t room) {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Stuck stuck{fds[0], fds[1], "", [] {}};
  stuck.filler = Fill(fds[0], 0);
  // A stream socket counts its buffers in packets, not bytes: make the room by reading.
  std::string taken(room, '\0');
  EXPECT_EQ(recv(fds[1], taken.data(), room, 0), static_cast<ssize_t>(room));
  stuck.filler.erase(0, room);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  return stuck;
}

// A terminal whose output is stopped, as by Ctrl-S; raw, so that it passes bytes as they are.
Stuck StoppedTerminal() {
  int master = -1, slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  EXPECT_EQ(tcflow(slave, TCOOFF), 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  return {slave, master, "", [slave] { tcflow(slave, TCOON); }};
}

std::string ReadAvailable(int in) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// Reads and flushes until nothing waits; what the reader got.
std::string Drain(OutputQueue &queue, int in) {
  std::string got;
  for (int round = 0; round < 100000; ++round) {
    got += ReadAvailable(in);
    if (FlushOutput(queue))
      return got + ReadAvailable(in);
  }
  ADD_FAILURE() << "the queue never emptied";
  return got;
}

std::vector<bool> told;
void Record(OutputQueue &, bool waiting) { told.push_back(waiting); }

// Standard error, read back from a pipe of the test's own while fn runs.
std::string ErrorsOf(const std::function<void()> &fn) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const int saved = dup(STDERR_FILENO);
  dup2(fds[1], STDERR_FILENO);
  close(fds[1]);
  fn();
  dup2(saved, STDERR_FILENO);
  close(saved);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const std::string text = ReadAvailable(fds[0]);
  close(fds[0]);
  return text;
}

// Each kind of descriptor that can hold a writer up: the messages wait, the writer goes on,
// the watch is told once each way, the description the program was given stays blocking (it
// is shared with whoever else writes there), and the reader gets all, whole and in order.
TEST(OutputQueue, StuckReaderGetsEveryMessageInOrderLater) {
  const struct {
    const char *what;
    std::function<Stuck()> make;
    bool own_description = true; // false: as where /proc/self/fd cannot be opened
  } kinds[] = {
      {"a pipe with 5 bytes free", [] { return FullPipe(5); }},
      {"a pipe polled first", [] { return FullPipe(5); }, false},
      {"a full socket", [] { return FullSocket(5); }},
      {"a stopped terminal", [] { return StoppedTerminal(); }},
  };
  for (const auto &kind : kinds) {
    SCOPED_TRACE(kind.what);
    const Stuck stuck = kind.make();
    OutputQueue queue;
    OpenOutput(queue, stuck.out);
    if (!kind.own_description) {
      ASSERT_NE(queue.write_fd, queue.fd);
      close(queue.write_fd);
      queue.write_fd = queue.fd;
      queue.poll_first = true;
    }
    told.clear();
    WatchOutput(queue, Record, nullptr);
    const std::string big(3 * PIPE_BUF, 'b');
    const std::vector<std::string> messages = {"Activate Alder\n", big + "\n", "Activate Brook\n"};
    for (const std::string &message : messages)
      SendOutput(queue, message);
    EXPECT_FALSE(queue.pending.empty()) << "nothing waits: the test did not hold the writer up";
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_FALSE(FlushOutput(queue));
    EXPECT_EQ(fcntl(stuck.out, F_GETFL) & O_NONBLOCK, 0);

    stuck.release();
    const std::string got = Drain(queue, stuck.in);
    EXPECT_EQ(got, stuck.filler + messages[0] + messages[1] + messages[2]);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    // Nothing waits: the next message goes out at once.
    SendOutput(queue, "Activate Cove\n");
    EXPECT_TRUE(queue.pending.empty());
    EXPECT_EQ(ReadAvailable(stuck.in), "Activate Cove\n");
    if (queue.write_fd != queue.fd)
      close(queue.write_fd);
    Close(stuck);
  }
}

// Past the bound, whole messages are dropped; once the queue has emptied one line on standard
// error says how many, and the count starts again.
TEST(OutputQueue, PastTheBoundMessagesAreDroppedAndCounted) {
  const Stuck stuck = FullPipe(0);
  OutputQueue queue;
  OpenOutput(queue, stuck.out);
  std::string kept;
  const std::string filler(999, 'm');
  constexpr int kSent = 1100;
  constexpr int kKept = static_cast<int>(kOutputBound / 1000); // 1048 of 1000 bytes
  for (int i = 0; i < kSent; ++i) {
    const std::string message = std::to_string(1000 + i).substr(1) + filler.substr(3) + "\n";
    ASSERT_EQ(message.size(), 1000u);
    SendOutput(queue, message);
    if (i < kKept)
      kept += message;
  }
  std::string got;
  const std::string errors = ErrorsOf([&] { got = Drain(queue, stuck.in); });
  EXPECT_EQ(got.substr(stuck.filler.size()), kept) << "the messages kept, in order";
  EXPECT_EQ(errors, "quarn: " + std::to_string(kSent - kKept) +
                        " messages dropped: standard output was not read\n");
  EXPECT_EQ(queue.dropped, 0u);
  EXPECT_EQ(ErrorsOf([&] { EXPECT_TRUE(FlushOutput(queue)); }), "") << "said twice";
  if (queue.write_fd != queue.fd)
    close(queue.write_fd);
  Close(stuck);
}

// A reader that went away takes nothing ever again: what waits is let go, nothing waits after,
// and the watch is told.
TEST(OutputQueue, ReaderThatWentAwayLetsTheQueueGo) {
  std::signal(SIGPIPE, SIG_IGN); // as main has it
  const Stuck stuck = FullPipe(0);
  OutputQueue queue;
  OpenOutput(queue, stuck.out);
  told.clear();
  WatchOutput(queue, Record, nullptr);
  SendOutput(queue, "Activate Alder\n");
  ASSERT_FALSE(queue.pending.empty());
  close(stuck.in);
  EXPECT_TRUE(FlushOutput(queue));
  EXPECT_TRUE(queue.pending.empty());
  SendOutput(queue, "Activate Brook\n");
  EXPECT_TRUE(queue.pending.empty());
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  if (queue.write_fd != queue.fd)
    close(queue.write_fd);
  close(stuck.out);
}

// Written now or never, as standard error is: what does not fit is dropped at once, the
// description the program was given stays blocking, and the next line that fits goes.
TEST(OutputQueue, WriteNowTakesWhatGoesAndDropsTheRest) {
  const Stuck stuck = FullPipe(5);
  OutputQueue queue;
  OpenOutput(queue, stuck.out);
  EXPECT_FALSE(WriteNow(queue, "quarn: unsaved map written to /x\n"));
  EXPECT_TRUE(queue.pending.empty());
  EXPECT_EQ(fcntl(stuck.out, F_GETFL) & O_NONBLOCK, 0);
  // A pipe takes a line shorter than PIPE_BUF whole or not at all: none of it went.
  EXPECT_EQ(ReadAvailable(stuck.in), stuck.filler);
  EXPECT_TRUE(WriteNow(queue, "quarn: the main window was destroyed\n"));
  EXPECT_EQ(ReadAvailable(stuck.in), "quarn: the main window was destroyed\n");
  if (queue.write_fd != queue.fd)
    close(queue.write_fd);
  Close(stuck);
}

// A watch set while messages wait already, as those of start-up, is told at once.
TEST(OutputQueue, WatchSetLateIsToldAtOnce) {
  const Stuck stuck = FullPipe(0);
  OutputQueue queue;
  OpenOutput(queue, stuck.out);
  SendOutput(queue, "The unit buffer is full, overwrite the last...\n");
  told.clear();
  WatchOutput(queue, Record, nullptr);
  EXPECT_EQ(told, std::vector<bool>{true});
  if (queue.write_fd != queue.fd)
    close(queue.write_fd);
  Close(stuck);
}

} // namespace
