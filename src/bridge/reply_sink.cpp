/*
 * Whichever of reply and drop first sets used_ acts; the atomic exchange turns later calls away.
 */
#include "bridge/reply_sink.h"

namespace bridge {

void ReplySink::drop() {
  if (used_.exchange(true, std::memory_order_acq_rel)) return;
  release_unanswered();
}

bool ReplySink::reply(Reply reply) {
  if (used_.exchange(true, std::memory_order_acq_rel)) return false;
  deliver(std::move(reply));
  return true;
}

}  // namespace bridge
