// A pipe of the test's own for quarn's standard output, full from the start, so that nothing
// quarn writes goes in until the test reads.
#pragma once

#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace e2e {

class FullPipe {
public:
  FullPipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    filler_.assign(static_cast<size_t>(fcntl(fds_[1], F_GETPIPE_SZ)), 'x');
    if (write(fds_[1], filler_.data(), filler_.size()) != static_cast<ssize_t>(filler_.size()))
      throw std::runtime_error("the pipe took less than its size");
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~FullPipe() { close(fds_[0]), close(fds_[1]); }
  FullPipe(const FullPipe &) = delete;
  FullPipe &operator=(const FullPipe &) = delete;

  // For the launch: the pipe as standard output (or another stream), in the child.
  std::function<void()> AsOutput(int stream = STDOUT_FILENO) const {
    return [out = fds_[1], stream] { dup2(out, stream); };
  }
  // Everything in the pipe now, the filler first.
  std::string Read() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  const std::string &filler() const { return filler_; }

private:
  int fds_[2] = {-1, -1};
  std::string filler_;
};

} // namespace e2e
