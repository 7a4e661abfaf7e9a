// One page command as the dispatcher and the command groups see it, whichever transport
// carried it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace bridge {

using Bytes = std::vector<std::uint8_t>;

// Header names compare without regard to ASCII case, as HTTP says.
struct HeaderNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};
using Headers = std::map<std::string, std::string, HeaderNameLess>;

// A request body is either named arguments (JSON) or raw bytes.
using Body = std::variant<nlohmann::json, Bytes>;

// The access entries that admitted a request. Defined in resolved_access.h, which only the
// commands that read a scope need to include.
struct ResolvedAccess;

class Runtime;

struct Request {
  std::string identifier;  // "plugin:group|command", exactly as sent
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  url::Url caller_url;  // Origin header (scheme) or top-level document URL (message)
  Body body = nlohmann::json::object();
  Headers headers;
  std::string invoke_key;
  std::string webview_label;
  std::string window_label;
  // Null when the check did not apply and no entry matched.
  std::shared_ptr<const ResolvedAccess> access;
  // Process-wide bridge services (task pool, GUI hand-off, page scripts, channel store).
  // Never null for a dispatched request.
  Runtime* runtime = nullptr;

  const nlohmann::json* json_body() const noexcept { return std::get_if<nlohmann::json>(&body); }
  const Bytes* raw_body() const noexcept { return std::get_if<Bytes>(&body); }
  // Header value, or nullptr when absent.
  const std::string* header(std::string_view name) const;
};

}  // namespace bridge
