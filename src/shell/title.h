// The main window's title and icon name, which name the map file, and who runs it where.
#pragma once

#include <X11/Intrinsic.h>

#include <string>

// Titles the shell of any widget (the shell itself, or a widget under it) after map_file, in the
// locale's encoding (WM_NAME, WM_ICON_NAME) and, once it has a window, in UTF-8 (_NET_WM_NAME,
// _NET_WM_ICON_NAME).
void ShowMapFile(Widget w, const std::string &map_file);

// On the realised shell: _NET_WM_PID and WM_CLIENT_MACHINE, and the UTF-8 names.
void SetClientProperties(Widget shell, const std::string &map_file);
