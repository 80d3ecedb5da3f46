#include "shell/model/output_queue.h"

#include "messages.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One write that never blocks: what went, 0 for nothing now, -1 when the descriptor is gone
// (a reader that went away, a closed descriptor): the message is then lost, as nobody reads it.
ssize_t WriteSome(const OutputQueue &queue, std::string_view text) {
  for (;;) {
    ssize_t n;
    if (queue.socket) {
      n = send(queue.write_fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      if (queue.poll_first) {
        pollfd ready = {queue.write_fd, POLLOUT, 0};
        const int polled = poll(&ready, 1, 0);
        if (polled < 0 && errno == EINTR)
          continue;
        if (polled == 0)
          return 0;
        // A pipe that polls writable takes PIPE_BUF bytes without blocking.
        if (text.size() > PIPE_BUF)
          text = text.substr(0, PIPE_BUF);
      }
      n = write(queue.write_fd, text.data(), text.size());
    }
    if (n >= 0)
      return n;
    if (errno == EINTR)
      continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

void Tell(OutputQueue &queue, bool waiting) {
  if (queue.waiting)
    queue.waiting(queue, waiting);
}

} // namespace

void OpenOutput(OutputQueue &queue, int fd) {
  queue.fd = queue.write_fd = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0)
    return;
  if (S_ISSOCK(st.st_mode)) {
    queue.socket = true;
  } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
    // O_NONBLOCK on the description we were given would reach every process that shares it,
    // such as the shell on the same terminal: open one of our own on the same pipe or device.
    // A regular file never waits for a reader and keeps its shared offset: written as it is.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0)
      queue.write_fd = own;
    else
      queue.poll_first = true;
    queue.pipe = S_ISFIFO(st.st_mode) && (fcntl(queue.write_fd, F_GETFL) & O_ACCMODE) == O_WRONLY;
  }
}

void SendOutput(OutputQueue &queue, std::string_view text) {
  if (queue.pending.empty()) {
    while (!text.empty()) {
      const ssize_t n = WriteSome(queue, text);
      if (n < 0)
        return;
      if (n == 0)
        break;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    if (text.empty())
      return;
    // The rest of a message begun is kept whatever its size: no message goes out in part.
    queue.pending.assign(text);
    queue.sent = 0;
    Tell(queue, true);
    return;
  }
  if (queue.pending.size() - queue.sent + text.size() > kOutputBound) {
    ++queue.dropped;
    return;
  }
  queue.pending.append(text);
}

bool FlushOutput(OutputQueue &queue) {
  while (queue.sent < queue.pending.size()) {
    const ssize_t n = WriteSome(queue, std::string_view(queue.pending).substr(queue.sent));
    if (n == 0) {
      // Keep the buffer from growing with what has gone already.
      if (queue.sent > kOutputBound / 2) {
        queue.pending.erase(0, queue.sent);
        queue.sent = 0;
      }
      return false;
    }
    if (n < 0)
      break; // nobody will read what waits
    queue.sent += static_cast<std::size_t>(n);
  }
  const bool was_waiting = !queue.pending.empty();
  queue.pending.clear();
  queue.sent = 0;
  if (was_waiting)
    Tell(queue, false);
  if (queue.dropped > 0) {
    ErrorMessage("quarn: %s messages dropped: standard output was not read\n",
                 std::to_string(queue.dropped).c_str());
    queue.dropped = 0;
  }
  return true;
}

bool WriteNow(const OutputQueue &queue, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = WriteSome(queue, text);
    if (n <= 0)
      return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void WatchOutput(OutputQueue &queue, OutputWaiting waiting, void *context) {
  queue.waiting = waiting;
  queue.context = context;
  if (!queue.pending.empty())
    Tell(queue, true);
}

namespace {

OutputQueue Opened(int fd) {
  OutputQueue queue;
  OpenOutput(queue, fd);
  return queue;
}

} // namespace

OutputQueue &StandardOutput() {
  static OutputQueue queue = Opened(STDOUT_FILENO);
  return queue;
}

OutputQueue &StandardError() {
  static OutputQueue queue = Opened(STDERR_FILENO);
  return queue;
}
