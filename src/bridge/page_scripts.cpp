/*
 * Fills the embedded scripts with the values of one web view. page_scripts first turns the values
 * into script literals, then copies each script and replaces its placeholders, keeping the order
 * of embedded_scripts().
 */
#include "bridge/page_scripts.h"

#include <nlohmann/json.hpp>

#include "bridge/reply_sink.h"

namespace bridge {

namespace {

// The result carries its own quotes, so linux becomes "linux" and placeholders stand unquoted in
// the scripts.
std::string literal(std::string_view text) {
  return json_engine::to_json_text(nlohmann::json(text));
}

// The search resumes after the inserted value, so a value that contains its own placeholder cannot
// loop forever.
void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

std::vector<std::string> page_scripts(const PageScriptValues& values) {
  // trusted_origins goes in unquoted because it is already a JSON array text; literal() would turn
  // the array into a string.
  const std::pair<std::string_view, std::string> substitutions[] = {
      {"__TEMPLATE_os_name__", literal(values.os_name)},
      {"__TEMPLATE_window_label__", literal(values.window_label)},
      {"__TEMPLATE_webview_label__", literal(values.webview_label)},
      {"__TEMPLATE_invoke_key__", literal(values.invoke_key)},
      {"__TEMPLATE_untrusted_invoke_key__", literal(values.untrusted_invoke_key)},
      {"__TEMPLATE_trusted_origins__", std::string(values.trusted_origins)},
      {"__TEMPLATE_pattern__",
       json_engine::to_json_text(nlohmann::json{{"pattern", std::string(values.pattern)}})},
      {"__TEMPLATE_path_sep__", literal(values.path_sep)},
      {"__TEMPLATE_path_delimiter__", literal(values.path_delimiter)},
  };
  std::vector<std::string> scripts;
  for (const EmbeddedScript& script : embedded_scripts()) {
    std::string text(script.text);
    for (const auto& [placeholder, value] : substitutions) replace_all(text, placeholder, value);
    scripts.push_back(std::move(text));
  }
  return scripts;
}

}  // namespace bridge
