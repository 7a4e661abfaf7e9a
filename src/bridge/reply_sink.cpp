/*
 * Settles each request once: reply() and drop() compete for one atomic flag, and only the call
 * that sets it first goes on to deliver() or release_unanswered().
 */
#include "bridge/reply_sink.h"

#include "bridge/json_write.h"

namespace bridge {

std::string to_json_text(const nlohmann::json& value) {
  std::string out;
  (void)append_json(out, value, InvalidUtf8::replace);  // replacing never fails
  return out;
}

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
