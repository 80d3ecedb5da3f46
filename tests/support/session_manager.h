// A session manager of the test's own (XSMP through libSM and libICE): it takes clients on a local
// socket only, and the test drives each checkpoint and shutdown and reads the properties back.
#pragma once

#include "support/wait.h"

#include <X11/SM/SMlib.h>

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace support {

class SessionManager {
public:
  struct Client {
    SmsConn connection = nullptr;
    std::string id;          // the client ID it was given
    std::string previous_id; // the one it asked for, from an earlier session
    std::map<std::string, std::vector<std::string>> properties; // each value as bytes
    int saves_done = 0;                                         // SaveYourselfDone messages so far
    bool last_save_succeeded = false;
    bool closed = false; // the connection is gone
  };

  // Throws std::runtime_error when it cannot listen.
  SessionManager();
  ~SessionManager();
  SessionManager(const SessionManager &) = delete;
  SessionManager &operator=(const SessionManager &) = delete;

  // The SESSION_MANAGER value of a client: the local socket alone.
  const std::string &address() const { return address_; }

  // Handles what the clients send until condition holds or the deadline passes.
  bool ServeUntil(const std::function<bool()> &condition,
                  std::chrono::milliseconds timeout = kTimeout);

  // The clients in the order they registered.
  const std::vector<std::unique_ptr<Client>> &clients() const { return clients_; }

  // A checkpoint of the local state, without interaction: that of a logout when shutdown.
  void SaveYourself(Client &client, bool shutdown);
  void Die(Client &client);
  // After a checkpoint without a shutdown: the client may change its state again.
  void SaveComplete(Client &client);

  // Handlers of libSM, which know the manager through their data.
  void Register(SmsConn connection, const char *previous_id);
  Client *Find(SmsConn connection); // null if it never registered

private:
  void Accept();

  IceListenObj *listeners_ = nullptr;
  int listener_count_ = 0;
  IceListenObj local_ = nullptr; // the one listener that is served
  std::string address_;
  std::vector<IceConn> connections_;
  std::vector<std::unique_ptr<Client>> clients_;
};

// The same manager in a process of its own, for a test to kill as a user or a crash would: it
// serves its clients, and checkpoints the first one when asked.
class SessionManagerProcess {
public:
  // Forks; throws std::runtime_error when the child cannot listen.
  SessionManagerProcess();
  // Kills the child if it is still there.
  ~SessionManagerProcess();
  SessionManagerProcess(const SessionManagerProcess &) = delete;
  SessionManagerProcess &operator=(const SessionManagerProcess &) = delete;

  const std::string &address() const { return address_; }
  // Until a client has registered and answered the checkpoint that a new client is asked for.
  bool WaitForClient(std::chrono::milliseconds timeout = kTimeout);
  // Sends that client the checkpoint of a logout, and from then on reads nothing of it: the
  // manager is in the middle of a save-yourself until it is killed.
  bool SaveYourself(std::chrono::milliseconds timeout = kTimeout);
  // SIGKILL, then reaped; what the client sends afterwards meets a closed socket.
  void Kill();

private:
  // The child's answer to a request, or 0 at the deadline.
  char Answer(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int requests_ = -1; // to the child
  int answers_ = -1;  // from it
  std::string address_;
};

} // namespace support
