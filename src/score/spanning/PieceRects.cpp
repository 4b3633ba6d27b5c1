/*
 * Turns a performing mark's piece into one rectangle in the hit pool, listed by its index, and
 * picks the line distance the piece is measured with.
 */
#include "score/spanning/PieceRects.h"

#include "score/model/HitPool.h"
#include "score/model/ScoreModelSeams.h"
#include "score/spanning/LongChunk.h"

namespace spanning {

void AddPieceHitRect(CLongChunk& piece, CHitPool& pool, int32_t left, int32_t unit, std::vector<int32_t>& list,
                     int32_t extra, int32_t above, int32_t below) {
  CLongChunkData* data = piece.GetData();
  if (!data) return;
  const auto word = static_cast<int32_t>(data->GetBasePitchEx());
  const int32_t right = left + piece.xEnd + (piece.IsLastChunk() ? data->GetEndMargin(unit) : 0);
  const int32_t index = pool.NewRect();
  CHitRect* rect = pool.Get(index);
  // Both heights are distances from the word, so a positive `below` lowers the edge: word 1000,
  // above 200 and below 300 span 1200 down to 700.
  rect->Set(&piece, left + piece.xStart, word + above, right, word - below, left + piece.xStart);
  rect->flags = extra;
  list.push_back(index);
}

int32_t PieceUnit(const CLongChunk& piece, int32_t rowUnit) {
  if (rowUnit > 0) return rowUnit;
  return piece.GetMeasure() ? piece.GetMeasure()->GetBarLineDistance() : 0;
}

}  // namespace spanning
