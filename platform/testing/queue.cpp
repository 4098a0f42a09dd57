#include "queue.h"

#include "kernel/clock.h"
#include "user/message_queue.h"
#include "user/presenter.h"
#include "user/timers.h"

namespace standin {

void setQueueClock(int64_t (*nowUs)()) { queueClock = nowUs ? nowUs : monotonicUs; }

void dispatchPending() {
  do {
    dispatchWaiting();
  } while (runDueTimer());
  presenter()->processEvents(false);
}

}  // namespace standin
