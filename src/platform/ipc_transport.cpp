#include "platform/ipc_transport.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "bridge/message_transport.h"
#include "bridge/scheme_transport.h"
#include "platform/gobject_ptr.h"
#include "platform/shell.h"

namespace platform {

namespace {

// The body as the engine takes it, without a copy: the bytes stay where the reply put them
// until the engine is done with them.
GBytes* body_bytes(std::variant<std::string, bridge::Bytes>& body) {
  return std::visit(
      [](auto& owned) -> GBytes* {
        using Owned = std::decay_t<decltype(owned)>;
        if (owned.empty()) return g_bytes_new_static("", 0);
        auto* kept = new Owned(std::move(owned));
        return g_bytes_new_with_free_func(
            kept->data(), kept->size(), [](gpointer p) { delete static_cast<Owned*>(p); }, kept);
      },
      body);
}

// Completes an engine request with a built response. GUI thread only.
void finish(WebKitURISchemeRequest* request, bridge::SchemeResponse response) {
  g_autoptr(GBytes) bytes = body_bytes(response.body);
  const gsize size = g_bytes_get_size(bytes);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));

  auto response_object = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  WebKitURISchemeResponse* reply = response_object.get();
  webkit_uri_scheme_response_set_status(reply, response.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const bridge::SchemeHeader& header : response.header_list()) {
    soup_message_headers_append(headers, header.name, header.value);
  }
  if (response.content_type != nullptr) {
    webkit_uri_scheme_response_set_content_type(reply, response.content_type);
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
}

class SchemeReplySink final : public bridge::ReplySink {
 public:
  SchemeReplySink(Gui& gui, WebKitURISchemeRequest* request)
      : gui_(gui), request_(GObjectPtr<WebKitURISchemeRequest>::ref(request)) {}

  // The dispatcher answers every request; should a sink still go unanswered, the page gets
  // an error reply rather than a request that stays open (and keeps its body) for ever.
  ~SchemeReplySink() override {
    if (!request_) return;
    try {
      complete(bridge::scheme_reply_response(bridge::fail("the request ended without a reply")));
    } catch (...) {
    }
  }

 protected:
  // A forged request (wrong invoke key; the page's own scripts always send the right one)
  // is failed at the network level, with no response, so that the engine and its body are
  // released instead of kept for the life of the web view.
  void release_unanswered() override {
    on_gui([request = std::move(request_)] {
      g_autoptr(GError) error =
          g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "request dropped");
      webkit_uri_scheme_request_finish_error(request.get(), error);
    });
  }

  void deliver(bridge::Reply reply) override {
    complete(bridge::scheme_reply_response(std::move(reply)));
  }

 private:
  void complete(bridge::SchemeResponse response) {
    on_gui([request = std::move(request_), response = std::move(response)]() mutable {
      finish(request.get(), std::move(response));
    });
  }

  // The engine's request is finished, and let go of, on the GUI thread only.
  template <class F>
  void on_gui(F done) {
    if (gui_.on_gui_thread()) {
      done();
    } else {
      gui_.post(std::move(done));
    }
  }

  Gui& gui_;
  GObjectPtr<WebKitURISchemeRequest> request_;
};

// Header names compare without regard to ASCII case. Inline, as this runs for every header
// of every request (the library's comparison costs several times more per name).
bool same_name(std::string_view wanted, const char* name) noexcept {
  if (std::memcmp(wanted.data(), name, wanted.size()) == 0) return true;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const auto a = static_cast<unsigned char>(wanted[i]), b = static_cast<unsigned char>(name[i]);
    if (a == b) continue;
    if ((a | 0x20) != (b | 0x20)) return false;
    const unsigned char lower = a | 0x20;
    if (lower < 'a' || lower > 'z') return false;
  }
  return true;
}

}  // namespace

void find_headers_once(SoupMessageHeaders* headers, std::span<const std::string_view> names,
                       std::span<const char*> values) noexcept {
  std::fill(values.begin(), values.end(), nullptr);
  const std::size_t count = std::min(names.size(), values.size());
  // The lengths apart: most headers are passed over on their length alone.
  constexpr std::size_t kMost = 16;
  std::array<std::size_t, kMost> lengths{};
  if (count > kMost) {
    for (std::size_t i = 0; i < count; ++i) {
      const char* found = soup_message_headers_get_one(headers, std::string(names[i]).c_str());
      values[i] = found;
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) lengths[i] = names[i].size();
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    const std::size_t length = std::strlen(name);
    for (std::size_t i = 0; i < count; ++i) {
      // A later copy replaces an earlier one, as with soup_message_headers_get_one.
      if (lengths[i] == length && same_name(names[i], name)) values[i] = value;
    }
  }
}

namespace {

// The engine's header object, looked up in place (names without regard to case).
class SoupHeaderPort final : public bridge::HeaderPort {
 public:
  const char* lookup(void* object, const char* name) const noexcept override {
    return soup_message_headers_get_one(static_cast<SoupMessageHeaders*>(object), name);
  }
  void release(void* object) const noexcept override {
    soup_message_headers_unref(static_cast<SoupMessageHeaders*>(object));
  }
  bool scan(void* object, std::span<const std::string_view> names,
            std::span<const char*> values) const noexcept override {
    find_headers_once(static_cast<SoupMessageHeaders*>(object), names, values);
    return true;
  }
};

constexpr SoupHeaderPort kSoupHeaders;

bridge::HeaderSource engine_headers(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (soup == nullptr) return {};
  return bridge::HeaderSource(soup_message_headers_ref(soup), kSoupHeaders);
}

// The engine gives no length and a stream that cannot seek: the body is read into room that
// grows as it fills (a large body by remapping, not copying) and is never zero-filled.
json_engine::BodyBuffer read_body(WebKitURISchemeRequest* request) {
  json_engine::BodyBuffer body;
  auto owned = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  GInputStream* stream = owned.get();
  if (stream == nullptr) return body;
  for (;;) {
    if (body.capacity() - body.size() < json_engine::BodyBuffer::kSlack + 1) {
      body.reserve(body.next_capacity());
    }
    const std::span<std::uint8_t> room =
        body.spare().first(body.capacity() - body.size() - json_engine::BodyBuffer::kSlack);
    const gssize read = g_input_stream_read(stream, room.data(), room.size(), nullptr, nullptr);
    if (read <= 0) break;
    body.commit(static_cast<std::size_t>(read));
  }
  return body;
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  try {
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view method = method_text != nullptr ? method_text : "GET";
    if (method == "OPTIONS") {
      finish(request, bridge::scheme_options_response());
      return;
    }
    if (method != "POST") {
      finish(request, bridge::scheme_method_not_allowed_response());
      return;
    }
    const WebViewRecord* web_view =
        shell->registry().find_web_view(webkit_uri_scheme_request_get_web_view(request));
    if (web_view == nullptr) {
      finish(request, bridge::scheme_text_response(500, "failed to acquire webview reference"));
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto parsed = bridge::parse_scheme_request(path != nullptr ? path : "", engine_headers(request),
                                               read_body(request));
    if (!parsed) {
      finish(request, bridge::scheme_text_response(500, std::move(parsed.error())));
      return;
    }
    parsed->webview_label = web_view->label;
    parsed->window_label = web_view->window_label;
    auto sink = std::make_shared<SchemeReplySink>(shell->gui(), request);
    // From here the sink owns the answer: dispatch answers it exactly once and never throws.
    shell->dispatcher().dispatch(std::move(*parsed), sink);
  } catch (...) {
    // Only the steps before the sink exists can get here. Nothing may escape into the
    // engine; the page sees a failed request.
    try {
      finish(request, bridge::scheme_text_response(500, "internal error"));
    } catch (...) {
    }
  }
}

struct MessageHandlerData {
  std::string webview_label;
  Shell* shell;
  // The document's address changes only when the page navigates.
  url::LastParsed caller;
};

void on_ipc_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* handler = static_cast<MessageHandlerData*>(data);
  try {
    Shell& shell = *handler->shell;
    const WebViewRecord* web_view = shell.registry().find_web_view(handler->webview_label);
    if (web_view == nullptr) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    g_autofree char* text = value != nullptr ? jsc_value_to_string(value) : nullptr;
    auto message = bridge::parse_invoke_message(text != nullptr ? text : "");
    if (!message) {
      (void)shell.runtime().host().evaluate_script(web_view->label,
                                                   bridge::console_error_script(message.error()));
      return;
    }
    // The caller is the top-level document, whichever frame posted the message: the engine
    // says nothing of the frame. What keeps a frame from borrowing the top document's access
    // is the key, which only documents of admissible origins ever hold. A blob: document
    // counts as its origin, as its scheme requests' Origin does.
    const char* uri = webkit_web_view_get_uri(web_view->web_view);
    auto caller = handler->caller.parse(uri != nullptr ? uri : "");
    if (!caller) return;
    bridge::Request& request = message->request;
    request.caller_url = bridge::message_caller(std::move(*caller));
    request.webview_label = web_view->label;
    request.window_label = web_view->window_label;
    bridge::ReplySinkPtr sink = std::make_shared<bridge::MessageReplySink>(
        shell.runtime(), web_view->label, request.identifier, request.callback, request.error,
        message->custom_protocol_ipc_blocked);
    shell.dispatcher().dispatch(std::move(request), sink);
  } catch (...) {
    // Only the steps before the sink exists can get here; nothing may escape into the engine.
  }
}

}  // namespace

void register_ipc_scheme(WebKitWebContext* web_context, Shell& shell) {
  webkit_web_context_register_uri_scheme(web_context, bridge::kSchemeName.data(), on_ipc_request,
                                         &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, bridge::kSchemeName.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, bridge::kSchemeName.data());
}

void register_ipc_message_handler(WebKitUserContentManager* content_manager,
                                  std::string_view webview_label, Shell& shell) {
  auto* data = new MessageHandlerData{std::string(webview_label), &shell, {}};
  g_signal_connect_data(
      content_manager, "script-message-received::ipc", G_CALLBACK(on_ipc_message), data,
      [](gpointer p, GClosure*) { delete static_cast<MessageHandlerData*>(p); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler(content_manager, "ipc");
}

}  // namespace platform
