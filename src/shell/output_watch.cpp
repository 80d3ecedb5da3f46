#include "shell/output_watch.h"

#include "shell/model/output_queue.h"

namespace {

void OutputCB(XtPointer client_data, int *, XtInputId *) {
  auto *queue = static_cast<OutputQueue *>(client_data);
  FlushOutput(*queue);
}

std::uintptr_t Watch(OutputQueue &queue, XtInputMask mask) {
  return XtAppAddInput(static_cast<XtAppContext>(queue.context), queue.write_fd,
                       reinterpret_cast<XtPointer>(mask), OutputCB, &queue);
}

void Unwatch(std::uintptr_t &watch) {
  if (watch)
    XtRemoveInput(static_cast<XtInputId>(watch));
  watch = 0;
}

// Watched only while something waits: a descriptor that can be written would wake the loop on
// every round. The toolkit reports an error on a descriptor (a full pipe whose reader went away
// polls as POLLERR alone) to its read watches only: a pipe's write end, which never polls as
// readable, gets one too, or the loop would spin on the error.
void Waiting(OutputQueue &queue, bool waiting) {
  if (waiting && !queue.watch) {
    queue.watch = Watch(queue, XtInputWriteMask);
    if (queue.pipe)
      queue.error_watch = Watch(queue, XtInputReadMask);
  } else if (!waiting) {
    Unwatch(queue.watch);
    Unwatch(queue.error_watch);
  }
}

} // namespace

void WatchStandardOutput(XtAppContext app) {
  WatchOutput(StandardOutput(), Waiting, app);
  StandardError(); // set up here, not first inside a signal handler
}
