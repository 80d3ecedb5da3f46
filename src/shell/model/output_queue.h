// Standard output that never holds the program up: what the reader cannot take yet waits in a
// queue of the program's own, in order, and goes out when the descriptor can take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Past this much waiting, further messages are dropped (and counted) until the reader catches up.
constexpr std::size_t kOutputBound = std::size_t{1} << 20;

struct OutputQueue;
// Told when messages begin to wait (true) and when the last has gone (false).
using OutputWaiting = void (*)(OutputQueue &queue, bool waiting);

struct OutputQueue {
  int fd = -1;                     // where the messages go
  int write_fd = -1;               // what is written: a non-blocking description of our own, or fd
  bool socket = false;             // written with send(MSG_DONTWAIT): no description to reopen
  bool poll_first = false;         // no description of our own: poll, then write one pipe buffer
  bool pipe = false;               // a pipe's write end only: a reader gone polls as POLLERR alone
  std::string pending;             // what the reader has not taken yet
  std::size_t sent = 0;            // how much of pending has gone out
  std::size_t dropped = 0;         // messages dropped past the bound, not reported yet
  OutputWaiting waiting = nullptr; // the event loop's watch on write_fd
  void *context = nullptr;         // for the watch
  std::uintptr_t watch = 0;        // the watch's own handles
  std::uintptr_t error_watch = 0;
};

// Sets the queue up to write to fd without ever blocking.
void OpenOutput(OutputQueue &queue, int fd);
// Writes what goes now and queues the rest; past the bound a message is dropped whole.
void SendOutput(OutputQueue &queue, std::string_view text);
// Writes what the descriptor takes now; true once nothing waits. Then, if messages were
// dropped, says how many on standard error.
bool FlushOutput(OutputQueue &queue);
// Writes what the descriptor takes now, bypassing the queue, and drops the rest; true if all went.
bool WriteNow(const OutputQueue &queue, std::string_view text);
// Sets the watch; it is told at once if messages wait already.
void WatchOutput(OutputQueue &queue, OutputWaiting waiting, void *context);

// The program's standard output and standard error, set up at their first use.
OutputQueue &StandardOutput();
OutputQueue &StandardError();
