/*
 * Holds the four curve points of an arc through loading, saving, editing and layout. Edits go
 * through ChangePoint, which records an operation in an open step and otherwise writes the point
 * at once. The length in point 3's x instead follows from the piece widths at each extent update.
 */
#include "score/spanning/ArcChunk.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

CArcChunkData::CArcChunkData(uint32_t tag, uint32_t id) : CLongChunkData(tag, id) {
  m_points[1] = {1200, -256};
  m_points[2] = {1200, -256};
}

void CArcChunkData::ReadBody(RuzStreamReader& reader) {
  CLongChunkData::ReadBody(reader);
  // Four pairs, x before y, after the base data; WriteBody has to keep the same sequence.
  for (ArcPoint& p : m_points) {
    p.x = reader.ReadI32();
    p.y = reader.ReadI32();
  }
}

void CArcChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CLongChunkData::WriteBody(writer, selectionOnly);
  for (const ArcPoint& p : m_points) {
    writer.WriteI32(p.x);
    writer.WriteI32(p.y);
  }
}

bool CArcChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  if (!spanning::RecordsUndo(transaction)) return true;
  ILongChunkOperationFactory* f = GetLongChunkOperationFactory();
  if (!f) return true;
  for (int32_t i = 0; i < 4; ++i)
    spanning::AddOperation(transaction, f->ArcChangePoint(*this, i, m_points[i].x, m_points[i].y));
  return true;
}

void CArcChunkData::UpdateChunkExtents() {
  CLongChunkData::UpdateChunkExtents();
  UpdateTotalLength();
}

void CArcChunkData::UpdateTotalLength() {
  // Without pieces the last known length stays.
  if (m_pieces.empty()) return;
  int64_t total = 0;
  for (const CLongChunk* piece : m_pieces) total += piece->GetWidth();
  m_points[3].x = static_cast<int32_t>(std::clamp<int64_t>(total, 1, INT32_MAX));
}

bool CArcChunkData::ChangePoint(CUndoTransaction* transaction, int32_t index, int32_t x, int32_t y) {
  ILongChunkOperationFactory* f = GetLongChunkOperationFactory();
  if (f && transaction && transaction->IsOpen())
    return spanning::AddOperation(transaction, f->ArcChangePoint(*this, index, x, y));
  SetPointRaw(index, x, y);
  return true;
}

bool CArcChunkData::ChangeEndPlacement(CUndoTransaction* transaction, bool start, uint32_t word) {
  const int32_t index = start ? 0 : 3;
  return ChangePoint(transaction, index, m_points[index].x, static_cast<int32_t>(word));
}

void CArcChunkData::ChangeHeightSigns(CUndoTransaction* transaction, bool upward) {
  for (int32_t index : {1, 2}) {
    // Taking the magnitude first makes a repeated call change nothing: -256 turned upward gives
    // 256 and stays there.
    const int32_t magnitude = std::abs(m_points[index].y);
    ChangePoint(transaction, index, m_points[index].x, upward ? magnitude : -magnitude);
  }
}

// Ends less than 768 apart get offsets of 768, each with its own sign. Beyond that the sign of
// offset1 decides for both: the lower end of an upward curve, or the higher end of a downward one,
// gets three quarters of the difference and the other gets 375. For s = 0, e = 1024 and an upward
// curve the result is 768 and 375.
void CArcChunkData::NormalizedOffsets(int32_t s, int32_t e, int32_t& offset1, int32_t& offset2) {
  const int64_t d = std::llabs(static_cast<int64_t>(s) - e);
  if (d <= 767) {
    offset1 = offset1 >= 0 ? 768 : -768;
    offset2 = offset2 >= 0 ? 768 : -768;
    return;
  }
  const bool up = offset1 >= 0;
  auto threeQuarters = [](int64_t v) { return static_cast<int32_t>(v * 3 / 4); };
  if (e < s) {
    if (up) {
      offset2 = threeQuarters(static_cast<int64_t>(s) - e);
      offset1 = 375;
    } else {
      offset1 = threeQuarters(static_cast<int64_t>(e) - s);
      offset2 = -375;
    }
  } else {
    if (up) {
      offset1 = threeQuarters(static_cast<int64_t>(e) - s);
      offset2 = 375;
    } else {
      offset2 = threeQuarters(static_cast<int64_t>(s) - e);
      offset1 = -375;
    }
  }
}

void CArcChunkData::NormalizeHeights(CUndoTransaction* transaction) {
  // Copied first, since NormalizedOffsets reads the present signs from these variables and
  // overwrites them with the new offsets.
  int32_t o1 = m_points[1].y;
  int32_t o2 = m_points[2].y;
  NormalizedOffsets(m_points[0].y, m_points[3].y, o1, o2);
  ChangePoint(transaction, 1, m_points[1].x, o1);
  ChangePoint(transaction, 2, m_points[2].x, o2);
}
