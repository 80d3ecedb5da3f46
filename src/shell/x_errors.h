// X protocol errors: each kind reported once on standard error, none the end of the program.
#pragma once

// From here on, for every display. Xlib's own handler would end the process at the first.
void InstallXErrorHandler();
