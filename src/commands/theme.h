// The shell's theme: light or dark, what the desktop's settings mean for it, and the rule that
// makes it one value. The desktop's colour-scheme setting (from its settings portal) decides;
// the toolkit's theme decides only where no portal answers. Every change of that value is one
// "shell://theme-changed" event, and the `theme` command answers the value the last event
// announced, so a page never sees the two disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace commands {

enum class Theme { light, dark };

// "light" or "dark", as pages are given it.
std::string_view theme_text(Theme theme);

// The portal's org.freedesktop.appearance "color-scheme": 1 is "prefer dark"; 0 (no
// preference), 2 (prefer light), any other number and a value of another type (nullopt) are
// light.
Theme portal_theme(std::optional<std::uint32_t> color_scheme);

// The toolkit's view: dark when the application is asked to prefer a dark theme or the
// theme's name ends in "-dark" or ":dark" (a variant, in any case).
Theme toolkit_theme(bool prefer_dark, std::string_view theme_name);

// The one theme value and where it comes from. Each report returns the theme to announce
// when the value changed, nullopt when it did not (or when it only became known).
class ThemeValue {
 public:
  explicit ThemeValue(Theme toolkit) : toolkit_(toolkit) {}

  // Nullopt until the first read of the portal has ended.
  std::optional<Theme> current() const noexcept { return value_; }

  // A read of the portal's setting ended: its theme, or nullopt when no portal answered. The
  // first read decides the source: the portal when it answered, else the toolkit. A later
  // read (the portal came back) that answers makes the portal the source again.
  std::optional<Theme> read_ended(std::optional<Theme> portal);
  // The portal reported a new colour scheme: it is the source from now on.
  std::optional<Theme> portal_changed(Theme portal);
  // The toolkit's theme changed; it counts only while no portal answers.
  std::optional<Theme> toolkit_changed(Theme toolkit);

 private:
  enum class Source { pending, portal, toolkit };
  std::optional<Theme> become(Source source, Theme theme);

  Source source_ = Source::pending;
  Theme toolkit_;
  std::optional<Theme> value_;
};

}  // namespace commands
