/*
 * Keeps both installed callbacks in plain process-wide pointers: setting one replaces the one
 * before, and setting null takes it out again.
 */
#include "midi/events/EventSeams.h"

namespace {
InstrumentNameProvider g_nameProvider = nullptr;
InstrumentNameSetProvider g_nameSetProvider = nullptr;
}  // namespace

void SetInstrumentNameProvider(InstrumentNameProvider provider) { g_nameProvider = provider; }
InstrumentNameProvider GetInstrumentNameProvider() { return g_nameProvider; }

void SetInstrumentNameSetProvider(InstrumentNameSetProvider provider) { g_nameSetProvider = provider; }
int32_t GetInstrumentNameSetOf(CMidi* song) { return (g_nameSetProvider && song) ? g_nameSetProvider(song) : 0; }
