// The scripts injected at the start of every top-level document, with the values of one
// web view written in.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

struct EmbeddedScript {
  std::string_view name;  // file name, e.g. "03_invoke.js"
  std::string_view text;  // with __TEMPLATE_<name>__ placeholders
};

// The script files in their run order (generated at build time).
std::span<const EmbeddedScript> embedded_scripts() noexcept;

struct PageScriptValues {
  std::string_view os_name = "linux";
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view invoke_key;
  // The key every document of any other origin gets instead of invoke_key.
  std::string_view untrusted_invoke_key = {};
  // The origins whose documents get invoke_key, as a JSON array of strings.
  std::string_view trusted_origins = "[]";
  std::string_view pattern = "brownfield";
  std::string_view path_sep = "/";
  std::string_view path_delimiter = ":";
};

// The nine scripts, in run order, each placeholder replaced by its value as a JSON literal.
// Built once per web view.
std::vector<std::string> page_scripts(const PageScriptValues& values);

}  // namespace bridge
