// What a process holds that a leak would grow: its open descriptors, and a client's resources
// in the X server.
#pragma once

#include <X11/Xlib.h>

#include <map>
#include <string>
#include <sys/types.h>

namespace support {

// The process's open descriptors, each by number with what it refers to (a path, "socket:[N]",
// "pipe:[N]"), from /proc/PID/fd; empty when they cannot be read.
std::map<int, std::string> OpenDescriptors(pid_t pid);

// How many resources of each type ("WINDOW", "PIXMAP", "GC", ...) the server holds for the client
// that created the resource client_resource, such as one of its windows: the X-Resource
// extension's count. Empty when the server has no such extension or no such client.
std::map<std::string, int> ClientResources(Display *display, XID client_resource);

// "NAME N, NAME N" of either map, for a test's message.
std::string Describe(const std::map<int, std::string> &descriptors);
std::string Describe(const std::map<std::string, int> &resources);

} // namespace support
