// Saving over a file: the whole old text or the whole new one, links and modes kept, and the
// cases that must be written in place. No display; a private directory for each test.
#include <gtest/gtest.h>

#include "persistence/model/safe_write.h"
#include "persistence/model/temporary_file.h"
#include "support/files.h"
#include "support/process.h"
#include "support/wait.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

using support::BecomeUser;
using support::kNobody;

constexpr char kOld[] = "quarn.lines: 1_1, 2_2\nquarn.towns: Alder\nquarn*Alder.x: 5\n"
                        "quarn*Alder.y: 6\n";

struct stat Stat(const fs::path &path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A new map: longer than the old one, so that a cut-off write would show.
std::string NewMap(int points = 300) {
  std::string text = "quarn.lines: ";
  for (int i = 0; i < points; ++i)
    text += std::to_string(i) + "_" + std::to_string(2 * i) + ", ";
  return text + "9_9\nquarn.towns: \n";
}

WriteResult Save(const fs::path &path, std::string_view text) {
  return WriteFileSafely(path.c_str(), text).result;
}

// Runs save in a child process (as nobody when the test runs as root, so that permission bits
// count) with the file-size limit given, and gives what it returned.
WriteResult InChild(const std::function<WriteResult()> &save, bool unprivileged,
                    rlim_t size_limit = RLIM_INFINITY) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (unprivileged && geteuid() == 0 && !BecomeUser(kNobody))
      _exit(100);
    const rlimit limit{size_limit, size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
      _exit(101);
    signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the child
    _exit(static_cast<int>(save()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 100) << "wait status " << status;
  return static_cast<WriteResult>(WEXITSTATUS(status));
}

class SafeWrite : public ::testing::Test {
protected:
  void SetUp() override {
    chmod(dir_.c_str(), 0755); // nobody may look in, for the tests that run as nobody
    old_umask_ = umask(022);
  }
  void TearDown() override { umask(old_umask_); }

  // The names in a directory: a temporary file left behind shows here.
  static std::vector<std::string> Names(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  const support::ScratchDirectory scratch_{"quarn-save"};
  const fs::path dir_ = scratch_.path();
  mode_t old_umask_ = 022;
};

TEST_F(SafeWrite, NewFileGetsTheModeThatFopenGives) {
  umask(027);
  const fs::path path = dir_ / "new.ad";
  EXPECT_EQ(Save(path, NewMap()), WriteResult::Written);
  EXPECT_EQ(support::FileText(path), NewMap());
  EXPECT_EQ(Stat(path).st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"new.ad"});
}

// Renamed into place: a new inode, the old permission bits (set-id and sticky bits too, which a
// change of owner after the mode would clear), owner and group, nothing left over.
TEST_F(SafeWrite, ExistingFileIsReplacedWholeAndKeepsModeAndOwner) {
  for (const mode_t mode : {0640u, 07755u, 0604u}) {
    const fs::path path = dir_ / "map.ad";
    support::WriteFile(path, kOld);
    // As root, an owner other than the process's own; as anyone else, the process's own.
    if (geteuid() == 0) {
      ASSERT_EQ(chown(path.c_str(), kNobody.uid, kNobody.gid), 0);
    }
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    const struct stat before = Stat(path);
    ASSERT_EQ(before.st_mode & 07777, mode);

    EXPECT_EQ(Save(path, NewMap()), WriteResult::Written);
    const struct stat after = Stat(path);
    EXPECT_EQ(support::FileText(path), NewMap());
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not renamed over";
    EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"map.ad"});
  }
}

// Saved by its owner without root's privileges, a set-id map keeps its bits: a write by such a
// process clears them, so the bits must be set after the text.
TEST_F(SafeWrite, SetIdBitsOfAnOwnersFileOutliveTheWrite) {
  const fs::path path = dir_ / "map.ad";
  support::WriteFile(path, kOld);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir_.c_str(), kNobody.uid, kNobody.gid), 0);
    ASSERT_EQ(chown(path.c_str(), kNobody.uid, kNobody.gid), 0);
  }
  ASSERT_EQ(chmod(path.c_str(), 06750), 0);
  EXPECT_EQ(InChild([&] { return Save(path, NewMap()); }, true), WriteResult::Written);
  EXPECT_EQ(support::FileText(path), NewMap());
  EXPECT_EQ(Stat(path).st_mode & 07777, 06750u) << std::oct << (Stat(path).st_mode & 07777);
}

// The temporary names that are taken are passed over, whoever holds them.
TEST_F(SafeWrite, TakenTemporaryNamesAreSkipped) {
  const fs::path path = dir_ / "map.ad";
  support::WriteFile(path, kOld);
  const std::string stem = kSaveTemporary + std::to_string(getpid()) + "-";
  support::WriteFile(dir_ / (stem + "0"), "taken");
  fs::create_symlink("elsewhere", dir_ / (stem + "1"));
  EXPECT_EQ(Save(path, NewMap()), WriteResult::Written);
  EXPECT_EQ(support::FileText(path), NewMap());
  EXPECT_EQ(support::FileText(dir_ / (stem + "0")), "taken");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{stem + "0", stem + "1", "map.ad"}));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

// A chain of links, relative and absolute, from another directory: the links stay, the file at
// the end gets the map and keeps its mode. A dangling link makes the file that it names.
TEST_F(SafeWrite, SymbolicLinksAreWrittenThrough) {
  fs::create_directory(dir_ / "links");
  const fs::path real = dir_ / "real.ad", first = dir_ / "links/first", second = dir_ / "second";
  support::WriteFile(real, kOld);
  chmod(real.c_str(), 0600);
  fs::create_symlink("../real.ad", first);
  fs::create_symlink(first, second);

  EXPECT_EQ(Save(second, NewMap()), WriteResult::Written);
  EXPECT_EQ(fs::read_symlink(second), first);
  EXPECT_EQ(fs::read_symlink(first), "../real.ad");
  EXPECT_EQ(support::FileText(real), NewMap());
  EXPECT_EQ(Stat(real).st_mode & 07777, 0600u);
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"links", "real.ad", "second"}));
  EXPECT_EQ(Names(dir_ / "links"), std::vector<std::string>{"first"});

  const fs::path dangling = dir_ / "dangling";
  fs::create_symlink("made.ad", dangling);
  EXPECT_EQ(Save(dangling, "x\n"), WriteResult::Written);
  EXPECT_EQ(fs::read_symlink(dangling), "made.ad");
  EXPECT_EQ(support::FileText(dir_ / "made.ad"), "x\n");
}

// A rename would part the names; in place, every name sees the new map, a shorter one with
// nothing of the old after it. A file-size limit fails before the old text is touched.
TEST_F(SafeWrite, HardLinkedFileIsWrittenInPlace) {
  const fs::path one = dir_ / "one.ad", two = dir_ / "two.ad";
  support::WriteFile(one, kOld);
  fs::create_hard_link(one, two);
  const ino_t inode = Stat(one).st_ino;
  EXPECT_EQ(Save(two, NewMap()), WriteResult::Written);
  EXPECT_EQ(support::FileText(one), NewMap());
  EXPECT_EQ(Stat(one).st_ino, inode);
  EXPECT_EQ(Stat(two).st_nlink, 2u);

  EXPECT_EQ(Save(two, kOld), WriteResult::Written);
  EXPECT_EQ(support::FileText(one), kOld);

  const rlim_t limit = 1024;
  ASSERT_GT(NewMap().size(), limit);
  EXPECT_EQ(InChild([&] { return Save(two, NewMap()); }, false, limit), WriteResult::WriteFailed);
  EXPECT_EQ(support::FileText(one), kOld);
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"one.ad", "two.ad"}));
}

TEST_F(SafeWrite, FifoIsWrittenInPlace) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Open for reading and writing, so that the save's open finds a reader and does not block.
  const int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Save(fifo, "quarn.lines: \n"), WriteResult::Written);
  char buffer[64] = {};
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 14);
  EXPECT_STREQ(buffer, "quarn.lines: \n");
  close(reader);
  EXPECT_TRUE(S_ISFIFO(Stat(fifo).st_mode));
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"fifo"});
}

// A pipe never holds the save: without a reader it cannot be opened, and a reader that stops
// reading fails the save once the deadline has passed.
TEST_F(SafeWrite, FifoThatIsNotReadFailsInTime) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Save(fifo, NewMap()), WriteResult::OpenFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kDeviceDeadline / 2);

  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  const std::string map = NewMap(1000);
  ASSERT_GT(map.size(), 4096u);
  const auto stalled = std::chrono::steady_clock::now();
  const WriteOutcome outcome = WriteFileSafely(fifo.c_str(), map);
  const auto waited = std::chrono::steady_clock::now() - stalled;
  EXPECT_EQ(outcome.result, WriteResult::WriteFailed);
  EXPECT_EQ(outcome.error, kStalled);
  EXPECT_GE(waited, kDeviceDeadline);
  EXPECT_LT(waited, kDeviceDeadline * 2);
  close(reader);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"fifo"});
}

// A reader that takes a little at a time holds the save longer than the deadline in all, but
// never for the deadline without progress: the save waits for it and the map goes whole.
TEST_F(SafeWrite, FifoReadSlowlyIsWrittenWhole) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  const std::string map = NewMap(2500);
  const auto pause = kDeviceDeadline / 4;
  // A pipe's worth at each pause: the whole map takes well over the deadline to go through.
  ASSERT_GE(pause * static_cast<int>(map.size() / 4096), kDeviceDeadline * 3 / 2);
  std::string received;
  std::thread drain([&] {
    char buffer[4096];
    while (received.size() < map.size()) {
      std::this_thread::sleep_for(pause);
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n > 0)
        received.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        break;
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const WriteOutcome outcome = WriteFileSafely(fifo.c_str(), map);
  const auto took = std::chrono::steady_clock::now() - start;
  drain.join();
  close(reader);
  EXPECT_EQ(outcome.result, WriteResult::Written) << outcome.error;
  EXPECT_GT(took, kDeviceDeadline);
  EXPECT_EQ(received, map);
}

// The process has no signal pending and waits for events again, or has ended.
bool Handled(pid_t pid, int signal_number) {
  const std::string status = support::FileText("/proc/" + std::to_string(pid) + "/status");
  for (const char *field : {"SigPnd:", "ShdPnd:"}) {
    const size_t at = status.find(field);
    if (at != std::string::npos &&
        std::stoull(status.substr(at + 7), nullptr, 16) >> (signal_number - 1) & 1)
      return false;
  }
  return support::WaitsForEvents(pid) || status.find("State:\tZ") != std::string::npos;
}

// A reader that keeps reading gets the whole map, however often the pipe fills, without waiting
// for the deadline, even when a signal cuts a wait short.
TEST_F(SafeWrite, FifoThatIsReadTakesTheWholeMapThroughASignal) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  const std::string map = NewMap(2000);
  ASSERT_GT(map.size(), 4 * 4096u);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    struct sigaction noted = {};
    noted.sa_handler = [](int) {};
    sigaction(SIGUSR1, &noted, nullptr);
    _exit(static_cast<int>(WriteFileSafely(fifo.c_str(), map).result));
  }
  // The pipe is full and the save waits for room: a signal then, and only then the reading.
  ASSERT_TRUE(support::WaitsForEventsWithin(child, std::chrono::seconds(1)))
      << "the save does not wait for the pipe";
  ASSERT_EQ(kill(child, SIGUSR1), 0);
  // Read only once the signal has cut the wait short and the save waits again (or has ended):
  // room made at once could end the wait before the signal did.
  ASSERT_TRUE(support::WaitUntil([&] { return Handled(child, SIGUSR1); }));
  std::string got;
  char buffer[65536];
  for (;;) {
    pollfd ready{reader, POLLIN, 0};
    poll(&ready, 1, 5000);
    const ssize_t n = read(reader, buffer, sizeof buffer);
    if (n > 0)
      got.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EAGAIN)
      break;
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(reader);
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(static_cast<WriteResult>(WEXITSTATUS(status)), WriteResult::Written);
  EXPECT_EQ(got.size(), map.size());
  EXPECT_TRUE(got == map);
  // No wait ran to its deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kDeviceDeadline);
}

TEST_F(SafeWrite, FullDeviceIsAWriteFailure) {
  const WriteOutcome outcome = WriteFileSafely("/dev/full", NewMap());
  EXPECT_EQ(outcome.result, WriteResult::WriteFailed);
  EXPECT_EQ(outcome.error, ENOSPC);
  EXPECT_TRUE(S_ISCHR(Stat("/dev/full").st_mode));
}

// Where no new file can be made but the file itself may be written, it is written in place;
// a file that may not be written is not replaced, however writable its directory.
TEST_F(SafeWrite, PermissionsAreThoseOfWritingInPlace) {
  const fs::path locked_dir = dir_ / "locked", open_dir = dir_ / "open";
  fs::create_directory(locked_dir);
  fs::create_directory(open_dir);
  const fs::path writable = locked_dir / "map.ad", read_only = open_dir / "map.ad";
  support::WriteFile(writable, kOld);
  support::WriteFile(read_only, kOld);
  chmod(writable.c_str(), 0666);
  chmod(locked_dir.c_str(), 0555);
  chmod(read_only.c_str(), 0444);
  chmod(open_dir.c_str(), 0777);
  const ino_t inode = Stat(writable).st_ino;

  EXPECT_EQ(InChild([&] { return Save(writable, NewMap()); }, true), WriteResult::Written);
  EXPECT_EQ(support::FileText(writable), NewMap());
  EXPECT_EQ(Stat(writable).st_ino, inode);
  EXPECT_EQ(Names(locked_dir), std::vector<std::string>{"map.ad"});

  EXPECT_EQ(InChild([&] { return Save(read_only, NewMap()); }, true), WriteResult::OpenFailed);
  EXPECT_EQ(support::FileText(read_only), kOld);
  EXPECT_EQ(Names(open_dir), std::vector<std::string>{"map.ad"});
  EXPECT_EQ(InChild([&] { return Save(locked_dir / "new.ad", "x"); }, true),
            WriteResult::OpenFailed);
  EXPECT_EQ(Names(locked_dir), std::vector<std::string>{"map.ad"});
}

// A file-size limit stops the write part-way: the old map stays byte for byte, and neither a
// temporary file nor a new target is left behind.
TEST_F(SafeWrite, WriteFailingPartWayLeavesTheOldFile) {
  const fs::path path = dir_ / "map.ad", fresh = dir_ / "fresh.ad";
  support::WriteFile(path, kOld);
  const rlim_t limit = 1024;
  ASSERT_GT(NewMap().size(), limit);
  EXPECT_EQ(InChild([&] { return Save(path, NewMap()); }, false, limit), WriteResult::WriteFailed);
  EXPECT_EQ(support::FileText(path), kOld);
  EXPECT_EQ(InChild([&] { return Save(fresh, NewMap()); }, false, limit), WriteResult::WriteFailed);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"map.ad"});
}

TEST_F(SafeWrite, UnopenablePathsCreateNothing) {
  fs::create_directory(dir_ / "maps");
  const std::pair<fs::path, int> cases[] = {{dir_ / "no-such-dir/map.ad", ENOENT},
                                            {dir_ / "maps", EISDIR},
                                            {fs::path(""), ENOENT},
                                            {dir_ / "maps/", EISDIR}};
  for (const auto &[path, error] : cases) {
    const WriteOutcome outcome = WriteFileSafely(path.c_str(), NewMap());
    EXPECT_EQ(outcome.result, WriteResult::OpenFailed) << path;
    EXPECT_EQ(outcome.error, error) << path << ": " << outcome.error;
  }
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"maps"});
  EXPECT_TRUE(Names(dir_ / "maps").empty());
}

// As nobody in a directory that nobody may write: a file whose owner and group the new file
// could not bear is written in place and stays whose it was; one that nobody may not write is
// refused; nobody's own file of nobody's group is still replaced by a new one.
TEST_F(SafeWrite, OwnerAndGroupThatCannotBeGivenAreKeptInPlace) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to give the files to another user";
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  chmod(shared.c_str(), 0777);
  struct Case {
    const char *name;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    WriteResult result;
    bool renamed;
  } cases[] = {
      {"nobodys-of-root.ad", kNobody.uid, 0, 0664, WriteResult::Written, false},
      {"roots-of-nobody.ad", 0, kNobody.gid, 0664, WriteResult::Written, false},
      {"roots-for-all.ad", 0, 0, 0666, WriteResult::Written, false},
      {"roots-read-only.ad", 0, 0, 0644, WriteResult::OpenFailed, false},
      {"nobodys-own.ad", kNobody.uid, kNobody.gid, 0640, WriteResult::Written, true},
  };
  for (const Case &c : cases) {
    const fs::path path = shared / c.name;
    support::WriteFile(path, kOld);
    ASSERT_EQ(chown(path.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    const ino_t inode = Stat(path).st_ino;
    // Written in place from the start: no new file is made only to find that it cannot stand in.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, shared.c_str(), IN_CREATE), 0);
    EXPECT_EQ(InChild([&] { return Save(path, NewMap()); }, true), c.result) << c.name;
    char events[4096];
    EXPECT_EQ(read(watch, events, sizeof events) > 0, c.renamed) << c.name;
    close(watch);
    const struct stat after = Stat(path);
    EXPECT_EQ(support::FileText(path), c.result == WriteResult::Written ? NewMap() : kOld)
        << c.name;
    EXPECT_EQ(after.st_ino != inode, c.renamed) << c.name;
    EXPECT_EQ(after.st_uid, c.uid) << c.name;
    EXPECT_EQ(after.st_gid, c.gid) << c.name;
    EXPECT_EQ(after.st_mode & 07777, c.mode) << c.name << ": " << std::oct << after.st_mode;
  }
  std::vector<std::string> names;
  for (const Case &c : cases)
    names.push_back(c.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Names(shared), names);
}

// In a sticky directory only the owner may replace a file: anyone else who may write it does so
// in place.
TEST_F(SafeWrite, OthersFileInAStickyDirectoryIsWrittenInPlace) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to give the file to another user";
  const fs::path sticky = dir_ / "sticky", path = sticky / "map.ad";
  fs::create_directory(sticky);
  chmod(sticky.c_str(), 01777);
  support::WriteFile(path, kOld);
  chmod(path.c_str(), 0666);
  const ino_t inode = Stat(path).st_ino;
  EXPECT_EQ(InChild([&] { return Save(path, NewMap()); }, true), WriteResult::Written);
  EXPECT_EQ(support::FileText(path), NewMap());
  EXPECT_EQ(Stat(path).st_ino, inode);
  EXPECT_EQ(Stat(path).st_uid, 0u);
  EXPECT_EQ(Names(sticky), std::vector<std::string>{"map.ad"});
}

// Root may replace anyone's file in a sticky directory by a rename, as in any other: the map
// keeps its owner, and nothing is written in place.
TEST_F(SafeWrite, RootReplacesOthersFileInAStickyDirectory) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root";
  const fs::path sticky = dir_ / "sticky", path = sticky / "map.ad";
  fs::create_directory(sticky);
  chmod(sticky.c_str(), 01777);
  ASSERT_EQ(chown(sticky.c_str(), kNobody.uid, kNobody.gid), 0);
  support::WriteFile(path, kOld);
  ASSERT_EQ(chown(path.c_str(), kNobody.uid, kNobody.gid), 0);
  chmod(path.c_str(), 0644);
  const ino_t inode = Stat(path).st_ino;
  EXPECT_EQ(InChild([&] { return WriteFileSafely(path.c_str(), NewMap()).result; }, false),
            WriteResult::Written);
  EXPECT_EQ(support::FileText(path), NewMap());
  EXPECT_NE(Stat(path).st_ino, inode) << "written in place";
  EXPECT_EQ(Stat(path).st_uid, kNobody.uid);
  EXPECT_EQ(Stat(path).st_mode & 07777, 0644u);
}

// A set-group-ID file of a group that its saver is not of, in a set-group-ID directory: a new
// file could not bear that group, so the map is written in place, keeping the file's owner,
// group and permissions (the write itself clears the set-group-ID bit, as it would for anyone).
TEST_F(SafeWrite, SetGroupIdFileOfAnotherGroupIsWrittenInPlace) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to give the file a group that its saver is not of";
  const fs::path shared = dir_ / "shared", path = shared / "map.ad";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 02777), 0);
  support::WriteFile(path, kOld);
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(path.c_str(), 02666), 0);
  const ino_t inode = Stat(path).st_ino;
  EXPECT_EQ(InChild([&] { return WriteFileSafely(path.c_str(), NewMap()).result; }, true),
            WriteResult::Written);
  EXPECT_EQ(support::FileText(path), NewMap());
  EXPECT_EQ(Stat(path).st_ino, inode);
  EXPECT_EQ(Stat(path).st_mode & 0777, 0666u);
  EXPECT_EQ(Stat(path).st_gid, 0u);
  EXPECT_EQ(Names(shared), std::vector<std::string>{"map.ad"});
}

// On a full file system, out of inodes for the temporary file or out of blocks for the map, the
// old file stays whole: a hard-linked one too, written in place. The file system is a tmpfs of
// its own in a child's own mount namespace, gone with the child.
TEST_F(SafeWrite, FullFileSystemLeavesTheOldFile) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to mount a small file system";
  const fs::path mnt = dir_ / "mnt";
  fs::create_directory(mnt);
  struct Case {
    const char *options;
    bool hard_link;
  } cases[] = {{"size=64k,nr_inodes=2", false}, // the map's inode and the root's
               {"size=4k", false},
               {"size=4k", true}};
  for (const Case &c : cases) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (unshare(CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", mnt.c_str(), "tmpfs", 0, c.options) != 0)
        _exit(10);
      const fs::path path = mnt / "map.ad";
      support::WriteFile(path, kOld);
      if (c.hard_link)
        fs::create_hard_link(path, mnt / "other.ad");
      if (Save(path, NewMap(1000)) != WriteResult::WriteFailed)
        _exit(11);
      if (support::FileText(path) != kOld)
        _exit(12);
      const std::vector<std::string> names = Names(mnt);
      if (names != (c.hard_link ? std::vector<std::string>{"map.ad", "other.ad"}
                                : std::vector<std::string>{"map.ad"}))
        _exit(13);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A chroot's root is no mount point, and a mount that cannot be kept private must not be made.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 10)
      GTEST_SKIP() << "no private mount namespace here";
    // 11: not a write failure; 12: the old text changed; 13: a file left behind.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.options << (c.hard_link ? " hard link" : "") << ": wait status " << status;
  }
}

// A killed writer's temporary file (a save's, a rescue's, a checkpoint's) goes at the next save
// into its directory only when it is surely nobody's any more: this user's, a regular file, named
// for a process that does not exist, and old. PIDs past the kernel's limit of 4194304 never exist;
// 1 always does.
TEST_F(SafeWrite, StaleTemporaryFilesAreRemoved) {
  const std::time_t now = std::time(nullptr);
  const std::string dead = std::to_string(99999999), live = std::to_string(getpid());
  struct Case {
    std::string name;
    bool old, removed;
  } cases[] = {
      {".quarn-save-" + dead + "-0", true, true},
      {".quarn-save-" + dead + "-17", true, true},
      {".quarn-save-" + dead + "-1", false, false},
      {".quarn-save-" + live + "-0", true, false},
      {".quarn-save-1-0", true, false},
      {".quarn-save-0-0", true, false},
      {".quarn-save-0" + dead + "-0", true, false},
      {".quarn-save--1-0", true, false},
      {".quarn-save-" + dead + "-", true, false},
      {".quarn-save-" + dead + "-2x", true, false},
      {".quarn-save-" + dead, true, false},
      {".quarn-rescue-" + dead + "-0", true, true},
      {".quarn-session-" + dead + "-0", true, true},
      {".quarn-session-" + live + "-0", true, false},
      {".quarn-other-" + dead + "-0", true, false},
      {"quarn-save-" + dead + "-0", true, false},
  };
  const timeval long_ago[2] = {{now - 601, 0}, {now - 601, 0}};
  for (const Case &c : cases) {
    support::WriteFile(dir_ / c.name, "part of a map");
    if (c.old) {
      ASSERT_EQ(utimes((dir_ / c.name).c_str(), long_ago), 0);
    }
  }
  const std::string link = ".quarn-save-" + dead + "-3", subdir = ".quarn-save-" + dead + "-4";
  // The link names an old regular file of this user's, which the link itself is not.
  support::WriteFile(dir_ / "map.ad", kOld);
  ASSERT_EQ(utimes((dir_ / "map.ad").c_str(), long_ago), 0);
  fs::create_symlink("map.ad", dir_ / link);
  fs::create_directory(dir_ / subdir);
  std::string others;
  if (geteuid() == 0) {
    others = ".quarn-save-" + dead + "-5";
    support::WriteFile(dir_ / others, "someone else's");
    ASSERT_EQ(chown((dir_ / others).c_str(), kNobody.uid, kNobody.gid), 0);
    ASSERT_EQ(utimes((dir_ / others).c_str(), long_ago), 0);
  }

  RemoveStaleTemporaries(dir_, now, 600);
  for (const Case &c : cases)
    EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(dir_ / link));
  EXPECT_TRUE(fs::is_directory(dir_ / subdir));
  if (!others.empty()) {
    EXPECT_TRUE(fs::exists(dir_ / others));
  }
}

} // namespace
