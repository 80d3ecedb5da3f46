// xtrace between a program and the private server: what goes over the wire, request by request.
#include "support/xtrace.h"

#include "support/displays.h"
#include "support/input.h"
#include "support/process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

// Any failure of stat counts as absent, not just a missing file.
bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

} // namespace

// The fixed columns are checked first: three digits of connection, the direction at 4, four hex
// digits of sequence from 6, and the rest from 11. For "000:<:01c6: 44: Request(66): PolySegment"
// that gives connection 0, sequence 0x1c6 (454), length 44 and the name PolySegment. The minimum
// size of 12 keeps each index and substr inside the line.
std::optional<TraceLine> ParseTraceLine(const std::string &line) {
  // "000:<:01c6: 44: Request(66): PolySegment ...", "000:>:01c6:32: Reply to GetGeometry: ...",
  // "000:>:01c6: Event Expose(12) ..."; the rest (set-up, connection notes) is of no interest.
  if (line.size() < 12 || line[3] != ':' || line[5] != ':' || line[10] != ':')
    return std::nullopt;
  TraceLine parsed;
  parsed.text = line;
  parsed.connection = std::atoi(line.substr(0, 3).c_str());
  parsed.sequence = static_cast<unsigned>(std::strtoul(line.substr(6, 4).c_str(), nullptr, 16));
  const std::string rest = line.substr(11);
  // A name ends at the first colon, parenthesis or space, so "Expose(12)" gives "Expose"; one that
  // runs to the end of the line is taken whole.
  const auto name_after = [&](size_t from) {
    const size_t end = rest.find_first_of(":( ", from);
    return rest.substr(from, end == std::string::npos ? std::string::npos : end - from);
  };
  if (line[4] == '<') {
    const size_t request = rest.find("Request(");
    if (request == std::string::npos)
      return std::nullopt;
    // strtoul skips the padding before the number and stops at the colon after it.
    parsed.length = static_cast<unsigned>(std::strtoul(rest.c_str(), nullptr, 10));
    const size_t name = rest.find("): ", request);
    if (name == std::string::npos)
      return std::nullopt;
    parsed.name = name_after(name + 3);
    return parsed;
  }
  if (rest.rfind(" Event ", 0) == 0) {
    parsed.kind = TraceLine::Kind::Event;
    parsed.name = name_after(7);
    return parsed;
  }
  const size_t reply = rest.find(": Reply to ");
  if (reply == std::string::npos)
    return std::nullopt;
  parsed.kind = TraceLine::Kind::Reply;
  parsed.name = name_after(reply + 11);
  return parsed;
}

// The space before the key keeps "gc" from matching the end of a longer key. The value runs to the
// next space or semicolon, or to the end of the text. A missing key and an empty value both give
// "".
std::string TraceField(const std::string &text, const std::string &key) {
  const size_t at = text.find(" " + key + "=");
  if (at == std::string::npos)
    return "";
  const size_t from = at + key.size() + 2;
  return text.substr(from, text.find_first_of(" ;", from) - from);
}

TraceProxy::TraceProxy(const std::string &path) : path_(path) {
  const char *real = std::getenv("DISPLAY");
  if (!real)
    throw std::runtime_error("no DISPLAY to trace");
  // xtrace takes the display number it is given: one of the tests' range, claimed as a server
  // would claim it, so that no server and no other trace takes it while this one holds it.
  int tries = 0;
  // Only displays that were really claimed count towards the 50 tries; numbers already taken are
  // passed over for free.
  for (const int n : CandidateDisplays(TestDisplays(), getpid())) {
    if (tries == 50)
      break;
    const std::string lock = ClaimDisplay(n);
    if (lock.empty())
      continue;
    ++tries;
    const std::string number = std::to_string(n);
    const std::string socket = std::string("/tmp/.X11-unix/X").append(number);
    lock_ = lock;
    display_ = std::string(":").append(number);
    SpawnOptions xtrace;
    // -d names the real server and -D the display offered to the program. -k keeps xtrace alive
    // when its last client leaves, so that one trace can outlast a program.
    xtrace.argv = {"xtrace", "-n", "-k", "-d", real, "-D", display_, "-o", path};
    xtrace.quiet = true;
    xtrace.end_with_parent = true;
    pid_ = Spawn(xtrace);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!Exists(socket) && waitpid(pid_, nullptr, WNOHANG) == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The socket alone proves nothing, as it may be another's leftover while this xtrace has
    // already exited. If the loop above reaped the child, waitpid now gives -1, not 0, and the
    // attempt fails as it should.
    if (Exists(socket) && waitpid(pid_, nullptr, WNOHANG) == 0) {
      socket_ = socket;
      return;
    }
    // A failed attempt gives up its own lock here, because the destructor does not run when the
    // constructor throws. socket_ is still empty, so a socket file that was not ours is left
    // alone.
    EndChild(pid_, SIGKILL);
    pid_ = -1;
    unlink(lock_.c_str());
    lock_.clear();
  }
  throw std::runtime_error("xtrace did not start (is it installed?)");
}

// The child ends before its files go, and the lock goes last: the number cannot be claimed again
// while the old socket is still there.
TraceProxy::~TraceProxy() {
  if (fd_ >= 0)
    close(fd_);
  if (pid_ > 0)
    EndChild(pid_, SIGTERM);
  if (!socket_.empty())
    unlink(socket_.c_str());
  if (!lock_.empty())
    unlink(lock_.c_str());
}

// Returns at once with what was added since the last call, as the open descriptor keeps its
// offset. A line still being written stays in partial_: after "abc\nde" the first line is parsed
// and "de" waits for its end.
std::vector<TraceLine> TraceProxy::NewLines() {
  if (fd_ < 0)
    fd_ = open(path_.c_str(), O_RDONLY); // may not exist before the first connection
  std::vector<TraceLine> lines;
  if (fd_ < 0)
    return lines;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd_, buffer, sizeof buffer)) > 0)
    partial_.append(buffer, static_cast<size_t>(n));
  size_t start = 0;
  for (size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1)
    if (auto line = ParseTraceLine(partial_.substr(start, end - start)))
      lines.push_back(std::move(*line));
  partial_.erase(0, start);
  return lines;
}

// A wait is a reply to the connection's latest request, as the program has sent nothing since.
// After requests 0x10 and 0x11, a reply to 0x10 is not counted but one to 0x11 is. The first line
// of a connection counts as one more wait, for its set-up.
void WireCount::Take(const TraceLine &line) {
  const auto latest = latest_.find(line.connection);
  if (latest == latest_.end()) {
    ++waits, ++waited["(connection set-up)"];
    waited_for.push_back("(connection set-up)");
  }
  switch (line.kind) {
  case TraceLine::Kind::Request:
    ++requests[line.name];
    latest_[line.connection] = line;
    break;
  case TraceLine::Kind::Event:
    ++events[line.name];
    break;
  case TraceLine::Kind::Reply:
    if (latest != latest_.end() && line.sequence == latest->second.sequence) {
      ++waits, ++waited[line.name];
      waited_for.push_back(latest->second.text);
    }
    break;
  }
  // Marks the connection as known, or its set-up would be counted again at the next line.
  if (latest == latest_.end() && line.kind != TraceLine::Kind::Request)
    latest_[line.connection] = TraceLine{};
}

// latest_ stays: without it, open connections would be counted as newly set up, and a reply still
// due would find no request.
void WireCount::Clear() {
  waits = 0;
  waited.clear();
  waited_for.clear();
  requests.clear();
  events.clear();
}

std::string WireCount::Describe() const {
  std::string text = std::to_string(waits) + ":";
  for (const auto &[name, count] : waited)
    text += " " + name + " " + std::to_string(count);
  return text;
}

// An empty done sets no further condition. Lines go to take as they are read, so those of a round
// that fails, or of a call that times out, are not lost.
bool ReadUntilQuiet(TraceProxy &proxy, pid_t program, Display *display,
                    const std::function<void(const TraceLine &)> &take,
                    std::chrono::milliseconds timeout, const std::function<bool()> &done) {
  const auto deadline = Clock::now() + timeout;
  const auto read = [&] {
    const std::vector<TraceLine> lines = proxy.NewLines();
    for (const TraceLine &line : lines)
      take(line);
    return lines.size();
  };
  const auto waiting = [&] { return WaitsForEvents(program) && WaitsForEvents(proxy.pid()); };
  for (;;) {
    read();
    if ((!done || done()) && waiting()) {
      // Both ends at rest over a round trip of the caller's own, with all that each wrote read
      // by the other end: xtrace has then written out every request, reply and event that
      // passed, and the trace gained nothing meanwhile.
      const unsigned long long program_ran = RunTime(program), proxy_ran = RunTime(proxy.pid());
      XSync(display, False);
      const size_t meanwhile = read();
      // waiting() sees only an instant; the equal run times rule out that either process woke,
      // worked and went back to waiting in between.
      if (meanwhile == 0 && waiting() && RunTime(program) == program_ran &&
          RunTime(proxy.pid()) == proxy_ran && UnreadOutput(program) == 0 &&
          UnreadOutput(proxy.pid()) == 0)
        return true;
    }
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Adds to what count already holds; Clear it first for a fresh figure.
bool ReadUntilQuiet(TraceProxy &proxy, WireCount &count, pid_t program, Display *display,
                    std::chrono::milliseconds timeout, const std::function<bool()> &done) {
  return ReadUntilQuiet(
      proxy, program, display, [&](const TraceLine &line) { count.Take(line); }, timeout, done);
}

int RequestTally::total() const {
  int sum = 0;
  for (const auto &[name, count] : requests)
    sum += count;
  return sum;
}

// xor_gcs_ is kept, since a GC made before the watch may still draw during it. The sequence map
// must go with the tallies, whose indices it holds.
void WireLog::Watch(Window window, const std::string &event) {
  window_ = window;
  event_ = event;
  tallies_.clear();
  tally_of_sequence_.clear();
}

// Each matching event opens a tally, and requests fall to the newest one until the next event.
// Requests before the first event are not tallied.
void WireLog::Take(const TraceLine &line) {
  if (line.kind == TraceLine::Kind::Request && line.name == "CreateGC" &&
      line.text.find("function=Xor") != std::string::npos)
    xor_gcs_.insert(TraceField(line.text, "cid"));
  char window[16];
  // Window IDs are compared as text, so this has to match the trace's form: 0x2a0001f becomes
  // "0x02a0001f".
  std::snprintf(window, sizeof window, "0x%08lx", window_);
  switch (line.kind) {
  case TraceLine::Kind::Event:
    // Expose names its window "window=", input events name it "event=".
    if (line.name == event_ &&
        (TraceField(line.text, "window") == window || TraceField(line.text, "event") == window)) {
      tallies_.emplace_back();
    }
    break;
  case TraceLine::Kind::Request: {
    if (tallies_.empty())
      break;
    RequestTally &tally = tallies_.back();
    ++tally.requests[line.name];
    tally_of_sequence_[line.sequence] = tallies_.size() - 1;
    // Lengths include the 12-byte header; a segment is 8 bytes, a point 4.
    if (line.name == "PolySegment") {
      ++tally.line_requests;
      // A length of 44 gives (44 - 12) / 8 = 4 segments.
      const int segments = static_cast<int>(line.length - 12) / 8;
      tally.segments += segments;
      if (xor_gcs_.count(TraceField(line.text, "gc")))
        tally.xor_segments += segments;
    } else if (line.name == "PolyLine") {
      ++tally.line_requests;
      tally.points += static_cast<int>(line.length - 12) / 4;
    }
    break;
  }
  case TraceLine::Kind::Reply:
    // A reply belongs to the tally of its request, even if a newer event has opened another since.
    // Replies to requests that were not tallied are ignored.
    if (const auto found = tally_of_sequence_.find(line.sequence);
        found != tally_of_sequence_.end())
      ++tallies_[found->second].round_trips;
    break;
  }
}

// done() is asked only after a new line, so a condition that already holds does not end the wait
// by itself. Once it has held, later lines of the batch cannot undo it.
bool WireLog::ReadUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The whole batch is taken: lines past the one that satisfies done() are not to be lost.
    bool held = false;
    for (const TraceLine &line : proxy_.NewLines()) {
      Take(line);
      held = held || done();
    }
    if (held)
      return true;
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

bool WireLog::ReadUntilQuiet(pid_t program, Display *display, std::chrono::milliseconds timeout) {
  // The qualifier is needed: inside the class, the member's name hides the free function.
  return support::ReadUntilQuiet(
      proxy_, program, display, [&](const TraceLine &line) { Take(line); }, timeout);
}

RequestTally Sum(const std::vector<RequestTally> &tallies) {
  RequestTally sum;
  for (const RequestTally &tally : tallies) {
    for (const auto &[name, count] : tally.requests)
      sum.requests[name] += count;
    sum.line_requests += tally.line_requests;
    sum.segments += tally.segments;
    sum.xor_segments += tally.xor_segments;
    sum.points += tally.points;
    sum.round_trips += tally.round_trips;
  }
  return sum;
}

// Each point must bring a new tally and an XOR line before the next move, so the program answers
// the motions one by one. The timeout starts anew for each point and for the final wait. The
// results stay in log.
bool TallyMotions(Display *display, WireLog &log, pid_t program, Window window,
                  const std::vector<XPoint> &path, std::chrono::milliseconds timeout) {
  log.Watch(window, "MotionNotify");
  for (const XPoint &point : path) {
    const size_t before = log.tallies().size();
    MovePointer(display, point.x, point.y);
    if (!log.ReadUntil([&] { return log.tallies().size() > before && log.XorLineSeen(); }, timeout))
      return false;
  }
  // Replies to the last answer may still be on their way.
  return log.ReadUntilQuiet(program, display, timeout);
}

} // namespace support
