/*
 * Turns portal and toolkit readings into light or dark and merges later reports into one value.
 * Each report that counts goes through become, which records the source and decides whether there
 * is a change to return.
 */
#include "commands/theme.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace commands {

std::string_view theme_text(Theme theme) { return theme == Theme::dark ? "dark" : "light"; }

Theme portal_theme(std::optional<std::uint32_t> color_scheme) {
  // An empty optional never equals 1, so it falls to light.
  return color_scheme == 1u ? Theme::dark : Theme::light;
}

Theme toolkit_theme(bool prefer_dark, std::string_view theme_name) {
  constexpr std::string_view kDark = "dark";
  if (prefer_dark) return Theme::dark;
  // Leaves at least one character before the suffix for `before` to read. "Adwaita-dark" has '-'
  // at index 7 and is dark; a bare "dark" is light.
  if (theme_name.size() <= kDark.size()) return Theme::light;
  const std::string_view tail = theme_name.substr(theme_name.size() - kDark.size());
  const char before = theme_name[theme_name.size() - kDark.size() - 1];
  const bool dark = (before == '-' || before == ':') &&
                    std::equal(tail.begin(), tail.end(), kDark.begin(), [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == b;
                    });
  return dark ? Theme::dark : Theme::light;
}

std::optional<Theme> ThemeValue::read_ended(std::optional<Theme> portal) {
  if (portal) return become(Source::portal, *portal);
  // A portal that stops answering later keeps the value it gave: nothing says it changed.
  if (source_ == Source::pending) return become(Source::toolkit, toolkit_);
  return std::nullopt;
}

std::optional<Theme> ThemeValue::portal_changed(Theme portal) {
  return become(Source::portal, portal);
}

std::optional<Theme> ThemeValue::toolkit_changed(Theme toolkit) {
  // Stored even when it does not count yet, since read_ended falls back to it if the first read
  // finds no portal.
  toolkit_ = toolkit;
  if (source_ != Source::toolkit) return std::nullopt;
  return become(Source::toolkit, toolkit);
}

std::optional<Theme> ThemeValue::become(Source source, Theme theme) {
  source_ = source;
  const std::optional<Theme> before = std::exchange(value_, theme);
  // The first value is no change: nothing was announced before it.
  if (!before || *before == theme) return std::nullopt;
  return theme;
}

}  // namespace commands
