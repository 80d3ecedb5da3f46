// What a process holds that a leak would grow: its open descriptors, and a client's resources
// in the X server.
#include "support/resources.h"

#include <X11/extensions/XRes.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace support {

std::map<int, std::string> OpenDescriptors(pid_t pid) {
  std::map<int, std::string> open;
  std::error_code error;
  for (const auto &entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    // A descriptor closed between the listing and the reading of its link is left out. The name
    // becomes an int so that the map sorts by number, 9 before 10.
    if (!error)
      open[std::atoi(entry.path().filename().c_str())] = target;
  }
  return open;
}

// An empty map can also mean that the query failed, so a caller comparing two counts should check
// that they hold something.
std::map<std::string, int> ClientResources(Display *display, XID client_resource) {
  std::map<std::string, int> counts;
  int event_base, error_base;
  if (!XResQueryExtension(display, &event_base, &error_base))
    return counts;
  int kinds = 0;
  XResType *types = nullptr;
  if (!XResQueryClientResources(display, client_resource, &kinds, &types))
    return counts;
  for (int i = 0; i < kinds; ++i) {
    // The server reports each type as an atom, so its name takes a further request; the map copies
    // the name before it is freed.
    if (char *name = XGetAtomName(display, types[i].resource_type)) {
      counts[name] = static_cast<int>(types[i].count);
      XFree(name);
    }
  }
  XFree(types);
  return counts;
}

// Entries come in the map's order, by descriptor number: {0: /dev/null, 3: pipe:[7]} gives "0
// /dev/null, 3 pipe:[7]", and an empty map gives "".
std::string Describe(const std::map<int, std::string> &descriptors) {
  std::string text;
  for (const auto &[number, target] : descriptors)
    text.append(text.empty() ? "" : ", ").append(std::to_string(number)).append(" ").append(target);
  return text;
}

std::string Describe(const std::map<std::string, int> &resources) {
  std::string text;
  for (const auto &[name, count] : resources)
    text.append(text.empty() ? "" : ", ").append(name).append(" ").append(std::to_string(count));
  return text;
}

} // namespace support
