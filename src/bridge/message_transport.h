// The fallback transport: invoke messages posted to the "ipc" script-message handler, and
// replies delivered by evaluating scripts in the page.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "bridge/reply_sink.h"
#include "bridge/request.h"
#include "bridge/runtime.h"

namespace bridge {

struct InvokeMessage {
  Request request;  // identifier, callback ids, body (the payload), headers, invoke key
  bool custom_protocol_ipc_blocked = false;
};

// Parses the text posted by the invoke script. The error is the parser's message: "missing
// field `cmd`", "invalid header `{name}` `{value}`", and the like.
std::expected<InvokeMessage, std::string> parse_invoke_message(std::string_view text);

// The caller of a message, judged from the address of the document that posted it the way
// the scheme transport judges its Origin: a blob: document is its creator's origin, whose
// scripts made it; any other address is kept as it is.
url::Url message_caller(url::Url document);

// "console.error(" + the text as a JSON string literal + ")".
std::string console_error_script(std::string_view message);

// "window.__SHELL_INTERNALS__.runCallback(id, value)". Object and array texts above 10240
// bytes go through JSON.parse('...'), which the engine parses faster than a literal. The
// text must be valid JSON; otherwise the script reports the failure to the error id.
std::string delivery_script(std::uint32_t id, std::string_view json_text, std::uint32_t error_id);

// The reply sink of the message transport. Safe to reply from any thread: the scripts are
// queued to the GUI thread through the host.
class MessageReplySink final : public ReplySink {
 public:
  MessageReplySink(Runtime& runtime, std::string webview_label, std::string identifier,
                   std::uint32_t callback, std::uint32_t error, bool custom_protocol_ipc_blocked);

 protected:
  void deliver(Reply reply) override;

 private:
  Runtime& runtime_;
  std::string webview_label_;
  std::string identifier_;
  std::uint32_t callback_;
  std::uint32_t error_;
  bool custom_protocol_ipc_blocked_;
};

}  // namespace bridge
