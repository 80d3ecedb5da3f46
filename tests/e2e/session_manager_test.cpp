// The binary in an X session: the test's own session manager checkpoints it, ends it with Die and
// starts it again from the restart properties it left, as a session manager does at the next
// login.
#include <gtest/gtest.h>

#include "session.h"
#include "support/process.h"
#include "support/session_manager.h"

#include <cstdlib>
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

  // Starts quarn in the session, with extra environment, and waits until it has registered,
  // answered the first checkpoint that a client new to the session is asked for, and shown its
  // window.
  Client &Join(const LaunchOptions &launch = {}) {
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
    std::optional<MainWindow> found;
    EXPECT_TRUE(WaitUntil([&] { return (found = FindMainWindow(display_)).has_value(); }));
    if (found)
      window_ = *found;
    return client;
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

  // The environment a restart gets: each value of the property is NAME=value.
  static std::map<std::string, std::string> RestartEnvironment(const Client &client) {
    std::map<std::string, std::string> env;
    for (const std::string &variable : Property(client, SmEnvironment)) {
      const size_t equals = variable.find('=');
      if (equals != std::string::npos)
        env[variable.substr(0, equals)] = variable.substr(equals + 1);
    }
    return env;
  }

  static std::string Xenvironment(const Client &client) {
    const auto env = RestartEnvironment(client);
    const auto found = env.find("XENVIRONMENT");
    return found == env.end() ? "(unset)" : found->second;
  }

  // Starts quarn again as xsm does: the restart command with the display, the session manager
  // and the environment property alone.
  Client &Restart(const Client &client) {
    const std::vector<std::string> restart = Property(client, SmRestartCommand);
    LaunchOptions again;
    if (!restart.empty())
      again.args.assign(restart.begin() + 1, restart.end());
    std::vector<std::string> env = Property(client, SmEnvironment);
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

  // Files in the session directory, which only checkpoints write.
  std::vector<std::string> SessionFiles() const {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto &entry :
         std::filesystem::directory_iterator(home_ + "/.local/state/quarn", error))
      files.push_back(entry.path().string());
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
};

TEST_F(InASession, UnsavedMapComesBackInTheNextSessionUntilDiscarded) {
  Client &first = Join();
  // Nothing to keep yet: the restart starts quarn as it was started, in the environment that
  // its start depends on.
  EXPECT_TRUE(SessionFiles().empty());
  EXPECT_EQ(Xenvironment(first), "(unset)");
  EXPECT_EQ(RestartEnvironment(first)["HOME"], home_);
  EXPECT_EQ(RestartEnvironment(first)["PATH"], std::getenv("PATH"));
  EXPECT_TRUE(Property(first, SmDiscardCommand).empty());
  const std::vector<std::string> restart = Property(first, SmRestartCommand);
  ASSERT_EQ(restart, (std::vector<std::string>{"quarn", "-xtsessionID", first.id}));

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
  EXPECT_EQ(Xenvironment(first), file);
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

  SpawnOptions rm;
  rm.argv = discard;
  int status = -1;
  ASSERT_EQ(waitpid(Spawn(rm), &status, 0) > 0 && WIFEXITED(status), true);
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_NO_FATAL_FAILURE(ExpectDieEnds(second));
}

TEST_F(InASession, MapAsItStartedComesBackFromTheFileItCameFrom) {
  WriteFile(home_ + "/road.quarn", kRoadMap);
  // Relative to the working directory, which the restart may not share.
  Client &client = Join(WithEnvironment({{"XENVIRONMENT", "road.quarn"}}));
  ASSERT_TRUE(WaitForLines(display_, window_, {kRoad}));
  ASSERT_TRUE(Checkpoint(client));
  EXPECT_EQ(Xenvironment(client), home_ + "/road.quarn");
  EXPECT_TRUE(Property(client, SmDiscardCommand).empty());
  EXPECT_EQ(Property(client, SmCurrentDirectory), (std::vector<std::string>{home_}));
  EXPECT_TRUE(SessionFiles().empty());
  ASSERT_NO_FATAL_FAILURE(ExpectDieEnds(client));
  EXPECT_TRUE(RescueFiles().empty());
}

// A Die without a checkpoint of the changes since, as a shutdown without saving sends it.
TEST_F(InASession, DieWithChangesNoCheckpointHoldsLeavesARescueFile) {
  Client &client = Join();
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
  Client &client = Join(WithEnvironment({{"XDG_STATE_HOME", home_ + "/not-a-directory"}}));
  DrawPolyline(kRoad, 2, 1);
  ASSERT_TRUE(WaitForLines(display_, window_, {kRoad}));
  EXPECT_FALSE(Checkpoint(client));
  EXPECT_EQ(Xenvironment(client), "(unset)");
  ASSERT_NO_FATAL_FAILURE(ExpectDieEnds(client));
  EXPECT_EQ(RescueFiles().size(), 1u) << "no checkpoint holds the map";
}

} // namespace
} // namespace e2e
