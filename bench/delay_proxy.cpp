// A slow link in front of the private server, counting the replies its clients waited for.
#include "delay_proxy.h"

#include "support/displays.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

// Prefix of a display's socket path. The display number goes straight after the final X, both for
// the real server and for the proxy's own listening socket.
constexpr char kSocketDir[] = "/tmp/.X11-unix/X";

// Returns a connected socket that the caller must close, or -1 with nothing left open. The address
// starts zeroed and the copy stops one byte short, so the path stays terminated.
int Connect(const std::string &path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One thread serves every link, so a read or write that blocked on one socket would stall the
// others. The existing flags are kept.
void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Bytes from one read, held until due. A partial write advances written, and the rest stays at the
// head of its queue.
struct Chunk {
  SteadyClock::time_point due;
  std::string bytes;
  size_t written = 0;
};

// Splits one direction's byte stream into the protocol's units as it goes by.
class Framer {
public:
  // Appends bytes; calls take(message) for each complete unit.
  template <typename Take> void Feed(const std::string &bytes, Take take) {
    // Reads need not match message boundaries: one may hold several units or part of one. An
    // incomplete tail stays in the buffer for the next call.
    buffer_.append(bytes);
    for (;;) {
      const size_t size = NextSize();
      if (size == 0 || buffer_.size() < size)
        return;
      // The view points into the buffer and is valid during the call only, since the erase
      // follows.
      take(std::string_view(buffer_).substr(0, size));
      buffer_.erase(0, size);
      // Set after take, so a callback that sees started() false is looking at the connection
      // set-up or its answer.
      started_ = true;
    }
  }
  uint32_t Read16(std::string_view m, size_t at) const {
    // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended. The bytes 01 02
    // read as 258 in big-endian order and as 513 in little-endian.
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(m[i])); };
    return big_endian_ ? b(at) << 8 | b(at + 1) : b(at) | b(at + 1) << 8;
  }
  uint32_t Read32(std::string_view m, size_t at) const {
    return big_endian_ ? Read16(m, at) << 16 | Read16(m, at + 2)
                       : Read16(m, at) | Read16(m, at + 2) << 16;
  }
  bool started() const { return started_; }
  void SetBigEndian(bool big) { big_endian_ = big; }
  bool client = true;

private:
  // The size of the unit at the head of the buffer, 0 if not yet known.
  size_t NextSize() {
    if (client && !started_) { // the connection set-up
      if (buffer_.size() < 12)
        return 0;
      // The client's first byte chooses the byte order, so it must be set before the two lengths
      // below are read. An 18-byte name and 16 bytes of data give 12 + 20 + 16 = 48.
      big_endian_ = buffer_[0] == 'B';
      const auto pad = [](uint32_t n) { return (n + 3) / 4 * 4; };
      return 12 + pad(Read16(buffer_, 6)) + pad(Read16(buffer_, 8));
    }
    if (!client && !started_) { // the set-up's answer
      if (buffer_.size() < 8)
        return 0;
      return 8 + 4 * static_cast<size_t>(Read16(buffer_, 6));
    }
    if (client) { // a request, big or not
      if (buffer_.size() < 4)
        return 0;
      // Lengths count 4-byte units. Zero in the 16-bit field means an extended request, whose
      // 32-bit length follows in bytes 4 to 7.
      const uint32_t units = Read16(buffer_, 2);
      if (units != 0)
        return 4 * static_cast<size_t>(units);
      if (buffer_.size() < 8)
        return 0;
      return 4 * static_cast<size_t>(Read32(buffer_, 4));
    }
    if (buffer_.size() < 32) // a reply, an error or an event
      return 0;
    // The top bit marks an event sent by another client and is masked off. Replies (1) and generic
    // events (35) can exceed 32 bytes: a length field of 2 gives 32 + 8 = 40.
    const int type = buffer_[0] & 0x7f;
    return type == 1 || type == 35 ? 32 + 4 * static_cast<size_t>(Read32(buffer_, 4)) : 32;
  }

  std::string buffer_;
  bool started_ = false;
  bool big_endian_ = false;
};

// One client and its own connection to the real server. The framers only watch the bytes for
// counting; what is forwarded comes from the queues.
struct Link {
  int client = -1, server = -1;
  std::deque<Chunk> to_server, to_client;
  Framer requests, answers;
  uint32_t last_request = 0; // sequence number of the latest request read from the client
};

} // namespace

DelayProxy::DelayProxy(const std::string &real_display, std::chrono::microseconds delay)
    : delay_(delay) {
  // Writing to a peer that has gone then fails with an error instead of killing the process.
  signal(SIGPIPE, SIG_IGN);
  // ":99" becomes the socket path ending in X99. Everything after the colon is kept, so the name
  // should carry no screen suffix.
  server_path_ = std::string(kSocketDir).append(real_display.substr(real_display.find(':') + 1));
  // One of the tests' display numbers, claimed as a server would claim it.
  int tries = 0;
  // Stops at the first number that can be listened on, or after 50 claimed ones that could not.
  // Numbers whose lock is already held don't count as tries.
  for (const int n : support::CandidateDisplays(support::TestDisplays(), getpid())) {
    if (listener_ >= 0 || tries == 50)
      break;
    const std::string lock = support::ClaimDisplay(n);
    if (lock.empty())
      continue;
    ++tries;
    const std::string number = std::to_string(n);
    const std::string path = std::string(kSocketDir).append(number);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
      close(fd);
      unlink(lock.c_str());
      continue;
    }
    listener_ = fd;
    lock_path_ = lock;
    socket_path_ = path;
    display_ = std::string(":").append(number);
  }
  if (listener_ < 0 || pipe(wake_) != 0)
    throw std::runtime_error("the delaying proxy found no display to listen on");
  // Started last, because Run reads the listener, the server path and the wake pipe.
  thread_ = std::thread([this] { Run(); });
}

DelayProxy::~DelayProxy() {
  stop_ = true;
  // Run may be in a poll without timeout; this byte wakes it to see stop_. The descriptors are
  // closed after the join because Run uses them until then.
  [[maybe_unused]] const ssize_t n = write(wake_[1], "x", 1);
  thread_.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
  unlink(socket_path_.c_str());
  unlink(lock_path_.c_str());
}

// Clears the counts but not the links' sequence numbers or framing, so open connections go on
// being counted correctly. The next Expose is again recorded as the first.
void DelayProxy::Reset() {
  std::lock_guard lock(mutex_);
  stats_ = LinkStats{};
}

LinkStats DelayProxy::Stats() {
  std::lock_guard lock(mutex_);
  return stats_;
}

// Bytes read from one side are queued with a due time and written to the other side once it comes.
// Requests are counted when read, replies and events when delivered, so a reply is compared with
// what the client had sent by the time it got it.
void DelayProxy::Run() {
  std::list<Link> links;
  const auto close_link = [](Link &link) {
    close(link.client);
    close(link.server);
    link.client = link.server = -1;
  };
  while (!stop_) {
    std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    auto next = SteadyClock::time_point::max();
    for (Link &link : links) {
      const bool out_server = !link.to_server.empty(), out_client = !link.to_client.empty();
      // The front chunk is the earliest, since chunks are queued in reading order with the same
      // delay.
      if (out_server)
        next = std::min(next, link.to_server.front().due);
      if (out_client)
        next = std::min(next, link.to_client.front().due);
      const auto now = SteadyClock::now();
      // POLLOUT is requested only when a chunk is due; an idle socket is nearly always writable
      // and would end every poll at once.
      fds.push_back({link.client,
                     static_cast<short>(
                         POLLIN | (out_client && link.to_client.front().due <= now ? POLLOUT : 0)),
                     0});
      fds.push_back({link.server,
                     static_cast<short>(
                         POLLIN | (out_server && link.to_server.front().due <= now ? POLLOUT : 0)),
                     0});
    }
    int timeout = -1;
    if (next != SteadyClock::time_point::max()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(next - SteadyClock::now());
      // Rounded up to whole milliseconds: 1500 microseconds left gives 2. Rounding down would turn
      // the last fraction into a busy loop of zero timeouts.
      timeout = left.count() <= 0 ? 0 : static_cast<int>((left.count() + 999) / 1000);
    }
    // Sub-millisecond delays are kept by waking no later than the due time.
    poll(fds.data(), fds.size(), timeout);
    const auto now = SteadyClock::now();

    if (fds[0].revents & POLLIN) {
      const int client = accept(listener_, nullptr, nullptr);
      const int server = client >= 0 ? Connect(server_path_) : -1;
      if (server >= 0) {
        NonBlocking(client);
        NonBlocking(server);
        Link &link = links.emplace_back();
        link.client = client;
        link.server = server;
        link.answers.client = false;
        std::lock_guard lock(mutex_);
        ++stats_.connections;
        ++stats_.waits; // the set-up: nothing happens before its answer
      } else if (client >= 0) {
        close(client);
      }
    }
    size_t index = 2;
    for (Link &link : links) {
      const pollfd &client = fds[index++], &server = fds[index++];
      char buffer[65536];
      if (client.revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = read(link.client, buffer, sizeof buffer);
        // End of stream or a real error on either side closes both, dropping what is still queued.
        // The -1 descriptors mark the link for removal after the loop, and continue skips the
        // flush.
        if (n <= 0 && !(n < 0 && errno == EAGAIN)) {
          close_link(link);
          continue;
        }
        if (n > 0) {
          std::string bytes(buffer, static_cast<size_t>(n));
          link.requests.Feed(bytes, [&](std::string_view m) {
            if (!link.requests.started())
              return;
            ++link.last_request;
            std::lock_guard lock(mutex_);
            ++stats_.requests[static_cast<uint8_t>(m[0])];
          });
          // Must follow Feed, as the move empties bytes.
          link.to_server.push_back({now + delay_, std::move(bytes)});
        }
      }
      if (server.revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = read(link.server, buffer, sizeof buffer);
        if (n <= 0 && !(n < 0 && errno == EAGAIN)) {
          close_link(link);
          continue;
        }
        if (n > 0)
          link.to_client.push_back({now + delay_, std::string(buffer, static_cast<size_t>(n))});
      }
      // Whatever is due goes on, as far as the socket takes it.
      const auto flush = [&](int fd, std::deque<Chunk> &queue, bool to_client) {
        while (!queue.empty() && queue.front().due <= SteadyClock::now()) {
          Chunk &chunk = queue.front();
          const ssize_t n =
              write(fd, chunk.bytes.data() + chunk.written, chunk.bytes.size() - chunk.written);
          if (n <= 0)
            return;
          const std::string sent = chunk.bytes.substr(chunk.written, static_cast<size_t>(n));
          chunk.written += static_cast<size_t>(n);
          // Held through the Feed below, whose callback updates the counts without locking again.
          std::lock_guard lock(mutex_);
          if (to_client) {
            stats_.bytes_to_client += n;
            link.answers.Feed(sent, [&](std::string_view m) {
              if (!link.answers.started())
                return; // the set-up's answer, counted at the connection
              const int type = m[0] & 0x7f;
              if (type > 1)
                ++stats_.events[static_cast<size_t>(type)];
              if (type == 1) {
                ++stats_.replies;
                // A reply to the latest request means the client had sent nothing since, so it is
                // taken to have waited. Replies carry the low 16 bits of the number: request 65537
                // matches 1. A reply to request 7 when 9 has been read is no wait.
                if (link.answers.Read16(m, 2) == (link.last_request & 0xffff))
                  ++stats_.waits;
              } else if (type == 12 && !stats_.exposed) {
                stats_.exposed = true;
                stats_.first_expose = SteadyClock::now();
              }
            });
          } else {
            stats_.last_to_server = SteadyClock::now();
            stats_.bytes_to_server += n;
          }
          // The socket took only part, so the remainder waits for a later round.
          if (chunk.written < chunk.bytes.size())
            return;
          queue.pop_front();
        }
      };
      flush(link.server, link.to_server, false);
      flush(link.client, link.to_client, true);
    }
    links.remove_if([](const Link &link) { return link.client < 0; });
  }
  for (Link &link : links)
    close_link(link);
}

} // namespace bench
