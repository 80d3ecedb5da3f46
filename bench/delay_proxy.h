// A slow link in front of the private server: a display of its own whose connections are passed
// on to the server, each direction held back by a fixed delay, bytes kept in order. It reads the
// protocol only as far as it needs to count the replies that a client waited for.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace bench {

using SteadyClock = std::chrono::steady_clock;

// What the clients of the proxy did since the last Reset().
struct LinkStats {
  // Replies that answered the latest request the client had sent when the reply reached it:
  // the client could not go on without them. The connection set-up counts as one.
  int waits = 0;
  int replies = 0;
  int connections = 0;
  bool exposed = false;                     // an Expose event has reached a client
  SteadyClock::time_point first_expose{};   // when the first one reached it
  SteadyClock::time_point last_to_server{}; // when client bytes last reached the server
  long bytes_to_server = 0;
  long bytes_to_client = 0;
  std::array<int, 256> requests{}; // by major opcode, as they reached the proxy
  std::array<int, 128> events{};   // by type, as they reached a client
};

class DelayProxy {
public:
  // Listens as display ":N" (a free N of the tests' range, support/displays.h) and passes
  // connections on to the server at real_display, each direction delayed by delay.
  DelayProxy(const std::string &real_display, std::chrono::microseconds delay);
  ~DelayProxy();
  DelayProxy(const DelayProxy &) = delete;
  DelayProxy &operator=(const DelayProxy &) = delete;

  const std::string &display() const { return display_; }
  std::chrono::microseconds delay() const { return delay_; }

  void Reset();
  LinkStats Stats();

private:
  void Run();

  std::chrono::microseconds delay_;
  std::string display_, socket_path_, server_path_, lock_path_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  LinkStats stats_;
  std::thread thread_;
};

} // namespace bench
