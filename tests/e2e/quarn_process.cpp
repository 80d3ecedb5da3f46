// The quarn binary as a child process: its standard output through a pipe, its exit status.
#include "quarn_process.h"

#include "support/process.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

// Starts the program with its standard output on a pipe and gathers what it writes, so that tests
// can wait for exact text or for the exit. Both waits pull from the pipe through Read, which adds
// to one growing buffer and notes the end of the stream. The exit wait also reaps the child, and
// the destructor kills it only if that has not happened.
LaunchOptions WithEnvironment(Environment env) {
  LaunchOptions options;
  options.env = std::move(env);
  return options;
}

QuarnProcess::QuarnProcess(const LaunchOptions &options) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  SpawnOptions spawn;
  spawn.argv = {options.name};
  spawn.argv.insert(spawn.argv.end(), options.args.begin(), options.args.end());
  spawn.program = options.binary;
  spawn.env = options.env;
  spawn.output = fds[1];
  spawn.user = options.user;
  spawn.in_child = options.in_child;
  pid_ = Spawn(spawn);
  // The parent's copy of the writing end must go: while it is open, read never returns 0 and eof_
  // is never set.
  close(fds[1]);
  out_ = fds[0];
  fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
}

QuarnProcess::~QuarnProcess() {
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (!reaped_)
    EndChild(pid_, SIGKILL);
  close(out_);
}

::testing::AssertionResult QuarnProcess::WaitForOutput(const std::string &expected,
                                                       std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (output_ == expected) {
      confirmed_ = output_;
      return ::testing::AssertionSuccess();
    }
    // Output so far must be a prefix of expected: "ab" can still become "abc", but "abcd" fails at
    // once, being longer.
    if (expected.compare(0, output_.size(), output_) != 0 || eof_ || Clock::now() >= deadline)
      return ::testing::AssertionFailure()
             << "standard output is " << ::testing::PrintToString(output_) << ", waited for "
             << ::testing::PrintToString(expected) << (eof_ ? " (the program has exited)" : "");
    Read(deadline);
  }
}

::testing::AssertionResult QuarnProcess::WaitForExit(int *status,
                                                     std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  do {
    const pid_t done = waitpid(pid_, status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      const auto drained = Clock::now() + std::chrono::seconds(1); // the rest of its output
      while (!eof_ && Clock::now() < drained)
        Read(drained);
      return ::testing::AssertionSuccess();
    }
    if (done < 0)
      break;
    // Reading between polls keeps a child that is blocked on a full pipe able to finish; the 10 ms
    // slice brings waitpid round again soon.
    if (!eof_)
      Read(std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
    else
      usleep(1000); // output closed: the process is ending, polled until reaped
  } while (Clock::now() < deadline);
  return ::testing::AssertionFailure()
         << "quarn did not exit within " << timeout.count() << " ms; standard output "
         << ::testing::PrintToString(output_);
}

void QuarnProcess::Read(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  pollfd fd{out_, POLLIN, 0};
  // Clamped at 0, since a negative timeout would make poll wait without limit.
  if (poll(&fd, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0)
    return;
  char buffer[4096];
  const ssize_t n = read(out_, buffer, sizeof buffer);
  if (n > 0)
    output_.append(buffer, static_cast<size_t>(n));
  else if (n == 0)
    eof_ = true;
}

} // namespace e2e
