#pragma once
// The MIDI editor's windows number their time modes the other way round from the values an
// event keeps: a window's time mode 1 ("notated") shows an event's set 0, the notated values;
// any other mode shows set 1, the played ones (FormatParam, GetAbsoluteTimeOfMode,
// GetTiedDuration, GetVelocityOfMode and a parameter's time kind take the set).
#include <cstdint>

constexpr int32_t ValueSetOfTimeMode(int32_t timeMode) { return timeMode == 1 ? 0 : 1; }
