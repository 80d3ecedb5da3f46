// A session manager of the test's own: libSM's server side, one poll loop, no authentication but
// the local socket's.
#include "support/session_manager.h"

#include <X11/ICE/ICElib.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

namespace {

// Only a client on this machine's local socket gets in, and with no cookie to show.
Bool LocalHostOnly(char *host) { return host && std::strncmp(host, "local/", 6) == 0; }

// libICE's defaults end the process on a broken connection; the test goes on and sees it.
void IgnoreIoError(IceConn) {}
void IgnoreIceError(IceConn, Bool, int, unsigned long, int, int, IcePointer) {}

// Every value of a property as a string. Xt sends the terminating null of each with it, which
// session managers take as the end of a C string.
std::vector<std::string> Values(const SmProp &prop) {
  std::vector<std::string> values;
  for (int i = 0; i < prop.num_vals; ++i) {
    std::string value(static_cast<const char *>(prop.vals[i].value),
                      static_cast<std::size_t>(prop.vals[i].length));
    if (!value.empty() && value.back() == '\0')
      value.pop_back();
    values.push_back(value);
  }
  return values;
}

// Null for a connection that never registered: libSM's callbacks are C, nothing may throw.
SessionManager::Client *ClientOf(SmsConn connection, SmPointer data) {
  return static_cast<SessionManager *>(data)->Find(connection);
}

Status RegisterClient(SmsConn connection, SmPointer data, char *previous_id) {
  static_cast<SessionManager *>(data)->Register(connection, previous_id);
  std::free(previous_id);
  return 1;
}

void SetProperties(SmsConn connection, SmPointer data, int count, SmProp **props) {
  SessionManager::Client *client = ClientOf(connection, data);
  for (int i = 0; i < count; ++i) {
    if (client)
      client->properties[props[i]->name] = Values(*props[i]);
    SmFreeProperty(props[i]);
  }
  std::free(props);
}

void DeleteProperties(SmsConn connection, SmPointer data, int count, char **names) {
  SessionManager::Client *client = ClientOf(connection, data);
  for (int i = 0; i < count; ++i) {
    if (client)
      client->properties.erase(names[i]);
    std::free(names[i]);
  }
  std::free(names);
}

void SaveYourselfDone(SmsConn connection, SmPointer data, Bool success) {
  if (SessionManager::Client *client = ClientOf(connection, data)) {
    ++client->saves_done;
    client->last_save_succeeded = success;
  }
}

void CloseConnection(SmsConn connection, SmPointer data, int count, char **reasons) {
  if (SessionManager::Client *client = ClientOf(connection, data))
    client->closed = true;
  SmFreeReasons(count, reasons);
  SmsCleanUp(connection);
}

// Requests that a plain client never makes go unanswered.
void Unused(SmsConn, SmPointer) {}
void UnusedDialog(SmsConn, SmPointer, int) {}
void UnusedCancel(SmsConn, SmPointer, Bool) {}
void UnusedRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

Status NewClient(SmsConn, SmPointer data, unsigned long *mask, SmsCallbacks *callbacks, char **) {
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
          SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
          SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
  *callbacks = {};
  callbacks->register_client = {RegisterClient, data};
  callbacks->interact_request = {UnusedDialog, data};
  callbacks->interact_done = {UnusedCancel, data};
  callbacks->save_yourself_request = {UnusedRequest, data};
  callbacks->save_yourself_phase2_request = {Unused, data};
  callbacks->save_yourself_done = {SaveYourselfDone, data};
  callbacks->close_connection = {CloseConnection, data};
  callbacks->set_properties = {SetProperties, data};
  callbacks->delete_properties = {DeleteProperties, data};
  callbacks->get_properties = {Unused, data};
  return 1;
}

// The child of a SessionManagerProcess: its address first, then 'r' once the client is ready and
// 's' once the checkpoint that the parent asked for with 's' is sent. It never ends by itself.
[[noreturn]] void ServeForParent(int requests, int answers) {
  try {
    SessionManager manager;
    const std::string line = manager.address() + "\n";
    if (write(answers, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      _exit(1);
    bool ready = false;
    manager.ServeUntil(
        [&] {
          if (!ready && !manager.clients().empty() && manager.clients()[0]->saves_done > 0) {
            ready = write(answers, "r", 1) == 1;
          }
          char request = 0;
          if (ready && read(requests, &request, 1) == 1 && request == 's') {
            manager.SaveYourself(*manager.clients()[0], true);
            if (write(answers, "s", 1) == 1)
              for (;;)
                pause();
          }
          return false;
        },
        std::chrono::hours(1));
  } catch (const std::exception &) {
  }
  _exit(1);
}

} // namespace

SessionManagerProcess::SessionManagerProcess() {
  int requests[2], answers[2];
  if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0)
    throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(requests[1]);
    close(answers[0]);
    fcntl(requests[0], F_SETFL, O_NONBLOCK);
    ServeForParent(requests[0], answers[1]);
  }
  close(requests[0]);
  close(answers[1]);
  requests_ = requests[1];
  answers_ = answers[0];
  for (char c = Answer(kTimeout); c && c != '\n'; c = Answer(kTimeout))
    address_ += c;
  if (address_.empty())
    throw std::runtime_error("the session manager's process did not listen");
}

SessionManagerProcess::~SessionManagerProcess() {
  Kill();
  close(requests_);
  close(answers_);
}

char SessionManagerProcess::Answer(std::chrono::milliseconds timeout) {
  pollfd fd = {answers_, POLLIN, 0};
  char c = 0;
  if (poll(&fd, 1, static_cast<int>(timeout.count())) == 1 && read(answers_, &c, 1) == 1)
    return c;
  return 0;
}

bool SessionManagerProcess::WaitForClient(std::chrono::milliseconds timeout) {
  return Answer(timeout) == 'r';
}

bool SessionManagerProcess::SaveYourself(std::chrono::milliseconds timeout) {
  return write(requests_, "s", 1) == 1 && Answer(timeout) == 's';
}

void SessionManagerProcess::Kill() {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

SessionManager::SessionManager() {
  char error[256] = {};
  // A client that has gone makes a write fail, not the test end.
  std::signal(SIGPIPE, SIG_IGN);
  IceSetIOErrorHandler(IgnoreIoError);
  IceSetErrorHandler(IgnoreIceError);
  if (!SmsInitialize("quarn-test", "1", NewClient, this, LocalHostOnly, sizeof error, error))
    throw std::runtime_error(std::string("SmsInitialize failed: ") + error);
  if (!IceListenForConnections(&listener_count_, &listeners_, sizeof error, error))
    throw std::runtime_error(std::string("IceListenForConnections failed: ") + error);
  for (int i = 0; i < listener_count_; ++i) {
    IceSetHostBasedAuthProc(listeners_[i], LocalHostOnly);
    char *id = IceGetListenConnectionString(listeners_[i]);
    if (!local_ && id && std::strncmp(id, "local/", 6) == 0) {
      local_ = listeners_[i];
      address_ = id;
    }
    std::free(id);
  }
  if (!local_)
    throw std::runtime_error("ICE has no local transport to listen on");
}

SessionManager::~SessionManager() {
  for (const std::unique_ptr<Client> &client : clients_)
    if (!client->closed)
      SmsCleanUp(client->connection);
  // At once: a shutdown negotiation would wait for an answer and keep the connection.
  for (IceConn connection : connections_) {
    IceSetShutdownNegotiation(connection, False);
    IceCloseConnection(connection);
  }
  IceFreeListenObjs(listener_count_, listeners_);
}

void SessionManager::Accept() {
  IceAcceptStatus status;
  if (IceConn connection = IceAcceptConnection(local_, &status))
    connections_.push_back(connection);
}

bool SessionManager::ServeUntil(const std::function<bool()> &condition,
                                std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        std::vector<pollfd> fds = {{IceGetListenConnectionNumber(local_), POLLIN, 0}};
        for (IceConn connection : connections_)
          fds.push_back({IceConnectionNumber(connection), POLLIN, 0});
        if (poll(fds.data(), fds.size(), 10) > 0) {
          if (fds[0].revents & POLLIN)
            Accept();
          for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
              continue;
            IceConn connection = connections_[i - 1];
            switch (IceProcessMessages(connection, nullptr, nullptr)) {
            case IceProcessMessagesIOError:
              IceSetShutdownNegotiation(connection, False);
              IceCloseConnection(connection);
              connections_[i - 1] = nullptr;
              break;
            case IceProcessMessagesConnectionClosed: // freed by libICE
              connections_[i - 1] = nullptr;
              break;
            default:
              break;
            }
          }
          std::erase(connections_, nullptr);
        }
        return condition();
      },
      timeout);
}

void SessionManager::Register(SmsConn connection, const char *previous_id) {
  auto client = std::make_unique<Client>();
  client->connection = connection;
  client->previous_id = previous_id ? previous_id : "";
  // An ID from an earlier session is the client's own again.
  char *id = previous_id ? nullptr : SmsGenerateClientID(connection);
  client->id = previous_id ? previous_id : id ? id : "";
  std::free(id);
  SmsRegisterClientReply(connection, client->id.data());
  clients_.push_back(std::move(client));
  // A client new to the session is asked for its state at once, as the protocol says.
  if (!previous_id)
    SmsSaveYourself(connection, SmSaveLocal, False, SmInteractStyleNone, False);
}

SessionManager::Client *SessionManager::Find(SmsConn connection) {
  // libSM may give a new client the freed connection of one that closed.
  for (const std::unique_ptr<Client> &client : clients_)
    if (client->connection == connection && !client->closed)
      return client.get();
  return nullptr;
}

void SessionManager::SaveYourself(Client &client, bool shutdown) {
  SmsSaveYourself(client.connection, SmSaveLocal, shutdown, SmInteractStyleNone, False);
}

void SessionManager::Die(Client &client) { SmsDie(client.connection); }

void SessionManager::SaveComplete(Client &client) { SmsSaveComplete(client.connection); }

} // namespace support
