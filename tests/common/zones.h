// Host zones the whole-run tests give the programs.
#pragma once

namespace teletick_test {

// The zone in which the programs' default settings (-T7 -Dy: Mountain time, and an hour more
// while the service's indicator says daylight saving) make the host's own local time on every
// date. The simulated service changes its indicator at midnight universal time after the
// United States' second Sunday of March and first Sunday of November: 17:00 standard time and
// 18:00 daylight time there.
inline constexpr char kDefaultSettingsZone[] = "MST7MDT,M3.2.0/17,M11.1.0/18";

}  // namespace teletick_test
