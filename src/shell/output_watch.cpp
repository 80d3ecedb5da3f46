#include "shell/output_watch.h"

#include "output/model/output_queue.h"

namespace {

void OutputCB(XtPointer client_data, int *, XtInputId *) {
  auto *queue = static_cast<OutputQueue *>(client_data);
  FlushOutput(*queue);
}

// Watched only while something waits: a descriptor that can be written would wake the loop on
// every round.
void Waiting(OutputQueue &queue, bool waiting) {
  if (waiting && !queue.watch) {
    queue.watch = XtAppAddInput(static_cast<XtAppContext>(queue.context), queue.write_fd,
                                reinterpret_cast<XtPointer>(XtInputWriteMask), OutputCB, &queue);
  } else if (!waiting && queue.watch) {
    XtRemoveInput(static_cast<XtInputId>(queue.watch));
    queue.watch = 0;
  }
}

} // namespace

void WatchStandardOutput(XtAppContext app) { WatchOutput(StandardOutput(), Waiting, app); }
