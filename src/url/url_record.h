// The URL as separate components: the form the full parser and the setters edit. A Url
// keeps only its serialisation; a record is made from it for an edit and written back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace url {

struct UrlRecord {
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::string host_;  // serialised form, meaningful when host_kind_ != None
  HostKind host_kind_ = HostKind::None;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::string path_;  // serialised path ("/a/b", or the opaque path)
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  bool special_ = false;

  bool includes_credentials() const noexcept { return !username_.empty() || !password_.empty(); }

  // Back to the new URL's state, keeping the strings' storage.
  void clear() noexcept {
    scheme_.clear();
    username_.clear();
    password_.clear();
    host_.clear();
    host_kind_ = HostKind::None;
    port_.reset();
    opaque_path_ = false;
    path_.clear();
    query_.reset();
    fragment_.reset();
    special_ = false;
  }
  std::size_t capacity() const noexcept {
    return scheme_.capacity() + username_.capacity() + password_.capacity() + host_.capacity() +
           path_.capacity();
  }

  static UrlRecord from(const Url& url);
  // Serialises the record into url, replacing everything url held.
  void store(Url& url) const;
};

// A Url's components as views into it, for the parser's reads of a base URL.
struct UrlComponentsView {
  std::string_view scheme_;
  std::string_view username_;
  std::string_view password_;
  std::string_view host_;
  HostKind host_kind_ = HostKind::None;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::string_view path_;
  std::optional<std::string_view> query_;
  std::optional<std::string_view> fragment_;
  bool special_ = false;

  explicit UrlComponentsView(const Url& url) noexcept
      : scheme_(url.scheme()),
        username_(url.username()),
        password_(url.password()),
        host_(url.host_serialized().value_or(std::string_view())),
        host_kind_(url.host_kind()),
        port_(url.port_number()),
        opaque_path_(url.has_opaque_path()),
        path_(url.path_view()),
        query_(url.query()),
        fragment_(url.fragment()),
        special_(url.is_special()) {}
};

namespace detail {
// Runs the basic URL parser on a record with a state override; the setters' and
// Url::parse_with_override's common step (their guards run before it).
std::expected<void, ParseError> parse_record_with_override(UrlRecord& record,
                                                           std::string_view input,
                                                           State state_override);
}  // namespace detail

}  // namespace url
