// url-probe parse: one URL (optionally with a base after a tab) per input line, one compact
// JSON object per output line with the URL API's getters, or the failure's name.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "probe.h"
#include "url/url.h"

namespace probe {
namespace {

// Getter values are built from UTF-8 input, but a line may not be UTF-8; replacing
// instead of throwing keeps one bad line from ending the run.
std::string to_json_line(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describe(std::string_view line) {
  std::string_view input = line;
  std::expected<url::Url, url::ParseError> result = std::unexpected(url::ParseError::Overflow);
  if (const auto tab = line.find('\t'); tab != std::string_view::npos) {
    input = line.substr(0, tab);
    result = url::parse(input, line.substr(tab + 1));
  } else {
    result = url::parse(input);
  }
  nlohmann::ordered_json out;
  if (!result) {
    out["failure"] = std::string(url::error_name(result.error()));
    return to_json_line(out);
  }
  const url::Url& u = *result;
  out["href"] = u.href();
  out["protocol"] = u.protocol();
  out["username"] = std::string(u.username());
  out["password"] = std::string(u.password());
  out["host"] = u.host();
  out["hostname"] = u.hostname();
  out["port"] = u.port();
  out["pathname"] = u.pathname();
  out["search"] = u.search();
  out["hash"] = u.hash();
  return to_json_line(out);
}

}  // namespace

int parse_main(int argc, char**) {
  if (argc != 0) {
    std::cerr << "usage: url-probe parse   (lines of INPUT or INPUT<TAB>BASE on stdin)\n";
    return 2;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    // The parser strips every tab from a URL, so the first tab can only be the separator.
    std::cout << describe(line) << '\n';
  }
  return 0;
}

}  // namespace probe
