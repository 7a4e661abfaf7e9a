// Runs one command of a group the way the dispatcher does, for the group tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/group.h"
#include "bridge/reply_sink.h"
#include "bridge/request.h"

namespace commands::testing {

// The one reply of `command` to `request` (routine run through bridge::run_routine, so a
// throw becomes an error reply); nullopt when the routine never replied. The group must
// have the command.
inline std::optional<bridge::Reply> run_command(const bridge::Command& command,
                                                bridge::Request request) {
  class Capture final : public bridge::ReplySink {
   public:
    std::optional<bridge::Reply> reply;

   protected:
    void deliver(bridge::Reply r) override { reply = std::move(r); }
  };
  auto sink = std::make_shared<Capture>();
  bridge::Call call(std::move(request), command.name, sink);
  bridge::run_routine(command, call);
  return std::move(sink->reply);
}

// A request from the web view and window labelled "main" for "plugin:<group>|<command>".
inline bridge::Request request_for(const bridge::Group& group, std::string_view command,
                                   bridge::Body body) {
  bridge::Request request;
  request.identifier = "plugin:" + std::string(group.name()) + "|" + std::string(command);
  request.body = std::move(body);
  request.webview_label = "main";
  request.window_label = "main";
  return request;
}

// A reply as the page reads it: {"ok": value}, {"bytes": [...]} or {"error": value}; null for
// no reply.
inline nlohmann::json page_view(const std::optional<bridge::Reply>& reply) {
  using nlohmann::json;
  if (!reply) return nullptr;
  if (const auto* ok = std::get_if<bridge::JsonReply>(&*reply))
    return {{"ok", json::parse(ok->text)}};
  if (const auto* bytes = std::get_if<bridge::BytesReply>(&*reply))
    return {{"bytes", bytes->bytes}};
  return {{"error", std::get<bridge::ErrorReply>(*reply).value}};
}

}  // namespace commands::testing
