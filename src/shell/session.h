// Taking part in the user's X session (XSMP) through the session shell: a checkpoint keeps the
// map for the next session, a Die ends the program.
#pragma once

#include "drawing/draw_data.h"

// Before the session shell connects: a broken connection to the session manager (its death, a
// failed write) must not end the program, as libICE's default has it.
void PrepareSession();

// On a shell connected to a session manager, from here on: a checkpoint sets the restart
// properties of the map shown, and Die ends the program with status 0, first writing a rescue
// file when the last checkpoint does not hold the unsaved map; when the connection breaks, says so
// once on standard error and goes on without a session. Without a session manager, does nothing.
void JoinSession(Widget shell, DrawData *data);
