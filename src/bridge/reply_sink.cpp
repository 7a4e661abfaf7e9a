#include "bridge/reply_sink.h"

namespace bridge {

std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
