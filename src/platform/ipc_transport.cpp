#include "platform/ipc_transport.h"

#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bridge/message_transport.h"
#include "bridge/scheme_transport.h"
#include "platform/gui.h"
#include "platform/task_pool.h"
#include "platform/window_registry.h"

namespace platform {

namespace {

constexpr const char* kUnansweredKey = "lumora-unanswered-ipc-requests";

std::optional<WebViewEntry> entry_of(WebKitWebView* web_view) {
  if (web_view == nullptr) return std::nullopt;
  for (auto& entry : web_views())
    if (entry.web_view == web_view) return entry;
  return std::nullopt;
}

// Completes an engine request with a built response. GUI thread only. The body is handed
// to the engine without a copy: the response object owns it until the stream is done.
void finish(WebKitURISchemeRequest* request, bridge::SchemeResponse response) {
  auto* owned = new bridge::SchemeResponse(std::move(response));
  const gsize size = owned->body_size();
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->body_data(), size, [](gpointer p) { delete static_cast<bridge::SchemeResponse*>(p); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(reply, owned->status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : owned->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
}

// A request whose sink went away without a reply stays open for the life of its web view:
// failing it would make the page's invoke script resend the command over the message
// transport, running it twice.
void keep_unanswered(WebKitURISchemeRequest* request) {
  WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
  if (web_view == nullptr) {
    g_object_unref(request);
    return;
  }
  auto* list = static_cast<GPtrArray*>(g_object_get_data(G_OBJECT(web_view), kUnansweredKey));
  if (list == nullptr) {
    list = g_ptr_array_new_with_free_func(g_object_unref);
    g_object_set_data_full(G_OBJECT(web_view), kUnansweredKey, list,
                           reinterpret_cast<GDestroyNotify>(g_ptr_array_unref));
  }
  g_ptr_array_add(list, request);
}

class SchemeReplySink final : public bridge::ReplySink {
 public:
  explicit SchemeReplySink(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

  ~SchemeReplySink() override {
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    if (request == nullptr) return;
    if (Gui::on_gui_thread()) {
      keep_unanswered(request);
    } else {
      Gui::post([request] { keep_unanswered(request); });
    }
  }

 protected:
  // A forged request (wrong invoke key; the page's own scripts always send the right one)
  // is failed at the network level, with no response, so that the engine and its body are
  // released instead of kept for the life of the web view.
  void release_unanswered() override {
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    auto done = [request] {
      GError* error =
          g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "request dropped");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      g_object_unref(request);
    };
    if (Gui::on_gui_thread()) {
      done();
    } else {
      Gui::post(std::move(done));
    }
  }

  void deliver(bridge::Reply reply) override {
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    auto done = [request, response = bridge::scheme_reply_response(std::move(reply))]() mutable {
      finish(request, std::move(response));
      g_object_unref(request);
    };
    if (Gui::on_gui_thread()) {
      done();
    } else {
      Gui::post(std::move(done));
    }
  }

 private:
  WebKitURISchemeRequest* request_;
};

bridge::Headers read_headers(WebKitURISchemeRequest* request) {
  bridge::Headers headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (soup == nullptr) return headers;
  soup_message_headers_foreach(
      soup,
      [](const char* name, const char* value, gpointer data) {
        // The first of repeated headers wins.
        static_cast<bridge::Headers*>(data)->emplace(name, value);
      },
      &headers);
  return headers;
}

bridge::Bytes read_body(WebKitURISchemeRequest* request) {
  bridge::Bytes body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  bool known_size = false;
  // The engine hands the body over as a memory stream: learn its size first, so the bytes
  // are copied once, straight into the request.
  if (G_IS_SEEKABLE(stream) && g_seekable_can_seek(G_SEEKABLE(stream)) &&
      g_seekable_seek(G_SEEKABLE(stream), 0, G_SEEK_END, nullptr, nullptr)) {
    const goffset size = g_seekable_tell(G_SEEKABLE(stream));
    if (size > 0 && g_seekable_seek(G_SEEKABLE(stream), 0, G_SEEK_SET, nullptr, nullptr)) {
      body.reserve(static_cast<std::size_t>(size));
      known_size = true;
    } else {
      (void)g_seekable_seek(G_SEEKABLE(stream), 0, G_SEEK_SET, nullptr, nullptr);
    }
  }
  constexpr gsize kChunk = 64 * 1024;
  for (;;) {
    const std::size_t old_size = body.size();
    const gsize want = body.capacity() > old_size ? body.capacity() - old_size : kChunk;
    body.resize(old_size + want);
    gsize read = 0;
    const gboolean ok =
        g_input_stream_read_all(stream, body.data() + old_size, want, &read, nullptr, nullptr);
    body.resize(old_size + read);
    if (!ok || read < want || known_size) break;
  }
  g_object_unref(stream);
  return body;
}

struct SchemeData {
  bridge::Dispatcher* dispatcher;
};

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* dispatcher = static_cast<SchemeData*>(data)->dispatcher;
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
    auto entry = entry_of(webkit_uri_scheme_request_get_web_view(request));
    if (!entry) {
      finish(request, bridge::scheme_text_response(500, "failed to acquire webview reference"));
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto parsed = bridge::parse_scheme_request(path != nullptr ? path : "", read_headers(request),
                                               read_body(request));
    if (!parsed) {
      finish(request, bridge::scheme_text_response(500, std::move(parsed.error())));
      return;
    }
    parsed->webview_label = entry->label;
    parsed->window_label = entry->window_label;
    bridge::ReplySinkPtr sink = std::make_shared<SchemeReplySink>(request);
    dispatcher->dispatch(std::move(*parsed), sink);
  } catch (...) {
    // Nothing may escape into the engine; the page sees a failed request.
    try {
      finish(request, bridge::scheme_text_response(500, "internal error"));
    } catch (...) {
    }
  }
}

struct MessageHandlerData {
  std::string webview_label;
  bridge::Dispatcher* dispatcher;
  bridge::Runtime* runtime;
};

void on_ipc_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* handler = static_cast<MessageHandlerData*>(data);
  try {
    auto entry = find_web_view(handler->webview_label);
    if (!entry) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    g_autofree char* text = value != nullptr ? jsc_value_to_string(value) : nullptr;
    auto message = bridge::parse_invoke_message(text != nullptr ? text : "");
    if (!message) {
      (void)handler->runtime->host().evaluate_script(entry->label,
                                                     bridge::console_error_script(message.error()));
      return;
    }
    // The caller is the top-level document, whichever frame posted the message.
    const char* uri = webkit_web_view_get_uri(entry->web_view);
    auto caller = url::parse(uri != nullptr ? uri : "");
    if (!caller) return;
    bridge::Request& request = message->request;
    request.caller_url = std::move(*caller);
    request.webview_label = entry->label;
    request.window_label = entry->window_label;
    bridge::ReplySinkPtr sink = std::make_shared<bridge::MessageReplySink>(
        *handler->runtime, entry->label, request.identifier, request.callback, request.error,
        message->custom_protocol_ipc_blocked);
    handler->dispatcher->dispatch(std::move(request), sink);
  } catch (...) {
    // Nothing may escape into the engine.
  }
}

}  // namespace

void BridgeHost::post_gui(bridge::Task task) { Gui::post(std::move(task)); }

void BridgeHost::spawn(bridge::Task task) { TaskPool::shared().spawn(std::move(task)); }

bool BridgeHost::on_gui_thread() const { return Gui::on_gui_thread(); }

std::expected<void, std::string> BridgeHost::evaluate_script(std::string_view webview_label,
                                                             std::string script) {
  if (Gui::on_gui_thread() && !find_web_view(webview_label)) {
    return std::unexpected("failed to acquire webview reference");
  }
  // Always queued, also on the GUI thread, so scripts run in the order they were sent.
  Gui::post([label = std::string(webview_label), script = std::move(script)] {
    auto entry = find_web_view(label);
    if (!entry) return;
    webkit_web_view_evaluate_javascript(entry->web_view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
  return {};
}

void register_ipc_scheme(WebKitWebContext* web_context, bridge::Dispatcher& dispatcher) {
  auto* data = new SchemeData{&dispatcher};
  webkit_web_context_register_uri_scheme(web_context, bridge::kSchemeName.data(), on_ipc_request,
                                         data,
                                         [](gpointer p) { delete static_cast<SchemeData*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, bridge::kSchemeName.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, bridge::kSchemeName.data());
}

void register_ipc_message_handler(WebKitUserContentManager* content_manager,
                                  std::string_view webview_label, bridge::Dispatcher& dispatcher,
                                  bridge::Runtime& runtime) {
  auto* data = new MessageHandlerData{std::string(webview_label), &dispatcher, &runtime};
  g_signal_connect_data(
      content_manager, "script-message-received::ipc", G_CALLBACK(on_ipc_message), data,
      [](gpointer p, GClosure*) { delete static_cast<MessageHandlerData*>(p); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler(content_manager, "ipc");
}

}  // namespace platform
