#include "bridge/events.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "bridge/reply_sink.h"
#include "url/utf8.h"

namespace bridge {

namespace {

struct KindName {
  TargetKind kind;
  std::string_view name;
};

// Serves both directions: kind_name writes these names, and target_from_json matches them exactly,
// case included, and lists them in its error.
constexpr std::array<KindName, 6> kKindNames{{
    {TargetKind::any, "Any"},
    {TargetKind::any_label, "AnyLabel"},
    {TargetKind::app, "App"},
    {TargetKind::window, "Window"},
    {TargetKind::webview, "Webview"},
    {TargetKind::webview_window, "WebviewWindow"},
}};

// A kind without a row in the table would be written as "Any", so a new TargetKind needs a row as
// well.
std::string_view kind_name(TargetKind kind) {
  for (const auto& k : kKindNames)
    if (k.kind == kind) return k.name;
  return "Any";
}

// ASCII is settled without asking ICU. Beyond it, numbers that are not alphabetic still pass by
// category: U+00B2, superscript two, is an "other number".
bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(u));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool labels_match(const EventTarget& declared, const EventTarget& wanted,
                  std::initializer_list<TargetKind> kinds) {
  return std::find(kinds.begin(), kinds.end(), declared.kind) != kinds.end() &&
         declared.label == wanted.label;
}

}  // namespace

// The decoder moves pos past the bytes it read, as nothing else advances it on that path. In
// "tab:é" the colon is stepped over at 3 and the two-byte letter takes pos from 4 to 6, the end.
// Malformed UTF-8 fails the name.
bool is_valid_event_name(std::string_view name) noexcept {
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char c = name[pos];
    if (c == '-' || c == '/' || c == ':' || c == '_') {
      ++pos;
      continue;
    }
    const std::optional<char32_t> code_point = url::decode_utf8_code_point(name, pos);
    if (!code_point || !is_alphanumeric(*code_point)) return false;
  }
  return true;
}

nlohmann::json target_to_json(const EventTarget& target) {
  nlohmann::json out = {{"kind", kind_name(target.kind)}};
  if (target.labelled()) out["label"] = target.label;
  return out;
}

std::expected<EventTarget, std::string> target_from_json(const nlohmann::json& value) {
  if (!value.is_object()) {
    return std::unexpected(detail::invalid_type(value, "internally tagged enum EventTarget"));
  }
  const auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected(std::string("missing field `kind`"));
  if (!kind->is_string()) {
    return std::unexpected(detail::invalid_type(*kind, "a string"));
  }
  const auto& name = kind->get_ref<const std::string&>();
  const auto known = std::find_if(kKindNames.begin(), kKindNames.end(),
                                  [&](const KindName& k) { return k.name == name; });
  if (known == kKindNames.end()) {
    std::string message = "unknown variant `" + name + "`, expected one of ";
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
      if (i > 0) message += ", ";
      message += "`" + std::string(kKindNames[i].name) + "`";
    }
    return std::unexpected(std::move(message));
  }
  EventTarget target{known->kind, {}};
  // A label sent with "Any" or "App" is ignored, not refused. The target's label stays empty, so
  // such targets still compare equal.
  if (!target.labelled()) return target;
  const auto label = value.find("label");
  if (label == value.end()) return std::unexpected(std::string("missing field `label`"));
  auto text = Decode<std::string>::from(*label);
  if (!text) return std::unexpected(std::move(text.error()));
  target.label = std::move(*text);
  return target;
}

// A listener declared "Any" matches whatever the route. Otherwise the label must be equal and the
// kind must be in the route's list, and the lists differ: an emit_to for window "main" reaches
// "Window" and "AnyLabel" listeners of "main" but not "WebviewWindow", while a window event
// reaches "Window" and "WebviewWindow" but not "AnyLabel".
bool Route::names(const EventTarget& declared) const noexcept {
  if (kind_ == Kind::all || declared.kind == TargetKind::any) return true;
  using K = TargetKind;
  switch (kind_) {
    case Kind::all:
      return true;
    case Kind::window:
      return labels_match(declared, target_, {K::window, K::webview_window});
    case Kind::webview:
      return labels_match(declared, target_, {K::webview, K::webview_window});
    case Kind::to:
      switch (target_.kind) {
        case K::any:
          return true;
        case K::app:
          return declared.kind == K::app;
        case K::any_label:
          return labels_match(declared, target_,
                              {K::any_label, K::window, K::webview, K::webview_window});
        case K::window:
          return labels_match(declared, target_, {K::any_label, K::window});
        case K::webview:
          return labels_match(declared, target_, {K::any_label, K::webview});
        case K::webview_window:
          return labels_match(declared, target_, {K::any_label, K::webview_window});
      }
  }
  return false;
}

// Creates the registry and the event's entry only if absent, so earlier listeners stay. Both are
// made without a prototype, so an event called "constructor" finds no inherited value. The
// listener's own record is configurable, which lets it be deleted later. The target text is pasted
// in as an expression and must already be JSON.
std::string listen_script(std::string_view event, std::uint32_t listener_id,
                          std::string_view target_json, std::uint32_t handler) {
  const std::string registry = "window['" + std::string(kListenersObject) + "']";
  const std::string key = "'" + std::string(event) + "'";
  std::string script =
      "(function () { if (" + registry + " === void 0) { Object.defineProperty(window, '" +
      std::string(kListenersObject) + "', { value: Object.create(null) }); } if (" + registry +
      "[" + key + "] === void 0) { Object.defineProperty(" + registry + ", " + key +
      ", { value: Object.create(null) }); } Object.defineProperty(" + registry + "[" + key + "], " +
      std::to_string(listener_id) + ", { value: { target: ";
  script += target_json;
  script += ", handlerId: " + std::to_string(handler) + " }, configurable: true }); })()";
  return script;
}

std::string emit_script(std::string_view event, std::string_view payload_json,
                        std::span<const std::uint32_t> ids) {
  std::string script;
  // Each id needs at most 11 characters, ten digits (4294967295) and a comma; 96 covers the fixed
  // text of about 80.
  script.reserve(96 + kListenersFunction.size() + event.size() + payload_json.size() +
                 ids.size() * 11);
  script += "(function () { const fn = window['";
  script += kListenersFunction;
  // A page that has not defined the delivery function does nothing. For event "a:b", payload 1 and
  // ids 3 and 7 the call reads fn({event: 'a:b', payload: 1}, [3,7]).
  script += "']; fn && fn({event: '";
  script += event;
  script += "', payload: ";
  script += payload_json;
  script += "}, [";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) script += ',';
    script += std::to_string(ids[i]);
  }
  script += "]) })()";
  return script;
}

void ListenerTable::add(std::string_view webview_label, std::string_view event, Listener listener) {
  std::lock_guard lock(mutex_);
  web_views_[std::string(webview_label)][std::string(event)].push_back(std::move(listener));
}

// The id alone is enough to search every web view, because Events numbers listeners from one
// counter shared by all of them.
void ListenerTable::remove(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  for (auto& [label, events] : web_views_) {
    const auto found = events.find(std::string(event));
    if (found == events.end()) continue;
    std::erase_if(found->second, [id](const Listener& l) { return l.id == id; });
    // Erasing touches the inner map only, so the outer loop's iterators stay valid. An empty list
    // left behind would make collect go on producing visits for the event.
    if (found->second.empty()) events.erase(found);
  }
}

std::vector<ListenerTable::Visit> ListenerTable::collect(std::string_view event,
                                                         const Route& route) const {
  std::vector<Visit> visits;
  std::lock_guard lock(mutex_);
  for (const auto& [label, events] : web_views_) {
    const auto found = events.find(std::string(event));
    if (found == events.end()) continue;
    Visit visit{label, {}};
    visit.ids.reserve(found->second.size());
    for (const Listener& l : found->second)
      if (route.names(l.target)) visit.ids.push_back(l.id);
    // Added even when the route named no listener here, so this web view is still sent a script,
    // with an empty id list.
    visits.push_back(std::move(visit));
  }
  return visits;
}

bool ListenerTable::has(std::string_view event, const EventTarget& declared) const {
  std::lock_guard lock(mutex_);
  for (const auto& [label, events] : web_views_) {
    const auto found = events.find(std::string(event));
    if (found == events.end()) continue;
    // Compares kind and label exactly, without the wider matching of Route::names.
    for (const Listener& l : found->second)
      if (l.target == declared) return true;
  }
  return false;
}

std::expected<std::uint32_t, std::string> Events::listen(std::string_view webview_label,
                                                         std::string_view event,
                                                         const EventTarget& target,
                                                         std::uint32_t handler) {
  const std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  const std::string target_json = json_engine::to_json_text(target_to_json(target));
  auto evaluated =
      host_.evaluate_script(webview_label, listen_script(event, id, target_json, handler));
  if (!evaluated) return std::unexpected(std::move(evaluated.error()));
  table_.add(webview_label, event, {id, target});
  return id;
}

namespace {

std::expected<void, std::string> deliver(HostPort& host, std::string_view event,
                                         const std::vector<ListenerTable::Visit>& visits,
                                         std::string_view payload_json) {
  for (const ListenerTable::Visit& visit : visits) {
    auto evaluated =
        host.evaluate_script(visit.webview_label, emit_script(event, payload_json, visit.ids));
    if (!evaluated) return evaluated;
  }
  return {};
}

}  // namespace

std::expected<void, std::string> Events::emit_text(std::string_view event, const Route& route,
                                                   std::string_view payload_json) {
  return deliver(host_, event, table_.collect(event, route), payload_json);
}

void Events::emit(std::string_view event, const Route& route,
                  const nlohmann::ordered_json& payload) {
  // The window reports moves and resizes often; with nobody listening nothing is written.
  const auto visits = table_.collect(event, route);
  if (visits.empty()) return;
  // The shell's own events have nobody to report a failure to.
  (void)deliver(host_, event, visits,
                payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Two separate lookups, each taking the table's lock, since a window may be listened to under
// either kind.
bool Events::window_listens(std::string_view event, std::string_view window_label) const {
  return table_.has(event, EventTarget::window(std::string(window_label))) ||
         table_.has(event, EventTarget::webview_window(std::string(window_label)));
}

}  // namespace bridge
