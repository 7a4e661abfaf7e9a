// Events: named, fire-and-forget messages with a JSON payload, delivered to page listeners by
// evaluating a short script in each web view that has listeners for the event.
//
// The shell keeps, per web-view label, which listener ids a page registered for which event
// and with which declared target; the page keeps the callbacks. Entries outlive the document
// that made them: a reload leaves them in place, and later emits evaluate scripts in the new
// document, where the delivery function finds no records for the old ids.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/args.h"
#include "bridge/runtime.h"

namespace bridge {

inline constexpr std::string_view kEventGroupName = "event";
inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunction =
    "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kInvalidEventName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Letters and digits in the Unicode sense (alphabetic, or a number of any kind) and "-", "/",
// ":", "_"; the empty name passes. Names that pass need no escaping inside a quoted string
// of a script.
bool is_valid_event_name(std::string_view name) noexcept;

// A name that passed the rule; decoding gives the rule's text as the cause otherwise.
struct EventName {
  std::string text;
};

enum class TargetKind { any, any_label, app, window, webview, webview_window };

// Who a listener listens as, or whom an emit_to addresses. Only the labelled kinds carry a
// label.
struct EventTarget {
  TargetKind kind = TargetKind::any;
  std::string label;

  static EventTarget any() { return {TargetKind::any, {}}; }
  static EventTarget app() { return {TargetKind::app, {}}; }
  static EventTarget any_label(std::string label) {
    return {TargetKind::any_label, std::move(label)};
  }
  static EventTarget window(std::string label) { return {TargetKind::window, std::move(label)}; }
  static EventTarget webview(std::string label) { return {TargetKind::webview, std::move(label)}; }
  static EventTarget webview_window(std::string label) {
    return {TargetKind::webview_window, std::move(label)};
  }
  bool labelled() const noexcept { return kind != TargetKind::any && kind != TargetKind::app; }
  bool operator==(const EventTarget&) const = default;
};

// {"kind": "Window", "label": "main"}; the kinds without a label have only "kind".
nlohmann::json target_to_json(const EventTarget& target);
// The decoder's message on failure (unknown kind, missing field, wrong type).
std::expected<EventTarget, std::string> target_from_json(const nlohmann::json& value);

// Which declared listeners one emission names.
class Route {
 public:
  // Every listener of the event.
  static Route all() { return Route(Kind::all, EventTarget::any()); }
  // An emit_to: "Any" listeners, and those whose declared target matches `target`.
  static Route to(EventTarget target) { return Route(Kind::to, std::move(target)); }
  // A window event: "Any", or "Window" / "WebviewWindow" with the window's label.
  static Route window(std::string label) {
    return Route(Kind::window, EventTarget::window(std::move(label)));
  }
  // A web-view event: "Any", or "Webview" / "WebviewWindow" with the web view's label.
  static Route webview(std::string label) {
    return Route(Kind::webview, EventTarget::webview(std::move(label)));
  }

  bool names(const EventTarget& declared) const noexcept;

 private:
  enum class Kind { all, to, window, webview };
  Route(Kind kind, EventTarget target) : kind_(kind), target_(std::move(target)) {}
  Kind kind_;
  EventTarget target_;
};

// The script that records a listener in the page's registry. `event` must be a valid name.
std::string listen_script(std::string_view event, std::uint32_t listener_id,
                          std::string_view target_json, std::uint32_t handler);
// The script that hands one event to the page's delivery function with the ids to call.
std::string emit_script(std::string_view event, std::string_view payload_json,
                        std::span<const std::uint32_t> ids);

// The shell-side listener table: per web-view label, per event name, the listeners as
// (id, declared target). One lock, held for one read or change.
class ListenerTable {
 public:
  struct Listener {
    std::uint32_t id;
    EventTarget target;
  };
  // The ids the route names, for one web view whose table has the event (possibly none).
  struct Visit {
    std::string webview_label;
    std::vector<std::uint32_t> ids;
  };

  void add(std::string_view webview_label, std::string_view event, Listener listener);
  // From every web view's entry; an event left without listeners is dropped.
  void remove(std::string_view event, std::uint32_t id);
  std::vector<Visit> collect(std::string_view event, const Route& route) const;
  // Whether some web view has a listener of `event` whose declared target is `declared`.
  bool has(std::string_view event, const EventTarget& declared) const;

 private:
  using Events = std::unordered_map<std::string, std::vector<Listener>>;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Events> web_views_;
};

// What the native layer reports window and web-view changes to.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // The payload's members reach the page in the order they were written.
  virtual void emit(std::string_view event, const Route& route,
                    const nlohmann::ordered_json& payload) = 0;
  // Whether a page listens to `event` as the window itself ("Window" or "WebviewWindow" with
  // its label); "Any" listeners do not count.
  virtual bool window_listens(std::string_view event, std::string_view window_label) const = 0;
};

// The listener ids, the table and emission into the web views through the host.
class Events final : public EventSink {
 public:
  explicit Events(HostPort& host) : host_(host) {}
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  // Evaluates the listen script in that web view and, once it is queued, records the
  // listener. The error is the evaluation's; nothing is recorded then.
  std::expected<std::uint32_t, std::string> listen(std::string_view webview_label,
                                                   std::string_view event,
                                                   const EventTarget& target,
                                                   std::uint32_t handler);
  void unlisten(std::string_view event, std::uint32_t id) { table_.remove(event, id); }
  // Evaluates the emit script in every web view whose table has the event; the first failed
  // evaluation ends the emission with its error.
  std::expected<void, std::string> emit_text(std::string_view event, const Route& route,
                                             std::string_view payload_json);

  void emit(std::string_view event, const Route& route,
            const nlohmann::ordered_json& payload) override;
  bool window_listens(std::string_view event, std::string_view window_label) const override;

 private:
  HostPort& host_;
  std::atomic<std::uint32_t> next_id_{0};
  ListenerTable table_;
};

template <>
struct Decode<EventName> {
  static std::expected<EventName, std::string> from(const nlohmann::json& value) {
    auto text = Decode<std::string>::from(value);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!is_valid_event_name(*text)) return std::unexpected(std::string(kInvalidEventName));
    return EventName{std::move(*text)};
  }
};

template <>
struct Decode<EventTarget> {
  static std::expected<EventTarget, std::string> from(const nlohmann::json& value) {
    return target_from_json(value);
  }
};

}  // namespace bridge
