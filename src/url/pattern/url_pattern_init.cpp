/*
 * Processes a dictionary of URL components, either as pattern text or as a URL to be matched. The
 * result begins as a copy of the start values, then takes components from the base URL, and last
 * the caller's own members, which win. In pattern mode the caller's text is kept as a pattern and
 * text from the base URL is escaped; in the other mode members are canonicalised, which can fail.
 * The protocol is settled before the port and pathname, since their processing takes it as an
 * argument.
 */
#include "url/pattern/url_pattern_init.h"
#include "url/pattern/code_points.h"

#include <algorithm>

#include "url/pattern/canonicalization.h"
#include "url/pattern/pattern_string_generation.h"
#include "url/url.h"

namespace url::pattern {
namespace {

bool is_special_scheme_name(std::string_view scheme) {
  // The comparison is exact, so the scheme has to be in the same form as the table, without a ":".
  return std::ranges::find(kSpecialSchemes, scheme) != std::end(kSpecialSchemes);
}

// Base URL text is literal. In pattern mode a path such as "/a*b" becomes "/a\*b", so its "*" does
// not act as a wildcard.
std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::Pattern) return std::string(input);
  return escape_pattern_string(input);
}

// In pattern mode the slash may also be escaped or open a group, so "\/a" and "{/a}" count as
// absolute. For a URL only a leading "/" does.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

Canonical process_protocol_for_init(std::string_view value, InitType type) {
  std::string_view stripped_value = value;
  // Accepts both "https:" and "https". Only one colon is removed.
  if (stripped_value.ends_with(':')) stripped_value.remove_suffix(1);
  if (type == InitType::Pattern) return std::string(stripped_value);
  return canonicalize_protocol(stripped_value);
}

Canonical process_username_for_init(std::string_view value, InitType type) {
  if (type == InitType::Pattern) return std::string(value);
  return canonicalize_username(value);
}

Canonical process_password_for_init(std::string_view value, InitType type) {
  if (type == InitType::Pattern) return std::string(value);
  return canonicalize_password(value);
}

Canonical process_hostname_for_init(std::string_view value, InitType type) {
  // Pattern text cannot be canonicalised as a whole, because it may hold wildcards and groups;
  // create() passes an encoding callback to the compile step instead.
  if (type == InitType::Pattern) return std::string(value);
  return canonicalize_hostname(value);
}

Canonical process_port_for_init(std::string_view port_value, std::string_view protocol_value,
                                InitType type) {
  if (type == InitType::Pattern) return std::string(port_value);
  return canonicalize_port(port_value, protocol_value);
}

Canonical process_pathname_for_init(std::string_view pathname_value,
                                    std::string_view protocol_value, InitType type) {
  if (type == InitType::Pattern) return std::string(pathname_value);
  // An empty protocol is handled like a special scheme, so a dictionary with only a pathname gets
  // ordinary path treatment. With "mailto" the path is handled as opaque.
  if (protocol_value.empty() || is_special_scheme_name(protocol_value)) {
    return canonicalize_pathname(pathname_value);
  }
  return canonicalize_opaque_pathname(pathname_value);
}

Canonical process_search_for_init(std::string_view value, InitType type) {
  std::string_view stripped_value = value;
  if (stripped_value.starts_with('?')) stripped_value.remove_prefix(1);
  if (type == InitType::Pattern) return std::string(stripped_value);
  return canonicalize_search(stripped_value);
}

Canonical process_hash_for_init(std::string_view value, InitType type) {
  std::string_view stripped_value = value;
  if (stripped_value.starts_with('#')) stripped_value.remove_prefix(1);
  if (type == InitType::Pattern) return std::string(stripped_value);
  return canonicalize_hash(stripped_value);
}

}  // namespace

std::expected<Init, std::string> process_url_pattern_init(const Init& init, InitType type,
                                                          const Init& start_values) {
  Init result = start_values;
  // The base URL is used up here, so the result does not carry one even if the start values did.
  result.base_url.reset();
  std::optional<url::Url> base_url;
  if (init.base_url) {
    auto parsed = url::parse(*init.base_url);
    if (!parsed) return std::unexpected("Invalid base URL " + quote_for_message(*init.base_url));
    base_url = std::move(*parsed);
    const url::Url& base = *base_url;
    if (!init.protocol) result.protocol = process_base_url_string(base.scheme(), type);
    // Credentials are inherited only for a URL. In pattern mode they stay absent, and create()
    // then makes them "*".
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username) {
      result.username = process_base_url_string(base.username(), type);
    }
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username && !init.password) {
      result.password = process_base_url_string(base.password(), type);
    }
    if (!init.protocol && !init.hostname) {
      result.hostname = process_base_url_string(base.host_serialized().value_or(""), type);
    }
    if (!init.protocol && !init.hostname && !init.port) {
      const auto port = base.port_number();
      // A base without a port gives "", not an absent value, so a pattern does not end up with "*"
      // for its port. Digits need no escaping.
      result.port = port ? std::to_string(*port) : std::string();
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
      result.pathname = process_base_url_string(base.pathname(), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      result.search = process_base_url_string(base.query().value_or(""), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
        !init.hash) {
      result.hash = process_base_url_string(base.fragment().value_or(""), type);
    }
  }
  // Stores a processed value, or keeps its error for the caller.
  std::string error;
  auto check = [&](std::optional<std::string>& slot, Canonical value) -> bool {
    // On failure the slot keeps its old value, and each caller below returns the error at once.
    if (!value) {
      error = std::move(value.error());
      return false;
    }
    slot = std::move(*value);
    return true;
  };
  if (init.protocol && !check(result.protocol, process_protocol_for_init(*init.protocol, type))) {
    return std::unexpected(error);
  }
  if (init.username && !check(result.username, process_username_for_init(*init.username, type))) {
    return std::unexpected(error);
  }
  if (init.password && !check(result.password, process_password_for_init(*init.password, type))) {
    return std::unexpected(error);
  }
  if (init.hostname && !check(result.hostname, process_hostname_for_init(*init.hostname, type))) {
    return std::unexpected(error);
  }
  // Must come after the protocol step. The value may stem from the caller, the base URL or the
  // start values, and is empty if none of them set it.
  const std::string result_protocol_string = result.protocol.value_or("");
  if (init.port &&
      !check(result.port, process_port_for_init(*init.port, result_protocol_string, type))) {
    return std::unexpected(error);
  }
  if (init.pathname) {
    result.pathname = *init.pathname;
    // A relative pathname is resolved against the base path up to its last slash: with the base
    // path "/a/b" and "c", slash_index is 2, the kept part is "/a/" and the result "/a/c". A base
    // with an opaque path has no such segments and is skipped.
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(*result.pathname, type)) {
      // Only the base part is escaped. The caller's pathname is appended as it is, so a wildcard
      // in it keeps its meaning.
      const std::string base_url_path = process_base_url_string(base_url->pathname(), type);
      const std::size_t slash_index = base_url_path.rfind('/');
      if (slash_index != std::string::npos) {
        std::string new_pathname = base_url_path.substr(0, slash_index + 1);
        new_pathname += *result.pathname;
        result.pathname = std::move(new_pathname);
      }
    }
    // The processed value is a new string, built before check() overwrites the pathname it was
    // read from.
    if (!check(result.pathname,
               process_pathname_for_init(*result.pathname, result_protocol_string, type))) {
      return std::unexpected(error);
    }
  }
  if (init.search && !check(result.search, process_search_for_init(*init.search, type))) {
    return std::unexpected(error);
  }
  if (init.hash && !check(result.hash, process_hash_for_init(*init.hash, type))) {
    return std::unexpected(error);
  }
  return result;
}

}  // namespace url::pattern
