// The bare platform the bridge benchmarks compare the shell with: one GTK window, one web
// view, the "ipc" scheme registered secure and CORS-enabled, every POST answered in the
// scheme handler. No checks, no dispatch beyond the few fixed answers the benchmark page's
// rows need (see kRules below).
//
//   lumora-bench-baseline --url URL [--protocol] [--worker] [--echo] [--sandbox]
//
// Plain mode (default) is the engine's own limit: the page fetches ipc://localhost/<cmd>
// itself and gets a fixed small JSON reply. --protocol injects the shell's page scripts
// (built from src/bridge/scripts/ by the same embedding step, with a fixed invoke key),
// reads the request headers the bridge protocol carries and answers with the shell's
// response headers: the limit of any shell that speaks this bridge. --worker answers every
// request from a worker thread, handed back to the GUI thread to finish; --echo answers
// every request with its own body and content type. --sandbox runs the web process in the
// engine's sandbox, as the shell does where bubblewrap works, so the two compare like with like.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/page_scripts.h"

namespace {

constexpr char kScheme[] = "ipc";
// Script literals of the two invoke keys; nothing checks them here.
constexpr char kInvokeKey[] = "\"bench-invoke-key\"";
constexpr char kUntrustedKey[] = "\"bench-untrusted-key\"";
constexpr char kTrustedOrigins[] = R"(["http://localhost:3000"])";
constexpr char kFixedReply[] = "\"0.1.2\"";  // as long as the shell's plugin:app|version
constexpr char kSizeReply[] = R"({"width":1280,"height":800})";

struct Options {
  const char* url = nullptr;
  bool protocol = false;
  bool worker = false;
  bool echo = false;
  bool sandbox = false;
};

Options g_options;
WebKitWebView* g_web_view = nullptr;
GThreadPool* g_pool = nullptr;
// Fake images for plugin:image|new and |rgba: their zero-filled pixels by id.
std::map<long, GBytes*> g_images;
long g_next_image = 1;
// Keeps the protocol mode's header look-ups from being optimised away.
unsigned g_headers_seen = 0;

// What a request gets, chosen by its path (still percent-encoded, as the page sends it).
enum class Action { fixed, echo, worker_size, image_new, image_rgba, listen, emit };

struct Rule {
  std::string_view path;
  Action action;
};

constexpr Rule kRules[] = {
    {"/plugin%3Apath%7Cjoin", Action::echo},
    {"/bench%3Aecho", Action::echo},
    {"/plugin%3Awindow%7Cinner_size", Action::worker_size},
    {"/plugin%3Aimage%7Cnew", Action::image_new},
    {"/plugin%3Aimage%7Crgba", Action::image_rgba},
    {"/plugin%3Aevent%7Clisten", Action::listen},
    {"/plugin%3Aevent%7Cemit", Action::emit},
};

Action action_for(const char* path) {
  if (g_options.echo) return Action::echo;
  const std::string_view p = path != nullptr ? path : "";
  for (const Rule& rule : kRules)
    if (p == rule.path) return rule.action;
  return Action::fixed;
}

// The whole body, read once: into a small buffer for the usual tiny body, else grown
// geometrically without zero-filling (the engine's stream does not tell its size).
GBytes* read_body(WebKitURISchemeRequest* request, goffset size_hint) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return g_bytes_new_static("", 0);
  gsize capacity = size_hint > 0 ? static_cast<gsize>(size_hint) + 1 : 4096;
  auto* data = static_cast<char*>(g_malloc(capacity));
  gsize size = 0;
  for (;;) {
    if (size == capacity) {
      capacity *= 2;
      data = static_cast<char*>(g_realloc(data, capacity));
    }
    const gssize got = g_input_stream_read(stream, data + size, capacity - size, nullptr, nullptr);
    if (got <= 0) break;
    size += static_cast<gsize>(got);
  }
  g_object_unref(stream);
  return g_bytes_new_take(data, size);
}

std::string_view view_of(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return {data != nullptr ? data : "", size};
}

// The number after the last `"key":` in a JSON text; -1 when there is none.
long last_number(std::string_view text, std::string_view key) {
  const std::string needle = "\"" + std::string(key) + "\":";
  const std::size_t at = text.rfind(needle);
  if (at == std::string_view::npos) return -1;
  return std::strtol(std::string(text.substr(at + needle.size(), 24)).c_str(), nullptr, 10);
}

void finish(WebKitURISchemeRequest* request, guint status, GBytes* body, const char* type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (type != nullptr) {
    webkit_uri_scheme_response_set_content_type(response, type);
    soup_message_headers_append(headers, "Content-Type", type);
  }
  if (g_options.protocol) {
    if (type != nullptr) soup_message_headers_append(headers, "Shell-Response", "ok");
    soup_message_headers_append(headers, "access-control-allow-origin", "*");
    soup_message_headers_append(headers, "access-control-expose-headers", "Shell-Response");
    if (type == nullptr) soup_message_headers_append(headers, "access-control-allow-headers", "*");
  } else {
    // A CORS-enabled scheme's reply to a page of another origin needs this one.
    soup_message_headers_append(headers, "access-control-allow-origin", "*");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

GBytes* fixed_bytes(const char* text) { return g_bytes_new_static(text, std::strlen(text)); }

void evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(g_web_view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A request on its way through the worker thread and back.
struct Job {
  WebKitURISchemeRequest* request;
  GBytes* body;
  char* type;
  Action action;
  GBytes* reply = nullptr;
  const char* reply_type = "application/json";
  // An emit's delivery script, in --worker mode evaluated with the reply after the hop, as the
  // shell's event commands (pool tasks) hand theirs back.
  std::string script;
};

void evaluate(const std::string& script);

gboolean finish_job(gpointer data) {
  auto* job = static_cast<Job*>(data);
  if (!job->script.empty()) evaluate(job->script);
  finish(job->request, 200, job->reply, job->reply_type);
  g_bytes_unref(job->reply);
  g_bytes_unref(job->body);
  g_free(job->type);
  g_object_unref(job->request);
  delete job;
  return G_SOURCE_REMOVE;
}

// Makes the reply of a job; on the GUI thread or on a worker. The image table and the
// scripts are GUI-thread work, done before the hand-off.
void make_reply(Job* job) {
  switch (job->action) {
    case Action::echo:
      job->reply = g_bytes_ref(job->body);
      job->reply_type = job->type != nullptr ? job->type : "application/octet-stream";
      break;
    case Action::worker_size:
      job->reply = fixed_bytes(kSizeReply);
      break;
    default:
      if (job->reply == nullptr) job->reply = fixed_bytes(kFixedReply);
  }
}

void worker(gpointer data, gpointer) {
  auto* job = static_cast<Job*>(data);
  make_reply(job);
  g_main_context_invoke(nullptr, finish_job, job);
}

void gui_side(Job* job) {
  const std::string_view body = view_of(job->body);
  switch (job->action) {
    case Action::image_new: {
      const long width = last_number(body, "width");
      const long height = last_number(body, "height");
      const gsize size = width > 0 && height > 0 ? static_cast<gsize>(width * height * 4) : 0;
      const long id = g_next_image++;
      g_images[id] = g_bytes_new_take(g_malloc0(size), size);
      const std::string text = std::to_string(id);
      job->reply = g_bytes_new(text.data(), text.size());
      break;
    }
    case Action::image_rgba: {
      const auto found = g_images.find(last_number(body, "rid"));
      job->reply = found != g_images.end() ? g_bytes_ref(found->second) : g_bytes_new_static("", 0);
      job->reply_type = "application/octet-stream";
      break;
    }
    case Action::listen:
      if (g_options.protocol) {
        // The registry entry the shell's listen writes, for listener 1.
        const long handler = last_number(body, "handler");
        evaluate(
            "(function () { const r = '__internal_unstable_listeners_object_id__'; "
            "if (window[r] === void 0) Object.defineProperty(window, r, { value: "
            "Object.create(null) }); if (window[r]['bench'] === void 0) "
            "Object.defineProperty(window[r], 'bench', { value: Object.create(null) }); "
            "Object.defineProperty(window[r]['bench'], 1, { value: { target: {kind: 'Any'}, "
            "handlerId: " +
            std::to_string(handler) + " }, configurable: true }); })()");
      }
      job->reply = fixed_bytes("1");
      break;
    case Action::emit:
      // The body is the page's JSON text, so it is also a script expression.
      job->script = g_options.protocol
                        ? "(function () { const fn = "
                          "window['__internal_unstable_listeners_function_id__']; const b = " +
                              std::string(body) +
                              "; fn && fn({event: b.event, payload: b.payload}, [1]) })()"
                        : "window.__benchEvent(" + std::string(body) + ")";
      if (!g_options.worker) evaluate(std::exchange(job->script, {}));
      job->reply = fixed_bytes("null");
      break;
    default:
      break;
  }
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::strcmp(method, "OPTIONS") == 0) {
    g_autoptr(GBytes) empty = g_bytes_new_static("", 0);
    finish(request, 200, empty, nullptr);
    return;
  }
  auto* job = new Job{static_cast<WebKitURISchemeRequest*>(g_object_ref(request)), nullptr, nullptr,
                      action_for(webkit_uri_scheme_request_get_path(request)), nullptr,
                      "application/json", {}};
  goffset length = -1;
  if (g_options.protocol || job->action == Action::echo) {
    // The headers the bridge protocol carries (the plain page sends only Content-Type).
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers != nullptr) {
      const char* type = soup_message_headers_get_one(headers, "Content-Type");
      job->type = type != nullptr ? g_strdup(type) : nullptr;
      if (g_options.protocol) {
        for (const char* name : {"Shell-Callback", "Shell-Error", "Shell-Invoke-Key", "Origin"})
          g_headers_seen += soup_message_headers_get_one(headers, name) != nullptr;
      }
      length = soup_message_headers_get_content_length(headers);
    }
  }
  job->body = read_body(request, length);
  gui_side(job);
  if (g_options.worker || job->action == Action::worker_size) {
    g_thread_pool_push(g_pool, job, nullptr);
    return;
  }
  make_reply(job);
  finish_job(job);
}

// The fallback transport: a message with the callback id, answered by script.
void on_ipc_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  g_autofree char* text = value != nullptr ? jsc_value_to_string(value) : nullptr;
  const long callback = last_number(text != nullptr ? text : "", "callback");
  const char* run =
      g_options.protocol ? "window.__SHELL_INTERNALS__.runCallback(" : "window.__benchRunCallback(";
  evaluate(std::string(run) + std::to_string(callback) + ", " + kFixedReply + ")");
}

// Fills in the values of one web view, as the shell does for its "main" web view.
std::string fill(std::string_view text) {
  const std::pair<std::string_view, std::string_view> values[] = {
      {"__TEMPLATE_os_name__", "\"linux\""},
      {"__TEMPLATE_window_label__", "\"main\""},
      {"__TEMPLATE_webview_label__", "\"main\""},
      {"__TEMPLATE_invoke_key__", kInvokeKey},
      {"__TEMPLATE_untrusted_invoke_key__", kUntrustedKey},
      {"__TEMPLATE_trusted_origins__", kTrustedOrigins},
      {"__TEMPLATE_pattern__", R"({"pattern":"brownfield"})"},
      {"__TEMPLATE_path_sep__", "\"/\""},
      {"__TEMPLATE_path_delimiter__", "\":\""},
  };
  std::string out(text);
  for (const auto& [name, value] : values) {
    for (std::size_t at = out.find(name); at != std::string::npos;
         at = out.find(name, at + value.size())) {
      out.replace(at, name.size(), value);
    }
  }
  return out;
}

bool add_page_scripts(WebKitUserContentManager* manager) {
  for (const bridge::EmbeddedScript& script : bridge::embedded_scripts()) {
    const std::string source = fill(script.text);
    if (source.find("__TEMPLATE_") != std::string::npos) {
      std::fprintf(stderr, "%.*s has a value this program does not fill in\n",
                   static_cast<int>(script.name.size()), script.name.data());
      return false;
    }
    WebKitUserScript* user_script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, user_script);
    webkit_user_script_unref(user_script);
  }
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: lumora-bench-baseline --url URL [--protocol] [--worker] [--echo] "
               "[--sandbox]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--url" && i + 1 < argc) {
      g_options.url = argv[++i];
    } else if (arg == "--protocol") {
      g_options.protocol = true;
    } else if (arg == "--worker") {
      g_options.worker = true;
    } else if (arg == "--echo") {
      g_options.echo = true;
    } else if (arg == "--sandbox") {
      g_options.sandbox = true;
    } else {
      return usage();
    }
  }
  if (g_options.url == nullptr) return usage();
  gtk_init(&argc, &argv);
  g_pool = g_thread_pool_new(worker, nullptr, 4, FALSE, nullptr);

  // Storage in the XDG data folder, as the shell keeps it.
  g_autofree char* data_dir =
      g_build_filename(g_get_user_data_dir(), "lumora-bench-baseline", nullptr);
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", data_dir, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  if (g_options.sandbox) webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, kScheme, on_ipc_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  if (g_options.protocol && !add_page_scripts(manager)) return 1;
  g_signal_connect(manager, "script-message-received::ipc", G_CALLBACK(on_ipc_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "ipc");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", manager, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_web_view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(g_web_view, g_options.url);
  gtk_main();
  return 0;
}
