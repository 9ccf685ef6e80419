// How the clock's waits pass their time: asleep, so a waiting command does not hold a core.
#pragma once

namespace SerialLink {

// Sleeps until about endMs on ClockElapsedMs's scale. It may wake a little before (a signal, a
// timer's rounding): the caller reads the clock and sleeps again.
void SleepUntilMs(double endMs);

}  // namespace SerialLink
