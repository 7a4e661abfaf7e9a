#include "bridge/request.h"

#include <algorithm>
#include <array>
#include <utility>

namespace bridge {

namespace {
constexpr unsigned char ascii_lower(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
}  // namespace

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const noexcept {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return ascii_lower(static_cast<unsigned char>(x)) < ascii_lower(static_cast<unsigned char>(y));
  });
}

HeaderSource::HeaderSource(HeaderSource&& other) noexcept
    : map_(std::move(other.map_)),
      object_(std::exchange(other.object_, nullptr)),
      port_(std::exchange(other.port_, nullptr)) {}

HeaderSource& HeaderSource::operator=(HeaderSource&& other) noexcept {
  if (this != &other) {
    if (object_ != nullptr && port_ != nullptr) port_->release(object_);
    map_ = std::move(other.map_);
    object_ = std::exchange(other.object_, nullptr);
    port_ = std::exchange(other.port_, nullptr);
  }
  return *this;
}

HeaderSource::~HeaderSource() {
  if (object_ != nullptr && port_ != nullptr) port_->release(object_);
}

HeaderValue HeaderSource::find(std::string_view name) const {
  if (object_ == nullptr) {
    auto it = map_.find(name);
    if (it == map_.end()) return {};
    return HeaderValue(it->second);
  }
  // The engine wants a NUL-terminated name; the names asked for are short.
  char buffer[64];
  std::string long_name;
  const char* c_name = buffer;
  if (name.size() < sizeof buffer) {
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = '\0';
  } else {
    long_name = name;
    c_name = long_name.c_str();
  }
  const char* value = port_->lookup(object_, c_name);
  if (value == nullptr) return {};
  return HeaderValue(std::string_view(value));
}

void HeaderSource::find_each(std::span<const std::string_view> names,
                             std::span<HeaderValue> values) const {
  std::array<const char*, kMaxScan> found{};
  if (object_ == nullptr || names.size() > kMaxScan ||
      !port_->scan(object_, names, std::span(found).first(names.size()))) {
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) values[i] = find(names[i]);
    return;
  }
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    values[i] = found[i] != nullptr ? HeaderValue(std::string_view(found[i])) : HeaderValue();
  }
}

HeaderValue Request::header(std::string_view name) const {
  if (auto it = headers.find(name); it != headers.end()) return HeaderValue(it->second);
  return engine_headers.find(name);
}

}  // namespace bridge
