// The quarn binary as a child process: its standard output through a pipe, its exit status.
#pragma once

// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <grp.h>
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

using Clock = std::chrono::steady_clock;
// Long enough for a loaded machine, short enough that a hang fails quickly.
inline constexpr std::chrono::milliseconds kTimeout{5000};

using Environment = std::vector<std::pair<std::string, std::string>>;

// A user and group for the program to run as instead of the test's.
struct Credentials {
  uid_t uid;
  gid_t gid;
};

// How to start the program: the environment of the test plus env, the arguments after its name,
// and the user to run as when it is not the test's own.
struct LaunchOptions {
  Environment env;
  std::vector<std::string> args;
  std::optional<Credentials> user;
  std::string binary = QUARN_BINARY;
  std::function<void()> in_child; // runs in the child just before exec: limits, descriptors
};

inline LaunchOptions WithEnvironment(Environment env) {
  LaunchOptions options;
  options.env = std::move(env);
  return options;
}

// Runs the quarn binary in the current directory, on the current DISPLAY. The child is killed if
// the test ends while it still runs.
class QuarnProcess {
public:
  explicit QuarnProcess(const Environment &extra_env = {})
      : QuarnProcess(WithEnvironment(extra_env)) {}

  explicit QuarnProcess(const LaunchOptions &options) {
    std::vector<char *> argv{const_cast<char *>("quarn")};
    for (const std::string &arg : options.args)
      argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const std::optional<Credentials> &user = options.user;
    int fds[2];
    if (pipe(fds) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
      throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(fds[0]);
      dup2(fds[1], STDOUT_FILENO);
      close(fds[1]);
      for (const auto &[name, value] : options.env)
        setenv(name.c_str(), value.c_str(), 1);
      // Groups first: once the user is dropped, the right to change them is gone.
      if (user && (setgroups(0, nullptr) != 0 || setresgid(user->gid, user->gid, user->gid) != 0 ||
                   setresuid(user->uid, user->uid, user->uid) != 0))
        _exit(126);
      if (options.in_child)
        options.in_child();
      execv(options.binary.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  }

  ~QuarnProcess() {
    if (!reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  QuarnProcess(const QuarnProcess &) = delete;
  QuarnProcess &operator=(const QuarnProcess &) = delete;

  const std::string &output() const { return output_; }
  // Closes the reading end of standard output: the program's next message meets a broken pipe.
  void CloseOutput() {
    close(out_);
    out_ = -1;
    eof_ = true;
  }
  pid_t pid() const { return pid_; }

  // Succeeds once the whole standard output so far is exactly expected; fails at once when the
  // output can no longer become it, and at the deadline.
  ::testing::AssertionResult WaitForOutput(const std::string &expected,
                                           std::chrono::milliseconds timeout = kTimeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (output_ == expected)
        return ::testing::AssertionSuccess();
      if (expected.compare(0, output_.size(), output_) != 0 || eof_ || Clock::now() >= deadline)
        return ::testing::AssertionFailure()
               << "standard output is " << ::testing::PrintToString(output_) << ", waited for "
               << ::testing::PrintToString(expected) << (eof_ ? " (the program has exited)" : "");
      Read(deadline);
    }
  }

  // Waits for the program to end by itself; *status receives its wait status.
  ::testing::AssertionResult WaitForExit(int *status,
                                         std::chrono::milliseconds timeout = kTimeout) {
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
      if (!eof_)
        Read(std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
      else
        usleep(1000); // output closed: the process is ending, polled until reaped
    } while (Clock::now() < deadline);
    return ::testing::AssertionFailure()
           << "quarn did not exit within " << timeout.count() << " ms; standard output "
           << ::testing::PrintToString(output_);
  }

private:
  // Appends what the pipe holds, waiting for it until the deadline at most.
  void Read(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd fd{out_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0)
      return;
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n > 0)
      output_.append(buffer, static_cast<size_t>(n));
    else if (n == 0)
      eof_ = true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  bool eof_ = false;
  bool reaped_ = false;
};

} // namespace e2e
