#pragma once
// The spanning marks that perform (dynamics ranges, tempo changes, trills, glissandos,
// two-note tremolos, pedal lines): a bare mark of one of their tags, null for other tags.
#include <cstdint>

class CLongChunkData;

CLongChunkData* MakePerformingMark(uint32_t tag, uint32_t id, int32_t kind);
