// End to end under strace: each system call of a save, of a rescue, of a session's checkpoint
// and of messages to standard output made to fail, one occurrence at a time and all of them at
// once, and quarn killed at each. The old map or the new one is left whole, quarn never crashes,
// and what it says is true: silence for a save that took, the right message (and its dialog)
// for one that did not. Each case prints a row: fault | case | data lost | crash | message right.
#include <gtest/gtest.h>

#include "sample_map.h"
#include "session.h"
#include "support/process.h"
#include "support/session_manager.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/SM/SMlib.h>
#include <X11/Xresource.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kOldMap[] = "quarn.lines: 1_1, 2_2\nquarn.towns: Old\nquarn*Old.x: 5\n"
                           "quarn*Old.y: 6\n";
// kResources with Brook placed at kBrook: what the rescue writes.
constexpr char kRescued[] = "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90\n"
                            "quarn.towns: Alder, Brook\n"
                            "quarn*Alder.x: 60\n"
                            "quarn*Alder.y: 240\n"
                            "quarn*Brook.x: 160\n"
                            "quarn*Brook.y: 260\n";
// Longer than kResources, so that a save over it in place pads the new map to its length.
constexpr char kLongOldMap[] = "quarn.lines: 1_1, 2_2. 3_3, 4_4, 5_5, 6_6, 7_7, 8_8\n"
                               "quarn.towns: Old, Older, Oldest\n"
                               "quarn*Old.x: 5\nquarn*Old.y: 6\n"
                               "quarn*Older.x: 7\nquarn*Older.y: 8\n"
                               "quarn*Oldest.x: 9\nquarn*Oldest.y: 10\n";
constexpr mode_t kOldMode = 0640;
// The calls that the save and the rescue make on their files and directories.
constexpr char kCalls[] = "trace=openat,newfstatat,getdents64,fchown,fchmod,write,fsync,close,"
                          "rename,renameat2,link,unlink,fallocate,ftruncate,pwrite64";

// The errors that each call is made to fail with: ones that the kernel gives it in real life.
const std::map<std::string, std::vector<std::string>> kErrors = {
    {"openat", {"EACCES", "ENOSPC"}},
    {"newfstatat", {"EACCES"}},
    {"getdents64", {"EIO"}},
    {"fchown", {"EPERM"}},
    {"fchmod", {"EPERM"}},
    {"write", {"ENOSPC"}},
    {"fsync", {"EIO"}},
    {"close", {"EIO"}},
    {"rename", {"EXDEV"}},
    {"renameat2", {"EINVAL", "EIO"}},
    {"fallocate", {"ENOSPC", "EOPNOTSUPP"}},
    {"pwrite64", {"ENOSPC"}},
    {"ftruncate", {"EIO"}},
};

// One line of strace's output: the call's name and the whole line, with its paths and flags.
struct Call {
  std::string name, line;
  bool Involves(const std::string &path) const {
    return line.find('"' + path + '"') != std::string::npos ||
           line.find('<' + path + '>') != std::string::npos;
  }
};

std::vector<Call> Calls(const std::string &log) {
  std::vector<Call> calls;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // The PID, padded to a width of its own, then the call.
    const std::size_t start = line.find_first_not_of(' ', line.find(' ')), paren = line.find('(');
    if (start == std::string::npos || paren == std::string::npos || paren < start)
      continue;
    calls.push_back({line.substr(start, paren - start), line});
  }
  return calls;
}

std::size_t Occurrences(const std::vector<Call> &calls, const std::string &name) {
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(), [&](const Call &c) { return c.name == name; }));
}

// The kth call of that name (from 1).
const Call &Nth(const std::vector<Call> &calls, const std::string &name, std::size_t k) {
  for (const Call &call : calls)
    if (call.name == name && --k == 0)
      return call;
  throw std::out_of_range(name);
}

// The index of the first call at or after from for which test holds, or calls.size().
std::size_t Find(const std::vector<Call> &calls, std::size_t from,
                 const std::function<bool(const Call &)> &test) {
  while (from < calls.size() && !test(calls[from]))
    ++from;
  return from;
}

std::vector<std::string> Names(const fs::path &dir, const std::string &prefix = "") {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind(prefix, 0) == 0)
      names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

using Resources = std::map<std::string, std::string>;

Bool Collect(XrmDatabase *, XrmBindingList bindings, XrmQuarkList quarks, XrmRepresentation *,
             XrmValue *value, XPointer closure) {
  std::string name;
  for (int i = 0; quarks[i] != NULLQUARK; ++i)
    name += (bindings[i] == XrmBindLoosely ? "*" : ".") + std::string(XrmQuarkToString(quarks[i]));
  (*reinterpret_cast<Resources *>(closure))[name] =
      std::string(value->addr, value->size > 0 ? value->size - 1 : 0);
  return False;
}

// Every entry that the resource manager reads from text, as quarn's start-up would read the
// file: up to a first NUL byte, comments and blank lines left out.
Resources ResourcesOf(const std::string &text) {
  XrmInitialize();
  Resources found;
  XrmDatabase db = XrmGetStringDatabase(text.c_str());
  if (db) {
    XrmQuark none = NULLQUARK;
    XrmEnumerateDatabase(db, &none, &none, XrmEnumAllLevels, Collect,
                         reinterpret_cast<XPointer>(&found));
    XrmDestroyDatabase(db);
  }
  return found;
}

mode_t Mode(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A fault: the call, its occurrence ("1+" for every one) and what it does there: an errno's
// name, a signal's, or both ("ENOSPC+SIGTERM"); "slow" holds the call 50 ms before it returns.
struct Fault {
  std::string call, when, effect;
  std::string Describe() const { return call + ":" + effect + "@" + when; }
  std::string Inject() const {
    std::string inject = "inject=" + call;
    std::istringstream parts(effect);
    for (std::string part; std::getline(parts, part, '+');)
      inject += part == "slow" ? ":delay_exit=50000"
                               : (part.rfind("SIG", 0) == 0 ? ":signal=" : ":error=") + part;
    return inject + ":when=" + when;
  }
};

void Row(const std::string &fault, const std::string &scenario, bool lost, bool crash, bool right) {
  std::cout << "| " << fault << " | " << scenario << " | " << (lost ? "LOST" : "no") << " | "
            << (crash ? "CRASH" : "no") << " | " << (right ? "yes" : "NO") << " |" << std::endl;
}

class InjectedFaults : public QuarnSession {
protected:
  void SetUp() override {
    QuarnSession::SetUp();
    maps_ = home_ + "/maps";
    target_ = maps_ + "/map.quarn";
    fs::create_directory(maps_);
    WriteFile(home_ + "/map.ad", kResources);
  }

  std::string SaveTemporary(pid_t pid) const {
    return maps_ + "/.quarn-save-" + std::to_string(pid) + "-0";
  }
  std::string RescueTemporary(pid_t pid) const {
    return home_ + "/.quarn-rescue-" + std::to_string(pid) + "-0";
  }

  // Starts quarn on the map under strace, which attaches before quarn's exec, traces the calls
  // on the paths (a temporary file's name holds quarn's PID) and injects the faults.
  void LaunchTraced(const std::function<std::vector<std::string>(pid_t)> &paths,
                    const std::vector<Fault> &faults);
  // What strace saw, once quarn has ended and strace with it.
  std::vector<Call> Trace();
  // The old map over target_, then quarn under strace on the save's paths.
  void LaunchForSave(const std::vector<Fault> &faults);
  // Saves over target_ and gives what quarn printed; the error dialog of a failure is closed.
  std::string SaveAndRead();
  // A change, then SIGTERM; gives the wait status.
  int ChangeAndTerminate();

  // Saves with the fault and checks the outcome; saved is what the fault must end in (nothing
  // for a fault of every occurrence, where the truth of what is said decides), open whether a
  // failure must say "Can't open file".
  void SaveWith(const Fault &fault, std::optional<bool> saved, bool open);
  void RescueWith(const std::vector<Fault> &faults, std::optional<bool> written);
  // Kills quarn at the fault's call: the old map or the new one whole, and a new file left
  // behind never readable by more than the old one's readers.
  void KillSaveAt(const Fault &fault);
  void KillRescueAt(const Fault &fault);

  // Whether the text of a save's target is the old map or the new one, whole: byte for byte
  // where the save renames, as the resource manager reads it where the save writes in place.
  bool IsOld(const std::string &text) const {
    return text == old_ || (in_place_ && ResourcesOf(text) == ResourcesOf(old_));
  }
  bool IsNew(const std::string &text) const {
    return text == kResources || (in_place_ && ResourcesOf(text) == ResourcesOf(kResources));
  }
  // The names in the maps' directory: the target, and its second name when in place.
  std::vector<std::string> MapNames() const {
    return in_place_ ? std::vector<std::string>{"map.quarn", "other.quarn"}
                     : std::vector<std::string>{"map.quarn"};
  }

  std::string maps_, target_, log_;
  // What LaunchTraced starts from (its environment added to), the towns that the start shows,
  // and what runs once quarn is released, before its window is awaited.
  LaunchOptions base_;
  std::string calls_ = kCalls;
  std::size_t start_towns_ = 1;
  std::vector<Window> towns_;
  std::function<void()> joining_;
  // The map over which the save is made, and whether a second name makes it write in place.
  std::string old_ = kOldMap;
  bool in_place_ = false;
  pid_t strace_ = -1;
  Window alder_ = 0;
};

void InjectedFaults::LaunchTraced(const std::function<std::vector<std::string>(pid_t)> &paths,
                                  const std::vector<Fault> &faults) {
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  LaunchOptions options = base_;
  // LeakSanitizer cannot work under ptrace, and would end a sanitized quarn with status 1.
  options.env.insert(options.env.end(),
                     {{"XENVIRONMENT", home_ + "/map.ad"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
  const std::string errors = home_ + "/stderr.txt";
  // The child waits until strace holds it, so that every call of quarn's is seen.
  options.in_child = [release, errors] {
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
    close(release[1]);
    char byte;
    if (read(release[0], &byte, 1) != 1)
      _exit(125);
    close(release[0]);
  };
  log_ = home_ + "/strace.log";
  ASSERT_NO_FATAL_FAILURE(Launch(options, [&](pid_t pid) {
    close(release[0]);
    SpawnOptions spawn;
    spawn.argv = {"strace", "-f", "-qq", "-y", "-o", log_, "-p", std::to_string(pid), "-e", calls_};
    for (const std::string &path : paths(pid)) {
      spawn.argv.push_back("-P");
      spawn.argv.push_back(path);
    }
    for (const Fault &fault : faults) {
      spawn.argv.push_back("-e");
      spawn.argv.push_back(fault.Inject());
    }
    spawn.quiet = true;
    spawn.end_with_parent = true;
    strace_ = Spawn(spawn);
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    EXPECT_TRUE(WaitUntil(
        [&] { return FileText(status).find("\nTracerPid:\t0\n") == std::string::npos; }, timeout_))
        << "strace did not attach";
    EXPECT_EQ(write(release[1], "g", 1), 1);
    close(release[1]);
    if (joining_)
      joining_();
  }));
  towns_ = WaitForTowns(start_towns_);
  ASSERT_EQ(towns_.size(), start_towns_);
  alder_ = TownAt(towns_, {60, 240});
}

std::vector<Call> InjectedFaults::Trace() {
  int status = 0;
  EXPECT_TRUE(WaitUntil([&] { return waitpid(strace_, &status, WNOHANG) == strace_; }, timeout_))
      << "strace did not end";
  return Calls(FileText(log_));
}

void InjectedFaults::LaunchForSave(const std::vector<Fault> &faults) {
  for (const std::string &name : Names(maps_))
    fs::remove(maps_ + "/" + name);
  WriteFile(target_, old_);
  chmod(target_.c_str(), kOldMode);
  if (in_place_)
    fs::create_hard_link(target_, maps_ + "/other.quarn");
  ASSERT_NO_FATAL_FAILURE(LaunchTraced(
      [&](pid_t pid) {
        return std::vector<std::string>{target_, maps_, SaveTemporary(pid)};
      },
      faults));
}

std::string InjectedFaults::SaveAndRead() {
  // Without a town to sync with, SaveAs returns once the dialog is down, the save done and
  // whatever it says written; quarn is then back to wait for events.
  SaveAs(target_);
  EXPECT_TRUE(WaitUntil([&] { return WaitsForEvents(quarn_->pid()); }, timeout_));
  quarn_->WaitForOutput("\n", std::chrono::milliseconds(50)); // takes in what is there
  const std::string printed = quarn_->output();
  if (!printed.empty()) {
    EXPECT_NO_FATAL_FAILURE(DismissSaveError());
  }
  SyncWith(alder_, "Alder");
  EXPECT_NO_FATAL_FAILURE(Sync(printed));
  return printed;
}

int InjectedFaults::ChangeAndTerminate() {
  SetTownName("Brook");
  ClickWork(kBrook);
  EXPECT_EQ(WaitForTowns(2).size(), 2u);
  EXPECT_EQ(kill(quarn_->pid(), SIGTERM), 0);
  int status = 0;
  EXPECT_TRUE(quarn_->WaitForExit(&status, timeout_));
  return status;
}

void InjectedFaults::SaveWith(const Fault &fault, std::optional<bool> saved, bool open) {
  ASSERT_NO_FATAL_FAILURE(LaunchForSave({fault}));
  const std::string printed = SaveAndRead();
  const std::string open_failed = "Can't open file: " + target_ + " ",
                    write_failed = "Can't write file: " + target_ + " ",
                    unsynced = "File written, may not be on disk: " + target_ + " ";
  const bool failed = printed == open_failed || printed == write_failed;
  const std::string text = FileText(target_);
  const bool lost = !IsOld(text) && !IsNew(text);
  // Written in place with its fsync or close failed, the new map is there and quarn says so.
  const bool right =
      (failed ? IsOld(text)
              : (printed.empty() || (in_place_ && printed == unsynced)) && IsNew(text)) &&
      (!saved || *saved == !failed) && (!saved || *saved || open == (printed == open_failed));
  EXPECT_FALSE(lost) << fault.Describe() << ": " << text;
  EXPECT_TRUE(right) << fault.Describe() << ": printed " << ::testing::PrintToString(printed)
                     << ", the file holds " << ::testing::PrintToString(text);
  EXPECT_EQ(Names(maps_), MapNames()) << fault.Describe();
  if (in_place_) {
    EXPECT_EQ(FileText(maps_ + "/other.quarn"), text) << fault.Describe();
  }
  EXPECT_EQ(Mode(target_), kOldMode) << fault.Describe();
  // Quit's exit status 0: no crash.
  ASSERT_NO_FATAL_FAILURE(Quit());
  Trace();
  Row(fault.Describe(), in_place_ ? "save in place" : "save over a map", lost, false, right);
}

void InjectedFaults::KillSaveAt(const Fault &fault) {
  ASSERT_NO_FATAL_FAILURE(LaunchForSave({fault}));
  const pid_t pid = quarn_->pid();
  ASSERT_NO_FATAL_FAILURE(ChooseEntry(window_.file_cascade, 2, 0));
  // The dialog itself may look at the maps' directory as it lists its own (a stat of each
  // entry, on some systems): a kill there comes before the save, and leaves the old map too.
  int status = 0;
  bool ended = false;
  Window dialog = 0, selection = 0;
  const auto killed = [&] {
    return ended = ended || quarn_->WaitForExit(&status, std::chrono::milliseconds(0));
  };
  ASSERT_TRUE(WaitUntil(
      [&] {
        return killed() || ((dialog = FindTopLevel(display_, "Save graphics_popup")) != 0 &&
                            (selection = SaveDialogSelection(display_, dialog)) != 0);
      },
      timeout_));
  if (!ended) {
    ClickCentre(display_, selection);
    TypeOver(display_, target_);
    PressKey(display_, "Return");
    ASSERT_TRUE(quarn_->WaitForExit(&status, timeout_));
  }
  Trace();
  const std::string text = FileText(target_);
  const bool lost = !IsOld(text) && !IsNew(text);
  const std::string temp = SaveTemporary(pid);
  const bool narrow = !fs::exists(temp) || (Mode(temp) & ~kOldMode) == 0;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
  EXPECT_FALSE(lost) << fault.Describe() << ": " << text;
  EXPECT_TRUE(narrow) << fault.Describe() << ": the new file is " << std::oct << Mode(temp);
  Row(fault.Describe(), in_place_ ? "save in place killed" : "save killed", lost, false, narrow);
}

void InjectedFaults::RescueWith(const std::vector<Fault> &faults, std::optional<bool> written) {
  ASSERT_NO_FATAL_FAILURE(LaunchTraced(
      [&](pid_t pid) {
        return std::vector<std::string>{home_, RescueTemporary(pid)};
      },
      faults));
  const int status = ChangeAndTerminate();
  Trace();
  std::string described;
  for (const Fault &fault : faults)
    described += (described.empty() ? "" : " ") + fault.Describe();
  const bool crash = !WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM;
  const std::vector<std::string> rescues = Names(home_, "quarn-rescue-");
  const std::string errors = FileText(home_ + "/stderr.txt");
  const bool said_written =
      rescues.size() == 1 && errors.find("quarn: unsaved map written to " + home_ + "/" +
                                         rescues[0] + "\n") != std::string::npos;
  const bool said_failed =
      errors.find("quarn: the unsaved map could not be written\n") != std::string::npos;
  const bool lost = said_written ? FileText(home_ + "/" + rescues[0]) != kRescued ||
                                       Mode(home_ + "/" + rescues[0]) != 0600
                                 : !said_failed;
  const bool right = (said_written != said_failed) && (said_failed == rescues.empty()) &&
                     Names(home_, ".quarn-rescue-").empty() &&
                     (!written || *written == said_written);
  EXPECT_FALSE(crash) << described << ": wait status " << status;
  EXPECT_FALSE(lost) << described << ": standard error " << errors;
  EXPECT_TRUE(right) << described << ": standard error " << ::testing::PrintToString(errors)
                     << ", rescue files " << ::testing::PrintToString(rescues) << ", temporary "
                     << ::testing::PrintToString(Names(home_, ".quarn-rescue-"));
  Row(described, "rescue on SIGTERM", lost, crash, right);
}

void InjectedFaults::KillRescueAt(const Fault &fault) {
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(LaunchTraced(
      [&](pid_t p) {
        pid = p;
        return std::vector<std::string>{home_, RescueTemporary(p)};
      },
      {fault}));
  const int status = ChangeAndTerminate();
  Trace();
  // A rescue file is whole or not there; what was on its way is the user's alone.
  bool lost = false;
  for (const std::string &name : Names(home_, "quarn-rescue-"))
    lost = lost || FileText(home_ + "/" + name) != kRescued;
  const std::string temp = RescueTemporary(pid);
  const bool narrow = !fs::exists(temp) || (Mode(temp) & ~0600) == 0;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
  EXPECT_FALSE(lost) << fault.Describe();
  EXPECT_TRUE(narrow) << fault.Describe() << ": the new file is " << std::oct << Mode(temp);
  Row(fault.Describe(), "rescue killed", lost, false, narrow);
}

// The new file reaches the disk before it takes the old one's name, and the directory after;
// the same for a rescue file. The calls of a good save and a good rescue, one by one.
TEST_F(InjectedFaults, SyncsBeforeTheNameAndTheDirectoryAfter) {
  ASSERT_NO_FATAL_FAILURE(LaunchForSave({}));
  const std::string temp = SaveTemporary(quarn_->pid());
  EXPECT_EQ(SaveAndRead(), "");
  EXPECT_EQ(FileText(target_), kResources);
  ASSERT_NO_FATAL_FAILURE(Quit());
  std::vector<Call> calls = Trace();
  const auto on = [](const std::string &name, const std::string &path) {
    return [name, path](const Call &c) { return c.name == name && c.Involves(path); };
  };
  std::size_t written = Find(calls, 0, on("write", temp));
  std::size_t synced = Find(calls, written, on("fsync", temp));
  std::size_t renamed = Find(calls, synced, on("rename", temp));
  std::size_t dir_synced = Find(calls, renamed, on("fsync", maps_));
  EXPECT_LT(dir_synced, calls.size())
      << "write, fsync, rename, fsync of the directory: " << FileText(log_);

  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(LaunchTraced(
      [&](pid_t p) {
        pid = p;
        return std::vector<std::string>{home_, RescueTemporary(p)};
      },
      {}));
  const int status = ChangeAndTerminate();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
  calls = Trace();
  const std::string rescue_temp = RescueTemporary(pid);
  written = Find(calls, 0, on("write", rescue_temp));
  synced = Find(calls, written, on("fsync", rescue_temp));
  renamed = Find(calls, synced, on("renameat2", rescue_temp));
  dir_synced = Find(calls, renamed, on("fsync", home_));
  EXPECT_LT(dir_synced, calls.size())
      << "write, fsync, renameat2, fsync of the directory: " << FileText(log_);
  ASSERT_EQ(Names(home_, "quarn-rescue-").size(), 1u);
  EXPECT_EQ(FileText(home_ + "/" + Names(home_, "quarn-rescue-")[0]), kRescued);
}

// The expected end of one failing call of a good save, from what the call was: one on the new
// file (or the rename) fails the save, but for the new file's creation refused by the directory,
// which writes in place; the old file's own stat and open fail with "Can't open file"; the rest
// (the links followed, the probe's close, the directory's scan and sync) leave the save whole.
std::pair<bool, bool> SaveOutcome(const Call &call, const std::string &error,
                                  const std::string &target, const std::string &temp) {
  // A new file that cannot take the old one's owner, group or mode gives way to writing in
  // place, as does one that the directory refuses; the mode's check is the fstat.
  if (call.Involves(temp) || call.name == "rename") {
    const bool in_place = (call.name == "openat" && error == "EACCES") || call.name == "fchown" ||
                          call.name == "fchmod" || call.name == "newfstatat";
    return {in_place, false};
  }
  if (call.Involves(target)) {
    const bool stat =
        call.name == "newfstatat" && call.line.find("AT_SYMLINK_NOFOLLOW") == std::string::npos;
    if (stat || call.name == "openat")
      return {false, true};
  }
  return {true, false};
}

class InjectedSaveFaults : public InjectedFaults,
                           public ::testing::WithParamInterface<const char *> {};

TEST_P(InjectedSaveFaults, AtEachOccurrence) {
  const std::string name = GetParam();
  ASSERT_NO_FATAL_FAILURE(LaunchForSave({}));
  const std::string temp = SaveTemporary(quarn_->pid());
  ASSERT_EQ(SaveAndRead(), "");
  ASSERT_NO_FATAL_FAILURE(Quit());
  const std::vector<Call> calls = Trace();
  const std::size_t count = Occurrences(calls, name);
  ASSERT_GT(count, 0u) << "a save makes no " << name << " call: " << FileText(log_);
  for (std::size_t k = 1; k <= count; ++k) {
    const Call &call = Nth(calls, name, k);
    // The same call in the faulty run stands under the faulty run's PID.
    for (const std::string &error : kErrors.at(name)) {
      const auto [saved, open] = SaveOutcome(call, error, target_, temp);
      SCOPED_TRACE(call.line);
      ASSERT_NO_FATAL_FAILURE(SaveWith({name, std::to_string(k), error}, saved, open));
    }
    ASSERT_NO_FATAL_FAILURE(KillSaveAt({name, std::to_string(k), "SIGKILL"}));
    for (const std::string &left : Names(maps_, ".quarn-save-"))
      fs::remove(maps_ + "/" + left);
  }
  for (const std::string &error : kErrors.at(name))
    ASSERT_NO_FATAL_FAILURE(SaveWith({name, "1+", error}, std::nullopt, false));
}

INSTANTIATE_TEST_SUITE_P(Calls, InjectedSaveFaults,
                         ::testing::Values("openat", "newfstatat", "getdents64", "fchown", "fchmod",
                                           "write", "fsync", "close", "rename"));

// A hard-linked map, which is written in place: over a shorter old map (the room reserved
// first) and over a longer one (the new map padded to its length, then cut). Each call on the
// file fails at each occurrence and quarn is killed at each; the file, under both names, loads
// as the old map or the new one, and what quarn says is true.
class InPlaceSaveFaults : public InjectedFaults, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    InjectedFaults::SetUp();
    old_ = GetParam() ? kLongOldMap : kOldMap;
    in_place_ = true;
  }
};

TEST_P(InPlaceSaveFaults, AtEachOccurrence) {
  ASSERT_NO_FATAL_FAILURE(LaunchForSave({}));
  ASSERT_EQ(SaveAndRead(), "");
  EXPECT_EQ(FileText(target_), kResources) << "the padding was not cut off";
  ASSERT_NO_FATAL_FAILURE(Quit());
  const std::vector<Call> calls = Trace();
  // The calls that make room for the new map or cut the padding, by the old map's length.
  EXPECT_EQ(Occurrences(calls, "fallocate") > 0, !GetParam()) << FileText(log_);
  EXPECT_EQ(Occurrences(calls, "pwrite64") > 0, !GetParam()) << FileText(log_);
  EXPECT_EQ(Occurrences(calls, "ftruncate") > 0, GetParam()) << FileText(log_);
  for (const auto &[name, errors] : kErrors) {
    const std::size_t count = Occurrences(calls, name);
    for (std::size_t k = 1; k <= count; ++k) {
      SCOPED_TRACE(Nth(calls, name, k).line);
      for (const std::string &error : errors)
        ASSERT_NO_FATAL_FAILURE(SaveWith({name, std::to_string(k), error}, std::nullopt, false));
      ASSERT_NO_FATAL_FAILURE(KillSaveAt({name, std::to_string(k), "SIGKILL"}));
    }
    for (const std::string &error : errors) {
      if (count > 0) {
        ASSERT_NO_FATAL_FAILURE(SaveWith({name, "1+", error}, std::nullopt, false));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, InPlaceSaveFaults, ::testing::Values(false, true),
                         [](const auto &info) {
                           return info.param ? "OverLonger" : "OverShorter";
                         });

// What the in-place writing promises, case by case: a reservation that fails leaves the old
// text byte for byte, even where no blocks can be held; a failed cut leaves the padding, which
// loads as nothing; a failed sync says that the map was written but may not be on disk.
TEST_F(InjectedFaults, InPlaceOutcomes) {
  in_place_ = true;
  enum class Left { Old, New, NewPadded };
  struct Case {
    const char *old;
    std::vector<Fault> faults;
    const char *printed; // before the path
    Left left;
  } cases[] = {
      {kOldMap, {{"fallocate", "1", "EOPNOTSUPP"}}, "", Left::New},
      {kOldMap,
       {{"fallocate", "1", "EOPNOTSUPP"}, {"pwrite64", "1", "ENOSPC"}},
       "Can't write file: ",
       Left::Old},
      {kOldMap, {{"fallocate", "1", "ENOSPC"}}, "Can't write file: ", Left::Old},
      {kLongOldMap, {{"write", "1", "ENOSPC"}}, "Can't write file: ", Left::Old},
      {kLongOldMap, {{"ftruncate", "1", "EIO"}}, "", Left::NewPadded},
      {kLongOldMap, {{"ftruncate", "1", "SIGKILL"}}, nullptr, Left::NewPadded},
      {kLongOldMap, {{"fsync", "1", "EIO"}}, "File written, may not be on disk: ", Left::New},
      {kOldMap, {{"fsync", "1", "EIO"}}, "File written, may not be on disk: ", Left::New},
  };
  for (const Case &c : cases) {
    old_ = c.old;
    std::string described;
    for (const Fault &fault : c.faults)
      described += fault.Describe() + " ";
    SCOPED_TRACE(described + (c.old == kOldMap ? "over a shorter map" : "over a longer map"));
    ASSERT_NO_FATAL_FAILURE(LaunchForSave(c.faults));
    if (c.printed) {
      EXPECT_EQ(SaveAndRead(), c.printed[0] ? c.printed + target_ + " " : "");
      ASSERT_NO_FATAL_FAILURE(Quit());
    } else {
      SaveAs(target_);
      int status = 0;
      ASSERT_TRUE(quarn_->WaitForExit(&status, timeout_));
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
    }
    Trace();
    const std::string text = FileText(target_);
    switch (c.left) {
    case Left::Old:
      EXPECT_EQ(text, c.old);
      break;
    case Left::New:
      EXPECT_EQ(text, kResources);
      break;
    case Left::NewPadded:
      EXPECT_EQ(text.size(), std::string(c.old).size());
      EXPECT_EQ(text.substr(0, std::string(kResources).size()), kResources);
      EXPECT_EQ(ResourcesOf(text), ResourcesOf(kResources));
      break;
    }
    EXPECT_EQ(FileText(maps_ + "/other.quarn"), text);
    EXPECT_EQ(Mode(target_), kOldMode);
  }
}

class InjectedRescueFaults : public InjectedFaults,
                             public ::testing::WithParamInterface<const char *> {};

// HOME is the working directory here, so a rescue that fails once in HOME is written on the
// second try, there again; every occurrence failing leaves no rescue and says so.
TEST_P(InjectedRescueFaults, AtEachOccurrence) {
  const std::string name = GetParam();
  ASSERT_NO_FATAL_FAILURE(LaunchTraced(
      [&](pid_t pid) {
        return std::vector<std::string>{home_, RescueTemporary(pid)};
      },
      {}));
  ChangeAndTerminate();
  const std::vector<Call> calls = Trace();
  for (const std::string &old : Names(home_, "quarn-rescue-"))
    fs::remove(home_ + "/" + old);
  const std::size_t count = Occurrences(calls, name);
  ASSERT_GT(count, 0u) << "a rescue makes no " << name << " call: " << FileText(log_);
  for (std::size_t k = 1; k <= count; ++k) {
    for (const std::string &error : kErrors.at(name)) {
      ASSERT_NO_FATAL_FAILURE(RescueWith({{name, std::to_string(k), error}}, true));
      for (const std::string &old : Names(home_, "quarn-rescue-"))
        fs::remove(home_ + "/" + old);
    }
    ASSERT_NO_FATAL_FAILURE(KillRescueAt({name, std::to_string(k), "SIGKILL"}));
    for (const std::string &old : Names(home_, "quarn-rescue-"))
      fs::remove(home_ + "/" + old);
    for (const std::string &old : Names(home_, ".quarn-rescue-"))
      fs::remove(home_ + "/" + old);
  }
  for (const std::string &error : kErrors.at(name)) {
    ASSERT_NO_FATAL_FAILURE(RescueWith({{name, "1+", error}}, std::nullopt));
    for (const std::string &old : Names(home_, "quarn-rescue-"))
      fs::remove(home_ + "/" + old);
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, InjectedRescueFaults,
                         ::testing::Values("openat", "fchmod", "write", "fsync", "close",
                                           "renameat2"),
                         [](const auto &info) { return std::string(info.param); });

// Without renameat2 (a file system that lacks it), a second link and an unlink place the file;
// where links fail as well, the rescue says that it could not be written and leaves nothing.
TEST_F(InjectedFaults, RescueWithoutRenameat2) {
  ASSERT_NO_FATAL_FAILURE(
      RescueWith({{"renameat2", "1+", "EINVAL"}, {"link", "1", "EPERM"}}, true));
  for (const std::string &old : Names(home_, "quarn-rescue-"))
    fs::remove(home_ + "/" + old);
  ASSERT_NO_FATAL_FAILURE(
      RescueWith({{"renameat2", "1+", "EINVAL"}, {"link", "1+", "EPERM"}}, false));
}

// A signal that arrives while the save writes is acted on once the save has returned: a save
// that took leaves nothing to rescue, one that failed leaves its message and then a rescue.
TEST_F(InjectedFaults, SignalDuringASaveIsActedOnAfterIt) {
  struct Case {
    std::vector<Fault> faults;
    bool saved;
  } cases[] = {
      {{{"write", "1", "SIGTERM"}}, true},
      {{{"write", "1", "ENOSPC+SIGTERM"}}, false},
  };
  for (const Case &c : cases) {
    ASSERT_NO_FATAL_FAILURE(LaunchTraced(
        [&](pid_t pid) { return std::vector<std::string>{SaveTemporary(pid)}; }, c.faults));
    WriteFile(target_, kOldMap);
    SetTownName("Brook");
    ClickWork(kBrook);
    ASSERT_EQ(WaitForTowns(2).size(), 2u);
    SetTownName("");
    SaveAs(target_);
    int status = 0;
    ASSERT_TRUE(quarn_->WaitForExit(&status, timeout_));
    Trace();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
    EXPECT_EQ(FileText(target_), c.saved ? kRescued : kOldMap);
    EXPECT_EQ(quarn_->output(), c.saved ? "" : "Can't write file: " + target_ + " ");
    EXPECT_EQ(Names(home_, "quarn-rescue-").size(), c.saved ? 0u : 1u);
    for (const std::string &old : Names(home_, "quarn-rescue-")) {
      EXPECT_EQ(FileText(home_ + "/" + old), kRescued);
      fs::remove(home_ + "/" + old);
    }
  }
}

// A killed save's new file is removed by the next save into the directory once it is ten
// minutes old and its process gone; a younger one of a process that is gone stays, for a save
// on another host could be writing it.
TEST_F(InjectedFaults, KilledSavesFileGoesWithALaterSave) {
  ASSERT_NO_FATAL_FAILURE(KillSaveAt({"fsync", "1", "SIGKILL"}));
  std::vector<std::string> left = Names(maps_, ".quarn-save-");
  ASSERT_EQ(left.size(), 1u) << "the killed save left no new file";
  const std::string young = ".quarn-save-99999999-0";
  WriteFile(maps_ + "/" + young, "part of a map");
  const timeval long_ago[2] = {{time(nullptr) - 601, 0}, {time(nullptr) - 601, 0}};
  ASSERT_EQ(utimes((maps_ + "/" + left[0]).c_str(), long_ago), 0);

  LaunchOptions options;
  options.env = {{"XENVIRONMENT", home_ + "/map.ad"}};
  ASSERT_NO_FATAL_FAILURE(Launch(options));
  const std::vector<Window> towns = WaitForTowns(1);
  ASSERT_EQ(towns.size(), 1u);
  SyncWith(towns[0], "Alder");
  ASSERT_NO_FATAL_FAILURE(SaveAs(target_));
  EXPECT_EQ(FileText(target_), kResources);
  EXPECT_EQ(Names(maps_), (std::vector<std::string>{young, "map.quarn"}));
  ASSERT_NO_FATAL_FAILURE(Quit());
}

// A variable that a restart command sets through env(1), or "" where it sets none.
std::string RestartVariable(const std::vector<std::string> &restart, const std::string &name) {
  if (restart.empty() || restart[0] != "env")
    return "";
  for (std::size_t i = 1; i < restart.size() && restart[i].find('=') != std::string::npos; ++i)
    if (restart[i].rfind(name + "=", 0) == 0)
      return restart[i].substr(name.size() + 1);
  return "";
}

// A checkpoint that a logout asks for, in a session of the test's own, after a change: its
// session file written under HOME, each call on it made to fail at each occurrence, and quarn
// killed at each. A checkpoint that reports success names a file in its restart command that
// holds the map whole, and that restart command alone shows it; one that fails names none, and
// the map goes to a rescue file at Die. No partial file is ever left under a session file's
// name, and a failing call never ends quarn.
class InjectedSessionFaults : public InjectedFaults {
protected:
  using Client = SessionManager::Client;

  void SetUp() override {
    InjectedFaults::SetUp();
    state_ = home_ + "/.local/state/quarn";
    // Under its full path, so that the restart command finds it without PATH.
    base_.name = QuarnBinary();
    base_.env = {{"SESSION_MANAGER", manager_.address()}};
    calls_ += ",mkdir";
    joining_ = [this] {
      const std::size_t index = manager_.clients().size();
      // A client new to the session answers a first checkpoint, of the map as it started,
      // which writes nothing.
      EXPECT_TRUE(manager_.ServeUntil([&] {
        return manager_.clients().size() > index && manager_.clients()[index]->saves_done == 1;
      })) << "quarn did not join the session";
    };
  }

  std::string Temporary(pid_t pid) const {
    return state_ + "/.quarn-session-" + std::to_string(pid) + "-0";
  }

  // A fresh HOME's state, quarn started under strace on the checkpoint's paths, Brook placed.
  Client *LaunchChanged(const std::vector<Fault> &faults) {
    fs::remove_all(home_ + "/.local");
    const std::size_t index = manager_.clients().size();
    LaunchTraced(
        [&](pid_t pid) {
          return std::vector<std::string>{state_, Temporary(pid)};
        },
        faults);
    if (HasFatalFailure() || manager_.clients().size() <= index)
      return nullptr;
    SetTownName("Brook");
    ClickWork(kBrook);
    EXPECT_EQ(WaitForTowns(2).size(), 2u);
    return manager_.clients()[index].get();
  }

  // The checkpoint of a logout; whether quarn answered it (or its connection closed).
  bool Checkpoint(Client &client) {
    const int done = client.saves_done;
    manager_.SaveYourself(client, true);
    return manager_.ServeUntil([&] { return client.saves_done > done || client.closed; });
  }

  static std::vector<std::string> Restart(const Client &client) {
    const auto found = client.properties.find(SmRestartCommand);
    return found == client.properties.end() ? std::vector<std::string>{} : found->second;
  }

  // The session files under their final names, each of which must hold the map whole.
  bool FinalFilesWhole() const {
    if (!fs::exists(state_))
      return true;
    for (const std::string &name : Names(state_, "session-"))
      if (FileText(state_ + "/" + name) != kRescued)
        return false;
    return true;
  }

  // The restart command run as it stands, with no shell and nothing of the environment
  // property, as a manager that ignores it does: the map as checkpointed.
  void ExpectRestartShowsTheMap(const std::vector<std::string> &restart) {
    LaunchOptions again;
    again.name = again.binary = restart[0];
    again.args.assign(restart.begin() + 1, restart.end());
    std::vector<std::string> env = {"DISPLAY=" + private_.name(), "HOME=" + home_,
                                    "PATH=" + std::string(std::getenv("PATH"))};
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char *value = std::getenv(name))
        env.push_back(std::string(name) + "=" + value);
    again.in_child = [env] {
      clearenv();
      for (const std::string &variable : env)
        putenv(const_cast<char *>(variable.c_str()));
    };
    ASSERT_NO_FATAL_FAILURE(Launch(again));
    const std::vector<Window> towns = WaitForTowns(2);
    ASSERT_EQ(towns.size(), 2u);
    EXPECT_TRUE(TownAt(towns, {60, 240}) && TownAt(towns, kBrook));
    quarn_.reset();
  }

  void CheckpointWith(const Fault &fault);
  void KillCheckpointAt(const Fault &fault);

  SessionManager manager_;
  std::string state_;
};

void InjectedSessionFaults::CheckpointWith(const Fault &fault) {
  Client *client = LaunchChanged({fault});
  ASSERT_TRUE(client) << fault.Describe();
  const bool answered = Checkpoint(*client);
  const bool succeeded = answered && client->last_save_succeeded;
  const std::vector<std::string> restart = Restart(*client);
  const std::string named = RestartVariable(restart, "XENVIRONMENT");
  const bool in_state = named.rfind(state_ + "/", 0) == 0;
  manager_.Die(*client);
  int status = -1;
  EXPECT_TRUE(quarn_->WaitForExit(&status, timeout_));
  Trace();
  EXPECT_NE(FileText(log_).find("(INJECTED)"), std::string::npos) << fault.Describe();
  const bool crash = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  // Failed, the map is the Die's to rescue.
  const std::vector<std::string> rescues = Names(home_, "quarn-rescue-");
  const bool rescued = rescues.size() == 1 && FileText(home_ + "/" + rescues[0]) == kRescued;
  const bool lost = succeeded ? !in_state || FileText(named) != kRescued : !rescued;
  const bool right = answered && succeeded == in_state && FinalFilesWhole() &&
                     (!fs::exists(state_) || Names(state_, ".quarn-session-").empty());
  EXPECT_FALSE(crash) << fault.Describe() << ": wait status " << status;
  EXPECT_FALSE(lost) << fault.Describe() << ": restart " << ::testing::PrintToString(restart)
                     << ", rescue files " << ::testing::PrintToString(rescues);
  EXPECT_TRUE(right) << fault.Describe() << ": answered " << answered << ", succeeded " << succeeded
                     << ", restart " << ::testing::PrintToString(restart) << ", session directory "
                     << ::testing::PrintToString(fs::exists(state_) ? Names(state_)
                                                                    : std::vector<std::string>{});
  for (const std::string &name : rescues)
    fs::remove(home_ + "/" + name);
  Row(fault.Describe(), "checkpoint", lost, crash, right);
  if (succeeded && in_state) {
    SCOPED_TRACE(fault.Describe() + ": the restart command");
    ASSERT_NO_FATAL_FAILURE(ExpectRestartShowsTheMap(restart));
  }
}

void InjectedSessionFaults::KillCheckpointAt(const Fault &fault) {
  Client *client = LaunchChanged({fault});
  ASSERT_TRUE(client) << fault.Describe();
  const pid_t pid = quarn_->pid();
  manager_.SaveYourself(*client, true);
  int status = 0;
  bool ended = false;
  ASSERT_TRUE(manager_.ServeUntil(
      [&] { return ended = ended || quarn_->WaitForExit(&status, std::chrono::milliseconds(0)); },
      timeout_))
      << fault.Describe() << ": quarn was not killed";
  Trace();
  // Only the user's unsaved change is gone with the kill; a file of the session is whole.
  const bool lost = !FinalFilesWhole();
  const std::string temp = Temporary(pid);
  const bool narrow = !fs::exists(temp) || (Mode(temp) & ~0600) == 0;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
  EXPECT_FALSE(lost) << fault.Describe() << ": " << ::testing::PrintToString(Names(state_));
  EXPECT_TRUE(narrow) << fault.Describe() << ": the new file is " << std::oct << Mode(temp);
  Row(fault.Describe(), "checkpoint killed", lost, false, narrow);
}

TEST_F(InjectedSessionFaults, AtEachOccurrence) {
  Client *client = LaunchChanged({});
  ASSERT_TRUE(client);
  ASSERT_TRUE(Checkpoint(*client));
  EXPECT_TRUE(client->last_save_succeeded);
  const std::vector<std::string> restart = Restart(*client);
  EXPECT_EQ(FileText(RestartVariable(restart, "XENVIRONMENT")), kRescued)
      << ::testing::PrintToString(restart);
  manager_.Die(*client);
  int status = -1;
  ASSERT_TRUE(quarn_->WaitForExit(&status, timeout_));
  const std::vector<Call> calls = Trace();
  ASSERT_GT(Occurrences(calls, "write"), 0u) << "a checkpoint writes nothing: " << FileText(log_);
  ASSERT_NO_FATAL_FAILURE(ExpectRestartShowsTheMap(restart));

  // The checkpoint makes the session directory, where each new file is made under HOME.
  std::map<std::string, std::vector<std::string>> errors = kErrors;
  errors["mkdir"] = {"EACCES", "ENOSPC"};
  for (const auto &[name, list] : errors) {
    const std::size_t count = Occurrences(calls, name);
    for (std::size_t k = 1; k <= count; ++k) {
      SCOPED_TRACE(Nth(calls, name, k).line);
      for (const std::string &error : list)
        ASSERT_NO_FATAL_FAILURE(CheckpointWith({name, std::to_string(k), error}));
      ASSERT_NO_FATAL_FAILURE(KillCheckpointAt({name, std::to_string(k), "SIGKILL"}));
    }
    for (const std::string &error : list)
      if (count > 0) {
        ASSERT_NO_FATAL_FAILURE(CheckpointWith({name, "1+", error}));
      }
  }
}

// Standard output a pipe that the test reads: each write to it made to fail, as a reader that
// cannot take more (EAGAIN) or a broken device (EIO) does, and quarn killed at each, during a
// burst of activations of four towns. The messages that arrive come once each and in order,
// quarn goes on answering, and a later SIGTERM rescues the map.
class InjectedOutputFaults : public InjectedFaults {
protected:
  void SetUp() override {
    InjectedFaults::SetUp();
    WriteFile(home_ + "/map.ad", kTowns);
    start_towns_ = 4;
  }

  static constexpr char kTowns[] = "quarn.lines: 10_20, 110_20\n"
                                   "quarn.towns: Alder, Birch, Cedar, Dale\n"
                                   "quarn*Alder.x: 60\nquarn*Alder.y: 240\n"
                                   "quarn*Birch.x: 160\nquarn*Birch.y: 180\n"
                                   "quarn*Cedar.x: 260\nquarn*Cedar.y: 180\n"
                                   "quarn*Dale.x: 260\nquarn*Dale.y: 240\n";
  static constexpr char kRescuedTowns[] = "quarn.lines: 10_20, 110_20\n"
                                          "quarn.towns: Alder, Birch, Cedar, Dale, Brook\n"
                                          "quarn*Alder.x: 60\nquarn*Alder.y: 240\n"
                                          "quarn*Birch.x: 160\nquarn*Birch.y: 180\n"
                                          "quarn*Cedar.x: 260\nquarn*Cedar.y: 180\n"
                                          "quarn*Dale.x: 260\nquarn*Dale.y: 240\n"
                                          "quarn*Brook.x: 160\nquarn*Brook.y: 260\n";
  // The burst: one town after another, none twice in a row, so that a message out of its
  // place or twice shows.
  const std::vector<std::pair<std::string, XPoint>> burst_ = {
      {"Alder", {60, 240}}, {"Birch", {160, 180}}, {"Cedar", {260, 180}},
      {"Dale", {260, 240}}, {"Alder", {60, 240}},  {"Cedar", {260, 180}}};

  // The pipe that quarn's standard output is, once the child has it, as strace names it.
  std::string StandardOutputOf(pid_t pid) const {
    const std::string fd = "/proc/" + std::to_string(pid) + "/fd/";
    const auto link = [&](int n) {
      std::error_code error;
      return fs::read_symlink(fd + std::to_string(n), error).string();
    };
    EXPECT_TRUE(WaitUntil([&] { return link(2) == home_ + "/stderr.txt"; }, timeout_));
    return link(1);
  }

  void LaunchForOutput(const std::vector<Fault> &faults) {
    ASSERT_NO_FATAL_FAILURE(LaunchTraced(
        [&](pid_t pid) { return std::vector<std::string>{StandardOutputOf(pid)}; }, faults));
  }

  // Clicks the towns of the burst without waiting between them.
  void Burst() {
    std::vector<Window> clicked;
    for (const auto &[name, at] : burst_)
      clicked.push_back(TownAt(towns_, at));
    for (Window town : clicked)
      ClickCentre(display_, town);
  }

  // The burst's messages, but for the one at skip (from 1; 0 for none), up to the first until.
  std::string Messages(std::size_t skip, std::size_t until = SIZE_MAX) const {
    std::string text;
    for (std::size_t i = 0; i < burst_.size() && i + 1 < until; ++i)
      if (i + 1 != skip)
        text += "Activate " + burst_[i].first + "\n";
    return text;
  }

  // The burst under the fault; expected is what must arrive, all of it, and no more.
  void BurstWith(const Fault &fault, const std::string &expected);
  void KillBurstAt(const Fault &fault, std::size_t k);
};

void InjectedOutputFaults::BurstWith(const Fault &fault, const std::string &expected) {
  ASSERT_NO_FATAL_FAILURE(LaunchForOutput({fault}));
  Burst();
  // Brook's button shows that every click before it has been handled.
  SetTownName("Brook");
  ClickWork(kBrook);
  const bool answers = WaitForTowns(5).size() == 5u;
  const bool complete = quarn_->WaitForOutput(expected, timeout_);
  // Nothing after: a message that came twice would arrive late.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool right = complete && quarn_->WaitForOutput(expected, std::chrono::milliseconds(0));
  EXPECT_EQ(kill(quarn_->pid(), SIGTERM), 0);
  int status = 0;
  EXPECT_TRUE(quarn_->WaitForExit(&status, timeout_));
  Trace();
  EXPECT_NE(FileText(log_).find("(INJECTED)"), std::string::npos) << fault.Describe();
  const bool crash = !answers || !WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM;
  const std::vector<std::string> rescues = Names(home_, "quarn-rescue-");
  const bool lost = rescues.size() != 1 || FileText(home_ + "/" + rescues[0]) != kRescuedTowns;
  EXPECT_FALSE(crash) << fault.Describe() << ": answers " << answers << ", wait status " << status;
  EXPECT_FALSE(lost) << fault.Describe() << ": rescue files " << ::testing::PrintToString(rescues);
  EXPECT_TRUE(right) << fault.Describe() << ": printed "
                     << ::testing::PrintToString(quarn_->output()) << ", not "
                     << ::testing::PrintToString(expected);
  for (const std::string &name : rescues)
    fs::remove(home_ + "/" + name);
  Row(fault.Describe(), "messages to a pipe", lost, crash, right);
}

void InjectedOutputFaults::KillBurstAt(const Fault &fault, std::size_t k) {
  ASSERT_NO_FATAL_FAILURE(LaunchForOutput({fault}));
  Burst();
  int status = 0;
  ASSERT_TRUE(quarn_->WaitForExit(&status, timeout_));
  Trace();
  // Killed as it writes the kth: the ones before, whole.
  const bool right = quarn_->WaitForOutput(Messages(0, k), std::chrono::milliseconds(0));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
  EXPECT_TRUE(right) << fault.Describe() << ": printed "
                     << ::testing::PrintToString(quarn_->output());
  Row(fault.Describe(), "messages to a pipe killed", false, false, right);
}

TEST_F(InjectedOutputFaults, AtEachOccurrence) {
  ASSERT_NO_FATAL_FAILURE(LaunchForOutput({}));
  Burst();
  ASSERT_TRUE(quarn_->WaitForOutput(Messages(0)));
  ASSERT_NO_FATAL_FAILURE(Quit());
  const std::vector<Call> calls = Trace();
  // One write a message, when the reader keeps up; sockets alone would take sendto.
  ASSERT_EQ(Occurrences(calls, "write"), burst_.size()) << FileText(log_);
  for (std::size_t k = 1; k <= burst_.size(); ++k) {
    SCOPED_TRACE(Nth(calls, "write", k).line);
    const std::string when = std::to_string(k);
    // Kept, and sent in its place once the pipe can take it: at the next try, and after eight
    // tries, slow ones, between which the clicks that came meanwhile are handled.
    ASSERT_NO_FATAL_FAILURE(BurstWith({"write", when, "EAGAIN"}, Messages(0)));
    ASSERT_NO_FATAL_FAILURE(
        BurstWith({"write", when + ".." + std::to_string(k + 7), "EAGAIN+slow"}, Messages(0)));
    // Lost, as nobody can read it, and nothing else.
    ASSERT_NO_FATAL_FAILURE(BurstWith({"write", when, "EIO"}, Messages(k)));
    ASSERT_NO_FATAL_FAILURE(KillBurstAt({"write", when, "SIGKILL"}, k));
  }
  // A reader that never takes any: the window goes on, the rescue is not held up.
  ASSERT_NO_FATAL_FAILURE(BurstWith({"write", "1+", "EAGAIN"}, ""));
  ASSERT_NO_FATAL_FAILURE(BurstWith({"write", "1+", "EIO"}, ""));
}

} // namespace
} // namespace e2e
