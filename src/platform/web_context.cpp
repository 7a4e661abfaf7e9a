/*
 * Builds a WebKit context that keeps its data under one directory and connects it to the shell's
 * page bridge. Everything is set on the context before it is returned, so the caller's first web
 * view already starts with it.
 */
#include "platform/web_context.h"

#include <string>

#include "platform/page_bridge.h"
#include "platform/shell.h"
#include "platform/web_sandbox.h"

namespace platform {

namespace {

constexpr char kAssetScheme[] = "shell";

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  // The shell embeds no files, so every lookup fails.
  g_autoptr(GError) error =
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
  // Each request has to be finished, even with an error, or the load in the page would stay
  // pending.
  webkit_uri_scheme_request_finish_error(request, error);
}

}  // namespace

GObjectPtr<WebKitWebContext> create_web_context(Shell& shell,
                                                const std::filesystem::path& data_directory) {
  // The engine keeps its storage, cache and cookie file in the one data directory.
  const std::string dir = data_directory.string();
  auto data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", dir.c_str(), "base-cache-directory", dir.c_str(), nullptr));
  // The context keeps its own reference to the data manager, so the local one may go at return.
  auto web_context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  const std::string cookie_file = (data_directory / "cookies").string();
  // Without this call WebKit keeps cookies in memory only, and they would be lost at exit.
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data_manager.get()), cookie_file.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  webkit_web_context_set_automation_allowed(web_context.get(), FALSE);
  // Has to happen before the context starts its first web process.
  if (shell.web_sandbox()) enable_web_sandbox(web_context.get());
  webkit_web_context_register_uri_scheme(web_context.get(), kAssetScheme, on_asset_request, nullptr,
                                         nullptr);
  // Lets https pages refer to the scheme without being stopped for mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(web_context.get()), kAssetScheme);
  prepare_web_context(web_context.get(), shell);

  return web_context;
}

}  // namespace platform
