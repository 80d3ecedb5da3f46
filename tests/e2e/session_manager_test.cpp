// The binary in an X session: the test's own session manager checkpoints it, ends it with Die and
// starts it again from the restart properties it left, as a session manager does at the next
// login.
#include <gtest/gtest.h>

#include "session.h"
#include "support/process.h"
#include "support/session_manager.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>

namespace e2e {
namespace {

const Polyline kRoad = {{40, 40}, {200, 40}, {230, 120}};
const char kRoadMap[] = "quarn.lines: 40_40, 200_40, 230_120\nquarn.towns: \n";

class InASession : public QuarnSession {
protected:
  using Client = SessionManager::Client;

  // Starts quarn in the session under its full path, as a menu entry may, so that its restart
  // command finds it without PATH.
  Client &Start(LaunchOptions options = {}) {
    options.name = QuarnBinary();
    return Join(options);
  }

  // Starts quarn in the session, with extra environment, and waits until it has registered,
  // answered the first checkpoint that a client new to the session is asked for, and shown its
  // window.
  Client &Join(const LaunchOptions &launch) {
    LaunchOptions options = launch;
    options.env.emplace_back("SESSION_MANAGER", manager_.address());
    quarn_ = std::make_unique<QuarnProcess>(options);
    const size_t index = manager_.clients().size();
    EXPECT_TRUE(manager_.ServeUntil([&] {
      if (manager_.clients().size() <= index)
        return false;
      const Client &client = *manager_.clients()[index];
      return !client.previous_id.empty() || client.saves_done == 1;
    })) << "quarn did not register, or did not answer its first checkpoint";
    if (manager_.clients().size() <= index)
      throw std::runtime_error("no client");
    Client &client = *manager_.clients()[index];
    EXPECT_TRUE(!client.previous_id.empty() || client.last_save_succeeded);
    if (framed_) {
      EXPECT_TRUE(WaitUntil([&] { return (window_.shell = FramedClient()) != 0; }));
      return client;
    }
    std::optional<MainWindow> found;
    EXPECT_TRUE(WaitUntil([&] { return (found = FindMainWindow(display_)).has_value(); }));
    if (found)
      window_ = *found;
    return client;
  }

  // quarn's top-level window inside a window manager's frame, or 0.
  Window FramedClient() {
    return FindInTree(display_, DefaultRootWindow(display_), [&](Window w) {
      XClassHint hint{};
      if (!XGetClassHint(display_, w, &hint))
        return false;
      const bool match = hint.res_name && std::string(hint.res_name) == "quarn" &&
                         Parent(display_, w) != DefaultRootWindow(display_);
      XFree(hint.res_name);
      XFree(hint.res_class);
      return match;
    });
  }

  // A checkpoint of the kind a logout makes; its outcome as the client reports it.
  bool Checkpoint(Client &client) {
    const int done = client.saves_done;
    manager_.SaveYourself(client, true);
    EXPECT_TRUE(manager_.ServeUntil([&] { return client.saves_done > done; }))
        << "no SaveYourselfDone";
    return client.last_save_succeeded;
  }

  // Die, which quarn must answer by ending with status 0.
  void ExpectDieEnds(Client &client) {
    manager_.Die(client);
    int status = -1;
    EXPECT_TRUE(manager_.ServeUntil([&] { return client.closed; })) << "the connection stayed";
    ASSERT_TRUE(quarn_->WaitForExit(&status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  }

  // The environment property: each value is NAME=value.
  static std::map<std::string, std::string> RestartEnvironment(const Client &client) {
    std::map<std::string, std::string> env;
    for (const std::string &variable : Property(client, SmEnvironment)) {
      const size_t equals = variable.find('=');
      if (equals != std::string::npos)
        env[variable.substr(0, equals)] = variable.substr(equals + 1);
    }
    return env;
  }

  // A variable that the restart command sets through env(1), or "(unset)".
  static std::string RestartVariable(const Client &client, const std::string &name) {
    const std::vector<std::string> restart = Property(client, SmRestartCommand);
    if (restart.empty() || restart[0] != "env")
      return "(unset)";
    for (size_t i = 1; i < restart.size() && restart[i].find('=') != std::string::npos; ++i)
      if (restart[i].compare(0, name.size() + 1, name + "=") == 0)
        return restart[i].substr(name.size() + 1);
    return "(unset)";
  }

  static std::string Xenvironment(const Client &client) {
    return RestartVariable(client, "XENVIRONMENT");
  }

  // Starts quarn again from the restart command, run as it stands with no shell, with the
  // display and the session manager, and the environment property when with_environment (as
  // xsm applies it; xfce4-session does not).
  Client &Restart(const Client &client, bool with_environment = true) {
    const std::vector<std::string> restart = Property(client, SmRestartCommand);
    LaunchOptions again;
    if (!restart.empty()) {
      again.name = again.binary = restart[0];
      again.args.assign(restart.begin() + 1, restart.end());
    }
    std::vector<std::string> env;
    if (with_environment)
      env = Property(client, SmEnvironment);
    env.push_back("DISPLAY=" + private_.name());
    env.push_back("SESSION_MANAGER=" + manager_.address());
    // The sanitizers' settings of the test stay, as a session manager's environment has none.
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char *value = std::getenv(name))
        env.push_back(std::string(name) + "=" + value);
    again.in_child = [env] {
      clearenv();
      for (const std::string &variable : env)
        putenv(const_cast<char *>(variable.c_str()));
    };
    return Join(again);
  }

  static std::vector<std::string> Property(const Client &client, const char *name) {
    const auto found = client.properties.find(name);
    return found == client.properties.end() ? std::vector<std::string>{} : found->second;
  }

  // Runs a discard command as a session manager does, and waits for it.
  static void RunDiscard(const std::vector<std::string> &discard) {
    SpawnOptions rm;
    rm.argv = discard;
    int status = -1;
    ASSERT_EQ(waitpid(Spawn(rm), &status, 0) > 0 && WIFEXITED(status), true);
  }

  // Files in the session directory, which only checkpoints write.
  std::vector<std::string> SessionFiles() const {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto &entry :
         std::filesystem::directory_iterator(home_ + "/.local/state/quarn", error))
      files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }

  std::vector<std::string> RescueFiles() const {
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(home_))
      if (entry.path().filename().string().rfind("quarn-rescue-", 0) == 0)
        files.push_back(entry.path().string());
    return files;
  }

  SessionManager manager_;
  bool framed_ = false; // quarn's window is in a window manager's frame
};

TEST_F(InASession, UnsavedMapComesBackInTheNextSessionUntilDiscarded) {
  Client &first = Start();
  // Nothing to keep yet: the restart starts quarn as it was started, at the window's place, in
  // the environment that its start depends on.
  EXPECT_TRUE(SessionFiles().empty());
  EXPECT_EQ(RestartEnvironment(first)["HOME"], home_);
  EXPECT_EQ(RestartEnvironment(first)["PATH"], std::getenv("PATH"));
  EXPECT_TRUE(Property(first, SmDiscardCommand).empty());
  const std::string geometry = "600x500+0+0";
  ASSERT_EQ(
      Property(first, SmRestartCommand),
      (std::vector<std::string>{QuarnBinary(), "-xtsessionID", first.id, "-geometry", geometry}));

  DrawPolyline(kRoad, 2, 1);
  ASSERT_TRUE(WaitForLines(display_, window_, {kRoad}));
  ASSERT_TRUE(Checkpoint(first));
  const std::vector<std::string> files = SessionFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string file = files[0];
  EXPECT_EQ(FileText(file), kRoadMap);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The restart command itself names the file, and that no map file of the user's is open.
  EXPECT_EQ(
      Property(first, SmRestartCommand),
      (std::vector<std::string>{"env", "XENVIRONMENT=" + file, "QUARN_MAP_FILE=", QuarnBinary(),
                                "-xtsessionID", first.id, "-geometry", geometry}));
  EXPECT_FALSE(RestartEnvironment(first).count("XENVIRONMENT"));
  const std::vector<std::string> discard = Property(first, SmDiscardCommand);
  EXPECT_EQ(discard, (std::vector<std::string>{"rm", "-f", "--", file}));
  ASSERT_NO_FATAL_FAILURE(ExpectDieEnds(first));
  EXPECT_TRUE(RescueFiles().empty()) << "the checkpoint holds the map";

  // The next login: the restart command, its environment, the same client ID.
  Client &second = Restart(first);
  EXPECT_EQ(second.previous_id, first.id);
  EXPECT_EQ(second.id, first.id);
  EXPECT_TRUE(WaitForLines(display_, window_, {kRoad}));
  // Nothing changed since, but the file it came from goes with the old checkpoint: a new one
  // holds the map.
  ASSERT_TRUE(Checkpoint(second));
  const std::string next = Xenvironment(second);
  EXPECT_NE(next, file);
  EXPECT_EQ(FileText(next), kRoadMap);

  // The manager discards the first checkpoint once it has the second; the login after next
  // runs the second's restart command alone, as a manager that ignores the environment does.
  ASSERT_NO_FATAL_FAILURE(RunDiscard(discard));
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_NO_FATAL_FAILURE(ExpectDieEnds(second));
  Client &third = Restart(second, false);
  EXPECT_EQ(third.id, first.id);
  EXPECT_TRUE(WaitForLines(display_, window_, {kRoad}));
  ASSERT_NO_FATAL_FAILURE(ExpectDieEnds(third));
}

TEST_F(InASession, MapAsItStartedComesBackFromTheFileItCameFrom) {
  WriteFile(home_ + "/road.quarn", kRoadMap);
  // Relative to the working directory, which the restart may not share.
  Client &client = Start(WithEnvironment({{"XENVIRONMENT", "road.quarn"}}));
  ASSERT_TRUE(WaitForLines(display_, window_, {kRoad}));
  ASSERT_TRUE(Checkpoint(client));
  EXPECT_EQ(Property(client, SmRestartCommand),
            (std::vector<std::string>{"env", "XENVIRONMENT=" + home_ + "/road.quarn", QuarnBinary(),
                                      "-xtsessionID", client.id, "-geometry", "600x500+0+0"}));
  EXPECT_FALSE(RestartEnvironment(client).count("XENVIRONMENT"));
  EXPECT_TRUE(Property(client, SmDiscardCommand).empty());
  EXPECT_EQ(Property(client, SmCurrentDirectory), (std::vector<std::string>{home_}));
  EXPECT_TRUE(SessionFiles().empty());
  ASSERT_NO_FATAL_FAILURE(ExpectDieEnds(client));
  EXPECT_TRUE(RescueFiles().empty());
  Restart(client, false);
  EXPECT_TRUE(WaitForLines(display_, window_, {kRoad}));
}

// A map given on the command line comes back with it while unchanged; once changed, the
// session's map comes back instead, with the other options, where the window was.
TEST_F(InASession, CommandLineMapGivesWayToTheSessionsMap) {
  const Polyline lane = {{300, 300}, {400, 300}};
  const std::string lane_spec = "quarn.lines: 300_300, 400_300";
  LaunchOptions options;
  options.args = {"-xrm", lane_spec,           "-title",    "Roads",
                  "-xrm", "quarn*Mill.x: 350", "-geometry", "500x400+30+20"};
  Client &client = Start(options);
  ASSERT_TRUE(WaitForLines(display_, window_, {lane}));
  EXPECT_EQ(Property(client, SmRestartCommand),
            (std::vector<std::string>{QuarnBinary(), "-xtsessionID", client.id, "-xrm", lane_spec,
                                      "-title", "Roads", "-xrm", "quarn*Mill.x: 350", "-geometry",
                                      "500x400+30+20"}));

  DrawPolyline(kRoad, 2, 1);
  ASSERT_TRUE(WaitForLines(display_, window_, {lane, kRoad}));
  // Placed where the command line's x would not put it.
  const std::vector<Window> placed = PlaceTowns({{"Mill", {100, 150}}});
  ASSERT_EQ(placed.size(), 1u);
  const Box mill = Geometry(display_, placed[0]);
  // Moved and resized since the start, as a user does through the window manager.
  XMoveResizeWindow(display_, window_.shell, 70, 45, 520, 410);
  XSync(display_, False);
  ASSERT_TRUE(Checkpoint(client));
  const std::string file = Xenvironment(client);
  EXPECT_EQ(Property(client, SmRestartCommand),
            (std::vector<std::string>{"env", "XENVIRONMENT=" + file,
                                      "QUARN_MAP_FILE=", QuarnBinary(), "-xtsessionID", client.id,
                                      "-title", "Roads", "-geometry", "520x410+70+45"}));
  ASSERT_NO_FATAL_FAILURE(ExpectDieEnds(client));

  Restart(client, false);
  const std::vector<Window> towns = WaitForTowns(1);
  ASSERT_EQ(towns.size(), 1u);
  const Box again = Geometry(display_, towns[0]);
  EXPECT_EQ(std::pair(again.x, again.y), std::pair(mill.x, mill.y));
  EXPECT_TRUE(WaitForLines(display_, window_, {lane, kRoad}, {again}));
  const Box box = Geometry(display_, window_.shell);
  EXPECT_EQ(std::vector<int>({box.x, box.y, box.width, box.height}),
            std::vector<int>({70, 45, 520, 410}));
}

// Under a window manager the place to come back at is the frame's, which is what a geometry's
// place means to it: a restart comes back in the same frame place, not shifted by the title bar.
TEST_F(InASession, WindowComesBackInItsFrameUnderAWindowManager) {
  SpawnOptions mwm;
  mwm.argv = {"mwm"};
  mwm.quiet = true;
  mwm.end_with_parent = true;
  const pid_t window_manager = Spawn(mwm);
  const Window root = DefaultRootWindow(display_);
  const auto frame_of = [&](Window client) -> Window {
    Window frame = client;
    for (Window up = Parent(display_, frame); up && up != root; up = Parent(display_, up))
      frame = up;
    return frame == client ? 0 : frame;
  };
  // mwm frames a window that maps after it has taken the root.
  ASSERT_TRUE(WaitUntil([&] {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, root, &attributes) &&
           (attributes.all_event_masks & SubstructureRedirectMask);
  }));
  framed_ = true;
  LaunchOptions options;
  options.args = {"-geometry", "500x400+120+90"};
  Client &client = Start(options);
  Window frame = 0;
  ASSERT_TRUE(WaitUntil([&] { return (frame = frame_of(window_.shell)) != 0; }));
  Box before;
  ASSERT_TRUE(WaitUntil([&] { return (before = Geometry(display_, frame)).x == 120; }))
      << "the frame is at " << before.x << "," << before.y;
  ASSERT_TRUE(Checkpoint(client));
  const std::vector<std::string> restart = Property(client, SmRestartCommand);
  ASSERT_FALSE(restart.empty());
  EXPECT_EQ(restart.back(), "500x400+" + std::to_string(before.x) + "+" + std::to_string(before.y));
  ASSERT_NO_FATAL_FAILURE(ExpectDieEnds(client));

  Restart(client, false);
  ASSERT_TRUE(WaitUntil([&] { return (frame = frame_of(window_.shell)) != 0; }));
  Box after;
  EXPECT_TRUE(WaitUntil([&] {
    after = Geometry(display_, frame);
    return after.x == before.x && after.y == before.y;
  })) << "the frame came back at "
      << after.x << "," << after.y << ", not " << before.x << "," << before.y;
  EndChild(window_manager, SIGKILL);
}

// A Die without a checkpoint of the changes since, as a shutdown without saving sends it.
TEST_F(InASession, DieWithChangesNoCheckpointHoldsLeavesARescueFile) {
  Client &client = Start();
  DrawPolyline(kRoad, 2, 1);
  ASSERT_TRUE(WaitForLines(display_, window_, {kRoad}));
  ASSERT_NO_FATAL_FAILURE(ExpectDieEnds(client));
  const std::vector<std::string> rescued = RescueFiles();
  ASSERT_EQ(rescued.size(), 1u);
  EXPECT_EQ(FileText(rescued[0]), kRoadMap);
  EXPECT_TRUE(SessionFiles().empty());
}

// A checkpoint that cannot be written says so to the session manager.
TEST_F(InASession, CheckpointThatCannotBeWrittenFails) {
  WriteFile(home_ + "/not-a-directory", "");
  Client &client = Start(WithEnvironment({{"XDG_STATE_HOME", home_ + "/not-a-directory"}}));
  DrawPolyline(kRoad, 2, 1);
  ASSERT_TRUE(WaitForLines(display_, window_, {kRoad}));
  EXPECT_FALSE(Checkpoint(client));
  EXPECT_EQ(Xenvironment(client), "(unset)");
  ASSERT_NO_FATAL_FAILURE(ExpectDieEnds(client));
  EXPECT_EQ(RescueFiles().size(), 1u) << "no checkpoint holds the map";
}

// The session manager killed under quarn: it goes on without a session, says so once, and a
// later signal still rescues the map.
class ManagerKilled : public QuarnSession, public ::testing::WithParamInterface<bool> {
protected:
  std::string ErrorsPath() const { return home_ + "/stderr.txt"; }

  SessionManagerProcess manager_; // before quarn starts, so that it holds none of its pipes
};

TEST_P(ManagerKilled, QuarnGoesOnWithoutASessionAndStillRescues) {
  const bool in_a_checkpoint = GetParam();
  const Polyline lane = {{300, 300}, {400, 300}};
  LaunchOptions options =
      WithEnvironment({{"SESSION_MANAGER", manager_.address()}, {"TZ", "UTC0"}});
  const std::string errors = ErrorsPath();
  options.in_child = [errors] {
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  };
  ASSERT_NO_FATAL_FAILURE(Launch(options));
  ASSERT_TRUE(manager_.WaitForClient()) << "quarn did not join the session";
  DrawPolyline(kRoad, 2, 1);
  ASSERT_TRUE(WaitForLines(display_, window_, {kRoad}));

  if (in_a_checkpoint) {
    // Held while the manager asks for a checkpoint and dies: quarn's answer meets a closed
    // socket.
    ASSERT_EQ(kill(quarn_->pid(), SIGSTOP), 0);
    ASSERT_TRUE(manager_.SaveYourself());
    manager_.Kill();
    ASSERT_EQ(kill(quarn_->pid(), SIGCONT), 0);
  } else {
    manager_.Kill();
  }
  const std::string message = "quarn: the session manager is gone; going on without a session\n";
  EXPECT_TRUE(WaitUntil([&] { return FileText(errors).find(message) != std::string::npos; }))
      << "standard error: " << FileText(errors);
  std::error_code error;
  const auto session_files =
      std::distance(std::filesystem::directory_iterator(home_ + "/.local/state/quarn", error),
                    std::filesystem::directory_iterator());
  EXPECT_EQ(session_files, in_a_checkpoint ? 1 : 0) << "the checkpoint was handled";

  DrawPolyline(lane, 2, 1);
  ASSERT_TRUE(WaitForLines(display_, window_, {kRoad, lane}));
  EXPECT_EQ(FileText(errors), message) << "said once, and nothing else";

  ASSERT_EQ(kill(quarn_->pid(), SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(quarn_->WaitForExit(&status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
  std::vector<std::string> rescued;
  for (const auto &entry : std::filesystem::directory_iterator(home_))
    if (entry.path().filename().string().rfind("quarn-rescue-", 0) == 0)
      rescued.push_back(entry.path().string());
  ASSERT_EQ(rescued.size(), 1u);
  EXPECT_EQ(FileText(rescued[0]),
            "quarn.lines: 40_40, 200_40, 230_120. 300_300, 400_300\nquarn.towns: \n");
}

INSTANTIATE_TEST_SUITE_P(, ManagerKilled, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "InTheMiddleOfACheckpoint" : "WhileIdle";
                         });

} // namespace
} // namespace e2e
