#include "score/spanning/SlurChunk.h"

#include <algorithm>

#include "score/model/ScoreModelSeams.h"
#include "score/model/VerticalEventChunk.h"

namespace {
constexpr uint32_t kSelectorBits = 0x2F000000;
constexpr uint32_t kOwnStaff = 0x8000000;
}  // namespace

CSlurChunkData::CSlurChunkData(uint32_t id) : CArcChunkData(kTag, id) {
  SetPointRaw(0, GetPoint(0).x, static_cast<int32_t>(kDefaultEndWord));
  SetPointRaw(3, GetPoint(3).x, static_cast<int32_t>(kDefaultEndWord));
  SetPointRaw(1, 600, 375);
  SetPointRaw(2, 600, 375);
}

CSlurChunkData::~CSlurChunkData() { ClearCoveredStems(); }

void CSlurChunkData::ReadBody(RuzStreamReader& reader) {
  CArcChunkData::ReadBody(reader);
  const int32_t voice = reader.ReadI8();
  m_voice = voice >= -1 && voice <= 3 ? voice : 0x7FFFFFFF;
  m_extend = reader.ReadU8();
  m_kept = reader.ReadU8() != 0 ? 1 : 0;
  for (int32_t index : {0, 3}) {
    auto word = static_cast<uint32_t>(GetPoint(index).y);
    if ((word & kSelectorBits) == 0) SetPointRaw(index, GetPoint(index).x, static_cast<int32_t>(word | kOwnStaff));
  }
}

void CSlurChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CArcChunkData::WriteBody(writer, selectionOnly);
  writer.WriteU8(static_cast<uint8_t>(m_voice >= -1 && m_voice <= 3 ? m_voice : 127));
  writer.WriteU8(m_extend);
  writer.WriteU8(m_kept);
}

CLongChunk* CSlurChunkData::CreatePiece(uint32_t id) { return new CSlurChunk(id, this); }

void CSlurChunkData::RebuildChunks() {
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  RebuildPieces(start ? start->GetMeasure() : nullptr, end ? end->GetMeasure() : nullptr);
  CollectCoveredStems();
  UpdateChunkExtents();
}

void CSlurChunkData::RemoveCoveredStem(CStemChunk* stem) {
  m_stems.erase(std::remove(m_stems.begin(), m_stems.end(), stem), m_stems.end());
}

void CSlurChunkData::ClearCoveredStems() {
  std::vector<CStemChunk*> stems;
  stems.swap(m_stems);
  for (CStemChunk* stem : stems) stem->RemoveCoveringSlur(this);
}

void CSlurChunkData::CollectCoveredStems() {
  ClearCoveredStems();
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  if (!start || start == end || !start->GetMeasure()) return;
  if (m_voice < -1 || m_voice > 3) return;
  m_stems = spanning::StemsBetween(start, end, m_voice);
  for (CStemChunk* stem : m_stems) stem->AddCoveringSlur(this);
}
