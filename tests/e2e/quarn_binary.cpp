// The binary that a test executable starts, fixed when it is built.
#include "quarn_process.h"

const char *e2e::QuarnBinary() { return QUARN_BINARY; }
