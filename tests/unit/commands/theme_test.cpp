// The theme as one value: what the desktop's settings mean, and which reports of its two
// sources are changes (each one event) and which are not.
#include "commands/theme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using commands::Theme;

TEST(Theme, WhatTheDesktopsSettingsMean) {
  // A name counts as dark only with a separator before the word, as in "Adwaita-dark" or
  // "Yaru:Dark"; "Darkmatter" and a bare "dark" stay light. The preference flag wins over a light
  // name.
  const std::vector<std::tuple<bool, std::string, Theme>> toolkit = {
      {false, "Adwaita", Theme::light},  {false, "Adwaita-dark", Theme::dark},
      {false, "Yaru:Dark", Theme::dark}, {false, "Darkmatter", Theme::light},
      {false, "dark", Theme::light},     {false, "", Theme::light},
      {true, "Adwaita", Theme::dark},
  };
  for (const auto& [prefer_dark, name, theme] : toolkit) {
    EXPECT_EQ(commands::toolkit_theme(prefer_dark, name), theme) << prefer_dark << " " << name;
  }
  // Only the value 1 means dark. The other numbers tried below, and no value at all, mean light.
  EXPECT_EQ(commands::portal_theme(1u), Theme::dark);
  // The 99 appears only in the failure message, where it marks the empty case.
  for (std::optional<std::uint32_t> other : {std::optional<std::uint32_t>(0u), {2u}, {3u}, {}})
    EXPECT_EQ(commands::portal_theme(other), Theme::light) << other.value_or(99);
  EXPECT_EQ(commands::theme_text(Theme::dark), "dark");
  EXPECT_EQ(commands::theme_text(Theme::light), "light");
}

constexpr auto D = Theme::dark;
constexpr auto L = Theme::light;
constexpr std::optional<Theme> kNone;

// One report to the value and what must follow from it. `given` may be empty only for a read,
// because the loop dereferences it for the other two kinds.
struct Step {
  enum Kind { read, portal, toolkit } kind;
  std::optional<Theme> given;      // read: nullopt when no portal answered
  std::optional<Theme> announced;  // the event this report makes, if any
  std::optional<Theme> current;    // what `theme` answers afterwards
};

TEST(ThemeValue, EveryChangeOfTheOneValueIsOneEvent) {
  using S = Step;
  // Within a row the steps build on one another, so their order is part of the case. In the last
  // one, a read giving dark takes over from the toolkit; a later read without an answer keeps
  // dark, and the toolkit's light is then ignored.
  const struct {
    const char* name;
    Theme toolkit_at_start;
    std::vector<Step> steps;
  } cases[] = {
      // The toolkit says light (GTK 3 knows no colour scheme); the portal's first change
      // still counts, as the value started from the portal's own.
      {"start dark, then light, dark, prefer-light",
       L,
       {{S::read, D, kNone, D}, {S::portal, L, L, L}, {S::portal, D, D, D}, {S::portal, L, L, L}}},
      {"start light; prefer-light is no change",
       L,
       {{S::read, L, kNone, L},
        {S::portal, L, kNone, L},
        {S::portal, D, D, D},
        {S::portal, L, L, L}}},
      {"no portal: the toolkit's theme, and its changes",
       L,
       {{S::read, kNone, kNone, L},
        {S::toolkit, D, D, D},
        {S::toolkit, D, kNone, D},
        {S::toolkit, L, L, L}}},
      {"the toolkit does not count while the portal answers",
       L,
       {{S::read, L, kNone, L}, {S::toolkit, D, kNone, L}, {S::portal, D, D, D}}},
      {"before the first read ends there is no value, and no event",
       L,
       {{S::toolkit, D, kNone, kNone}, {S::portal, L, kNone, L}, {S::read, L, kNone, L}}},
      {"no portal at start, then the toolkit's latest theme is the value",
       L,
       {{S::toolkit, D, kNone, kNone}, {S::read, kNone, kNone, D}}},
      {"a portal that appears later takes over",
       D,
       {{S::read, kNone, kNone, D}, {S::portal, L, L, L}, {S::toolkit, D, kNone, L}}},
      {"a portal read again (it came back) answers with the value it has now",
       L,
       {{S::read, kNone, kNone, L},
        {S::read, D, D, D},
        {S::read, D, kNone, D},
        {S::read, kNone, kNone, D},
        {S::toolkit, L, kNone, D}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    commands::ThemeValue value(c.toolkit_at_start);
    // The theme passed to the constructor is only remembered; it does not become the value until a
    // read ends without a portal answer.
    EXPECT_EQ(value.current(), kNone);
    int number = 0;
    for (const Step& step : c.steps) {
      // Adds the step's position, counted from 1, to a failure message next to the case name.
      SCOPED_TRACE(++number);
      std::optional<Theme> announced;
      switch (step.kind) {
        case Step::read:
          // Takes the optional as it is, since an empty one is itself a report: no portal
          // answered.
          announced = value.read_ended(step.given);
          break;
        case Step::portal:
          announced = value.portal_changed(*step.given);
          break;
        case Step::toolkit:
          announced = value.toolkit_changed(*step.given);
          break;
      }
      // Both are compared because a value can change without an event: a portal report of light
      // before the first read ends sets the value but announces nothing.
      EXPECT_EQ(announced, step.announced);
      EXPECT_EQ(value.current(), step.current);
    }
  }
}

}  // namespace
