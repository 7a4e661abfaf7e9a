#include "platform/content_rules.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/context.h"
#include "app/data_directory.h"
#include "app/navigation_policy.h"
#include "platform/gobject_ptr.h"
#include "platform/shell.h"

namespace platform {

namespace {

// The content rules are compiled (or found compiled from an earlier run) before the first
// load, so that no document of the window ever loads without them. They live in the data
// directory, or in the runtime directory when they cannot be stored there (a full disk):
// without them a frame of another host counts as leaving the site, and a home page that
// embeds one would send the window home and launch the browser again and again.
struct RulesJob {
  Shell* shell;
  GObjectPtr<WebKitWebView> web_view;
  GObjectPtr<WebKitUserContentManager> content_manager;
  GObjectPtr<WebKitUserContentFilterStore> store;
  std::string identifier;
  std::string rules;
  std::optional<std::filesystem::path> fallback;  // the directory to try after `store`
};

void start_first_load(std::unique_ptr<RulesJob> job, WebKitUserContentFilter* filter) {
  WebViewRecord* record = job->shell->registry().find_web_view(job->web_view.get());
  if (record == nullptr) return;  // closed meanwhile
  if (filter != nullptr) {
    webkit_user_content_manager_add_filter(job->content_manager.get(), filter);
    record->engine_stops_off_host_documents = true;
  }
  webkit_web_view_load_uri(job->web_view.get(), record->home_href.c_str());
}

void on_rules_loaded(GObject* store, GAsyncResult* result, gpointer data);

void load_rules(std::unique_ptr<RulesJob> job) {
  RulesJob* raw = job.release();
  webkit_user_content_filter_store_load(raw->store.get(), raw->identifier.c_str(), nullptr,
                                        on_rules_loaded, raw);
}

void on_rules_saved(GObject* store, GAsyncResult* result, gpointer data) try {
  std::unique_ptr<RulesJob> job(static_cast<RulesJob*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserContentFilter) filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (filter == nullptr && job->fallback) {
    const std::filesystem::path directory = *std::exchange(job->fallback, std::nullopt);
    if (app::ensure_private_directory(directory)) {
      const std::string path = (directory / "content-rules").string();
      job->store = GObjectPtr<WebKitUserContentFilterStore>::adopt(
          webkit_user_content_filter_store_new(path.c_str()));
      load_rules(std::move(job));
      return;
    }
  }
  // Without the rules every off-host navigation leaves the site as a refused one.
  start_first_load(std::move(job), filter);
} catch (...) {
}

void on_rules_loaded(GObject* store, GAsyncResult* result, gpointer data) try {
  std::unique_ptr<RulesJob> job(static_cast<RulesJob*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserContentFilter) filter = webkit_user_content_filter_store_load_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (filter != nullptr) {
    start_first_load(std::move(job), filter);
    return;
  }
  g_autoptr(GBytes) bytes = g_bytes_new(job->rules.data(), job->rules.size());
  RulesJob* raw = job.release();
  webkit_user_content_filter_store_save(raw->store.get(), raw->identifier.c_str(), bytes, nullptr,
                                        on_rules_saved, raw);
} catch (...) {
}

// The rules' stored name carries a digest of their text, so that instances sharing the data
// directory never rewrite a compiled file another one has mapped.
std::string rules_identifier(std::string_view rules) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : rules) hash = (hash ^ c) * 1099511628211ull;
  char text[32];
  std::snprintf(text, sizeof text, "navigation-%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

void load_home_page(Shell& shell, WebViewRecord& record,
                    const std::filesystem::path& data_directory) {
  WebKitWebView* web_view = record.web_view;
  std::string rules = app::off_host_document_rules(record.home_host);
  if (rules.empty()) {
    webkit_web_view_load_uri(web_view, record.home_href.c_str());
    return;
  }
  const std::string store_path = (data_directory / "content-rules").string();
  std::optional<std::filesystem::path> fallback;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
    fallback = std::filesystem::path(runtime) / shell.context().identifier();
  load_rules(std::unique_ptr<RulesJob>(new RulesJob{
      &shell, GObjectPtr<WebKitWebView>::ref(web_view),
      GObjectPtr<WebKitUserContentManager>::ref(webkit_web_view_get_user_content_manager(web_view)),
      GObjectPtr<WebKitUserContentFilterStore>::adopt(
          webkit_user_content_filter_store_new(store_path.c_str())),
      rules_identifier(rules), std::move(rules), std::move(fallback)}));
}

}  // namespace platform
