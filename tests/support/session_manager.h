// A session manager of the test's own (XSMP through libSM and libICE): it takes clients on a local
// socket only, and the test drives each checkpoint and shutdown and reads the properties back.
#pragma once

#include "support/wait.h"

#include <X11/SM/SMlib.h>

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

} // namespace support
