#include "commands/event_group.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/reply_sink.h"
#include "json/json_write.h"

namespace commands {

// A payload as JSON text, written from the request's document: its members keep the order the
// page wrote them in.
struct PayloadText {
  std::string text;
};

}  // namespace commands

template <>
struct bridge::Decode<commands::PayloadText> {
  static std::expected<commands::PayloadText, std::string> from(
      const json_engine::JsonValue& value) {
    commands::PayloadText out;
    auto written = json_engine::append_json(out.text, value, json_engine::InvalidUtf8::replace);
    if (!written) return std::unexpected(std::move(written.error()));
    return out;
  }
  static std::expected<commands::PayloadText, std::string> from(const nlohmann::json& value) {
    return commands::PayloadText{json_engine::to_json_text(value)};
  }
};

namespace commands {

namespace {

using bridge::Call;
using bridge::EventName;
using bridge::EventTarget;
using bridge::Reply;
using bridge::RunOn;

// The payload as the page gave it; missing and null are both null.
std::expected<std::string, std::string> payload_text(const Call& call) {
  auto payload = call.args().optional<PayloadText>("payload");
  if (!payload) return std::unexpected(std::move(payload.error()));
  return *payload ? std::move((*payload)->text) : std::string("null");
}

// Success carries no value, so the page receives null.
Reply emit_reply(std::expected<void, std::string> emitted) {
  if (!emitted) return bridge::fail(emitted.error());
  return bridge::ok(nullptr);
}

}  // namespace

bridge::GroupPtr make_event_group(bridge::Events& events) {
  // The handlers hold a reference to events and run on the pool, so the table must outlive the
  // group and any call still in progress.
  std::vector<bridge::Command> commands = {
      {"listen", RunOn::pool,
       [&events](Call& call) -> Reply {
         const bridge::Args args = call.args();
         auto event = args.required<EventName>("event");
         if (!event) return bridge::fail(event.error());
         auto target = args.required<EventTarget>("target");
         if (!target) return bridge::fail(target.error());
         auto handler = args.required<std::uint32_t>("handler");
         if (!handler) return bridge::fail(handler.error());
         // The web view label comes from the request and not from the arguments, so a page
         // registers the handler under the label its call arrived with. The target says which
         // events it wants to hear.
         auto id = events.listen(call.request().webview_label, event->text, *target, *handler);
         if (!id) return bridge::fail(id.error());
         return bridge::ok(*id);
       }},
      {"unlisten", RunOn::pool,
       [&events](Call& call) -> Reply {
         const bridge::Args args = call.args();
         auto event = args.required<EventName>("event");
         if (!event) return bridge::fail(event.error());
         auto id = args.required<std::uint32_t>("event_id");
         if (!id) return bridge::fail(id.error());
         // The table's outcome is not passed on; the page gets null once both arguments decode.
         events.unlisten(event->text, *id);
         return bridge::ok(nullptr);
       }},
      {"emit", RunOn::pool,
       [&events](Call& call) -> Reply {
         auto event = call.args().required<EventName>("event");
         if (!event) return bridge::fail(event.error());
         auto payload = payload_text(call);
         if (!payload) return bridge::fail(payload.error());
         return emit_reply(events.emit_text(event->text, bridge::Route::all(), *payload));
       }},
      {"emit_to", RunOn::pool,
       [&events](Call& call) -> Reply {
         const bridge::Args args = call.args();
         // Target is decoded before event, so a call with both wrong reports the target.
         auto target = args.required<EventTarget>("target");
         if (!target) return bridge::fail(target.error());
         auto event = args.required<EventName>("event");
         if (!event) return bridge::fail(event.error());
         auto payload = payload_text(call);
         if (!payload) return bridge::fail(payload.error());
         return emit_reply(
             events.emit_text(event->text, bridge::Route::to(std::move(*target)), *payload));
       }},
  };
  return std::make_shared<const bridge::Group>(std::string(bridge::kEventGroupName),
                                               std::move(commands));
}

}  // namespace commands
