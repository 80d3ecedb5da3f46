// The event loop's watch on standard output while messages wait for the reader.
#pragma once

#include <X11/Intrinsic.h>

// From here on, waiting messages go out whenever standard output can take them.
void WatchStandardOutput(XtAppContext app);
