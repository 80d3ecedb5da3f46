// The quarn binary as a child process: its standard output through a pipe, its exit status.
#pragma once

// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include "support/process.h"
#include "support/wait.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace e2e {

// The layer above the support library, which it builds on.
using namespace support;

using Environment = std::vector<std::pair<std::string, std::string>>;

// The binary under test: QUARN_BINARY of the test executable (e2e/quarn_binary.cpp).
const char *QuarnBinary();

// How to start the program: the environment of the test plus env, its name and the arguments
// after it, and the user to run as when it is not the test's own.
struct LaunchOptions {
  Environment env;
  std::string name = "quarn"; // argv[0]
  std::vector<std::string> args;
  std::optional<Credentials> user;
  std::string binary = QuarnBinary();
  std::function<void()> in_child; // runs in the child just before exec: limits, descriptors
};

LaunchOptions WithEnvironment(Environment env);

// Runs the quarn binary in the current directory, on the current DISPLAY. The child is killed if
// the test ends while it still runs.
class QuarnProcess {
public:
  explicit QuarnProcess(const Environment &extra_env = {})
      : QuarnProcess(WithEnvironment(extra_env)) {}
  explicit QuarnProcess(const LaunchOptions &options);
  ~QuarnProcess();

  QuarnProcess(const QuarnProcess &) = delete;
  QuarnProcess &operator=(const QuarnProcess &) = delete;

  const std::string &output() const { return output_; }
  // Closes the reading end of standard output: the program's next message meets a broken pipe.
  void CloseOutput() {
    close(out_);
    out_ = -1;
    eof_ = true;
  }
  bool output_closed() const { return out_ < 0; }
  pid_t pid() const { return pid_; }

  // Succeeds once the whole standard output so far is exactly expected; fails at once when the
  // output can no longer become it, and at the deadline.
  ::testing::AssertionResult WaitForOutput(const std::string &expected,
                                           std::chrono::milliseconds timeout = kTimeout);
  // The same for the output that the last successful wait saw, followed by more.
  ::testing::AssertionResult WaitForMoreOutput(const std::string &more,
                                               std::chrono::milliseconds timeout = kTimeout) {
    return WaitForOutput(confirmed_ + more, timeout);
  }

  // Waits for the program to end by itself; *status receives its wait status.
  ::testing::AssertionResult WaitForExit(int *status, std::chrono::milliseconds timeout = kTimeout);

private:
  // Appends what the pipe holds, waiting for it until the deadline at most.
  void Read(Clock::time_point deadline);

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  std::string confirmed_; // the output as the last successful wait saw it
  bool eof_ = false;
  bool reaped_ = false;
};

} // namespace e2e
