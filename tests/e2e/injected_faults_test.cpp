// End to end under strace: each system call of a save and of a rescue made to fail, one
// occurrence at a time and all of them at once, and quarn killed at each. The old map or the new
// one is left whole, quarn never crashes, and what it says is true: silence for a save that
// took, the right message (and its dialog) for one that did not. Each case prints a row:
// fault | case | data lost | crash | message right.
#include <gtest/gtest.h>

#include "sample_map.h"
#include "session.h"
#include "support/process.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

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
// name, a signal's, or both ("ENOSPC+SIGTERM").
struct Fault {
  std::string call, when, effect;
  std::string Describe() const { return call + ":" + effect + "@" + when; }
  std::string Inject() const {
    std::string inject = "inject=" + call;
    std::istringstream parts(effect);
    for (std::string part; std::getline(parts, part, '+');)
      inject += (part.rfind("SIG", 0) == 0 ? ":signal=" : ":error=") + part;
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
  LaunchOptions options;
  // LeakSanitizer cannot work under ptrace, and would end a sanitized quarn with status 1.
  options.env = {{"XENVIRONMENT", home_ + "/map.ad"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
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
    spawn.argv = {"strace", "-f", "-qq", "-y", "-o", log_, "-p", std::to_string(pid), "-e", kCalls};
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
  }));
  const std::vector<Window> towns = WaitForTowns(1);
  ASSERT_EQ(towns.size(), 1u);
  alder_ = towns[0];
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

} // namespace
} // namespace e2e
