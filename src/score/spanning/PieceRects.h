#pragma once
// Hit rectangles of the pieces of the performing marks: from the piece's start to its end
// (the last piece adds the mark's end margin), between two heights given relative to the
// mark's placement word.
#include <cstdint>
#include <vector>

class CHitPool;
class CLongChunk;

namespace spanning {
void AddPieceHitRect(CLongChunk& piece, CHitPool& pool, int32_t left, int32_t unit, std::vector<int32_t>& list,
                     int32_t extra, int32_t above, int32_t below);
// The unit a piece draws with: the row's, else the line distance of its bar.
int32_t PieceUnit(const CLongChunk& piece, int32_t rowUnit);
}  // namespace spanning
