// Ownership of memory that the toolkit hands out with XtMalloc.
#pragma once

#include <X11/Intrinsic.h>

#include <memory>

struct XtFreeDeleter {
  void operator()(char *p) const { XtFree(p); }
};

using XtString = std::unique_ptr<char, XtFreeDeleter>;
