// xtrace between a program and the private server: what goes over the wire, request by request.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace support {

// One line of xtrace's output about a request, a reply or an event.
struct TraceLine {
  enum class Kind { Request, Reply, Event };
  Kind kind = Kind::Request;
  int connection = -1;   // xtrace's number of the client's connection
  unsigned sequence = 0; // of the request, or of the last request the server had read
  unsigned length = 0;   // a request's length in bytes
  std::string name;      // the request's, the answered request's or the event's name
  std::string text;      // the whole line
};

std::optional<TraceLine> ParseTraceLine(const std::string &line);

// The value that follows " key=" in a line, such as the gc of a drawing request; "" if none.
std::string TraceField(const std::string &text, const std::string &key);

// Runs xtrace as a fake display in front of DISPLAY; programs started on display() are traced
// into the file at path. Stopped on destruction.
class TraceProxy {
public:
  explicit TraceProxy(const std::string &path);
  ~TraceProxy();
  TraceProxy(const TraceProxy &) = delete;
  TraceProxy &operator=(const TraceProxy &) = delete;

  const std::string &display() const { return display_; } // ":N"
  pid_t pid() const { return pid_; }                      // xtrace's
  // The complete lines that xtrace has written since the last call.
  std::vector<TraceLine> NewLines();

private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string path_;
  std::string display_;
  std::string lock_;   // the display's lock file, which this trace holds
  std::string socket_; // xtrace's listening socket, left behind when xtrace is ended
  std::string partial_;
};

// What a program's connections sent and were sent, line by line of a trace. A wait is a reply
// that answered the latest request of its connection when it came: the program could not go on
// without it. A connection's set-up is one more.
struct WireCount {
  int waits = 0;
  std::map<std::string, int> waited;   // waits by the name of the request answered
  std::vector<std::string> waited_for; // the lines of those requests, in order
  std::map<std::string, int> requests; // by name
  std::map<std::string, int> events;   // by name
  void Take(const TraceLine &line);
  // Forgets the tallies; each connection's latest request stays known.
  void Clear();
  // "N: NAME COUNT ..." for the waits.
  std::string Describe() const;

private:
  std::map<int, TraceLine> latest_; // by connection
};

// Reads the trace, line by line into take, until done() holds, if given, and the trace is quiet:
// the program and xtrace both wait for events and neither runs over a round trip of the
// caller's own on display (a connection to the real server), and each has had all that it
// wrote read by the other end. Every request that the program sent and every reply and event
// that it was sent is in the trace then, however slow the machine. False if the deadline
// passes first. The rest needs the rights of RestsOver and UnreadOutput (process.h).
bool ReadUntilQuiet(TraceProxy &proxy, pid_t program, Display *display,
                    const std::function<void(const TraceLine &)> &take,
                    std::chrono::milliseconds timeout, const std::function<bool()> &done = nullptr);
// The same into a count.
bool ReadUntilQuiet(TraceProxy &proxy, WireCount &count, pid_t program, Display *display,
                    std::chrono::milliseconds timeout, const std::function<bool()> &done = nullptr);

// What a program sent in answer to one event.
struct RequestTally {
  std::map<std::string, int> requests; // count by request name
  int line_requests = 0;               // PolySegment and PolyLine requests
  int segments = 0;                    // segments of PolySegment requests
  int xor_segments = 0;                // of those, drawn with an XOR GC
  int points = 0;                      // points of PolyLine requests
  int round_trips = 0;                 // requests that the server answered with a reply
  int total() const;
};

// Follows the trace of one program and gives each event of one kind on one window a tally of the
// requests that the program sent after it, until the next such event; a reply counts for the
// tally of the request that it answers.
class WireLog {
public:
  explicit WireLog(TraceProxy &proxy) : proxy_(proxy) {}

  // From now on a tally opens at each event named event (such as "MotionNotify") on window.
  void Watch(Window window, const std::string &event);
  // Reads the trace until done() holds after a line; false if the deadline passes first.
  bool ReadUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout);
  // Reads the trace until it is quiet, as the function of that name says; false if the deadline
  // passes first.
  bool ReadUntilQuiet(pid_t program, Display *display, std::chrono::milliseconds timeout);

  std::vector<RequestTally> &tallies() { return tallies_; }
  // True once the open tally holds a line drawn with an XOR GC.
  bool XorLineSeen() const { return !tallies_.empty() && tallies_.back().xor_segments > 0; }

private:
  void Take(const TraceLine &line);

  TraceProxy &proxy_;
  Window window_ = 0;
  std::string event_;
  std::set<std::string> xor_gcs_;
  std::map<unsigned, size_t> tally_of_sequence_;
  std::vector<RequestTally> tallies_;
};

// Sums tallies into one.
RequestTally Sum(const std::vector<RequestTally> &tallies);

// Moves the pointer through root positions and tallies what the program answers to each motion
// event on window. Each move waits for the answer's XOR line, so no two events share a flush;
// after the last, the trace is read until it is quiet. Gives false if an answer did not come, or
// the trace was not quiet, within the timeout.
bool TallyMotions(Display *display, WireLog &log, pid_t program, Window window,
                  const std::vector<XPoint> &path, std::chrono::milliseconds timeout);

} // namespace support
