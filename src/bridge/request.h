// One page command as the dispatcher and the command groups see it, whichever transport
// carried it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/body_buffer.h"
#include "json/json_document.h"
#include "url/url.h"

namespace bridge {

// A request or reply body as plain bytes.
using Bytes = std::vector<std::uint8_t>;

// Header names compare without regard to ASCII case, as HTTP says.
struct HeaderNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};
using Headers = std::map<std::string, std::string, HeaderNameLess>;

// A header value found, or none: compares equal to nullptr when the header is absent.
class HeaderValue {
 public:
  HeaderValue() noexcept = default;
  HeaderValue(std::string_view value) noexcept : value_(value), present_(true) {}
  explicit operator bool() const noexcept { return present_; }
  std::string_view operator*() const noexcept { return value_; }
  const std::string_view* operator->() const noexcept { return &value_; }
  friend bool operator==(const HeaderValue& h, std::nullptr_t) noexcept { return !h.present_; }

 private:
  std::string_view value_;
  bool present_ = false;
};

// How one kind of foreign header object is read (the engine's, in the platform): a stateless
// port, one instance for the whole run, handed the object each time.
class HeaderPort {
 public:
  // The value of the header `name` (NUL-terminated) in `object`, or nullptr.
  virtual const char* lookup(void* object, const char* name) const noexcept = 0;
  // Gives back the one reference a HeaderSource took over.
  virtual void release(void* object) const noexcept = 0;
  // The values of several headers in one pass over the object: for each of `names`, the value
  // (the last one when a name is doubled, as lookup() gives it) or nullptr. False when the
  // port has no such pass; each name is then looked up on its own.
  virtual bool scan(void* /*object*/, std::span<const std::string_view> /*names*/,
                    std::span<const char*> /*values*/) const noexcept {
    return false;
  }

 protected:
  ~HeaderPort() = default;
};

// The headers of a request, looked up by name without regard to ASCII case: a map, or the
// engine's own header object, read where it is so that a request copies none of its headers.
class HeaderSource {
 public:
  HeaderSource() noexcept = default;
  HeaderSource(Headers headers) noexcept : map_(std::move(headers)) {}
  // Takes over one reference to `object`, given back through `port.release`. The port must
  // outlive the source.
  HeaderSource(void* object, const HeaderPort& port) noexcept : object_(object), port_(&port) {}
  HeaderSource(HeaderSource&& other) noexcept;
  HeaderSource& operator=(HeaderSource&& other) noexcept;
  HeaderSource(const HeaderSource&) = delete;
  HeaderSource& operator=(const HeaderSource&) = delete;
  ~HeaderSource();

  HeaderValue find(std::string_view name) const;
  // find() of each name (at most kMaxScan of them), in a single pass where the object can.
  static constexpr std::size_t kMaxScan = 8;
  void find_each(std::span<const std::string_view> names, std::span<HeaderValue> values) const;
  // The map form's headers, moved out.
  Headers take_map() noexcept {
    Headers out;
    out.swap(map_);
    return out;
  }

 private:
  Headers map_;
  void* object_ = nullptr;
  const HeaderPort* port_ = nullptr;
};

// The bytes of a raw body, or none (equal to nullptr) when the body is JSON.
class RawBody {
 public:
  RawBody() noexcept = default;
  explicit RawBody(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes), present_(true) {}
  const RawBody& operator*() const noexcept { return *this; }
  const RawBody* operator->() const noexcept { return this; }
  std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }
  auto begin() const noexcept { return bytes_.begin(); }
  auto end() const noexcept { return bytes_.end(); }
  friend bool operator==(const RawBody& r, std::nullptr_t) noexcept { return !r.present_; }
  friend bool operator==(const RawBody& r, const Bytes& b) noexcept {
    return std::equal(r.bytes_.begin(), r.bytes_.end(), b.begin(), b.end());
  }

 private:
  std::span<const std::uint8_t> bytes_;
  bool present_ = false;
};

// A copy of a JSON body as an nlohmann value, or none (equal to nullptr) for a raw body.
class JsonBodyCopy {
 public:
  JsonBodyCopy() noexcept = default;
  explicit JsonBodyCopy(nlohmann::json value) : value_(std::move(value)) {}
  const nlohmann::json& operator*() const noexcept { return *value_; }
  const nlohmann::json* operator->() const noexcept { return &*value_; }
  friend bool operator==(const JsonBodyCopy& j, std::nullptr_t) noexcept {
    return !j.value_.has_value();
  }

 private:
  std::optional<nlohmann::json> value_;
};

// A request body is either named arguments (JSON, kept parsed) or raw bytes.
// Raw bytes come as a Bytes when a test or a message makes them, and as the buffer the
// transport read them into (not copied out) when a scheme request carries them. An nlohmann
// value given as a body is turned into a document, so that arguments are read one way only.
class Body {
 public:
  Body() noexcept = default;  // an empty object
  Body(const nlohmann::json& value) : value_(json_engine::JsonDocument(value)) {}
  Body(json_engine::JsonDocument document) noexcept : value_(std::move(document)) {}
  Body(Bytes bytes) noexcept : value_(std::move(bytes)) {}
  Body(json_engine::BodyBuffer bytes) noexcept : value_(std::move(bytes)) {}

  // The parsed arguments; nullptr for a raw body.
  const json_engine::JsonDocument* json() const noexcept {
    return std::get_if<json_engine::JsonDocument>(&value_);
  }
  RawBody raw() const noexcept {
    if (const auto* bytes = std::get_if<Bytes>(&value_)) return RawBody(*bytes);
    if (const auto* read = std::get_if<json_engine::BodyBuffer>(&value_)) {
      return RawBody(std::span<const std::uint8_t>(read->data(), read->size()));
    }
    return {};
  }

 private:
  std::variant<json_engine::JsonDocument, Bytes, json_engine::BodyBuffer> value_;
};

// The access entries that admitted a request. Defined in resolved_access.h, which only the
// commands that read a scope need to include.
struct ResolvedAccess;

class Runtime;

struct Request {
  std::string identifier;  // "plugin:group|command", exactly as sent
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  url::Url caller_url;  // Origin header (scheme) or top-level document URL (message)
  Body body;
  Headers headers;  // the headers a message named; see header()
  // A scheme request's headers, where the engine keeps them.
  HeaderSource engine_headers;
  std::string invoke_key;
  std::string webview_label;
  std::string window_label;
  // Null when the check did not apply and no entry matched.
  std::shared_ptr<const ResolvedAccess> access;
  // Process-wide bridge services (task pool, GUI hand-off, page scripts, channel store).
  // Never null for a dispatched request.
  Runtime* runtime = nullptr;

  // The arguments as read by Args; nullptr for a raw body.
  const json_engine::JsonDocument* json_document() const noexcept { return body.json(); }
  // The arguments converted to an nlohmann value, a copy made on each call; only tests use it.
  JsonBodyCopy json_body() const {
    const json_engine::JsonDocument* doc = body.json();
    return doc == nullptr ? JsonBodyCopy() : JsonBodyCopy(doc->root().to_json());
  }
  RawBody raw_body() const noexcept { return body.raw(); }
  // Header value from either form, or nullptr when absent.
  HeaderValue header(std::string_view name) const;
};

}  // namespace bridge
