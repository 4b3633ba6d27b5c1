// The "meas" record: writing (whole or the saved selection), reading, link resolution and
// finishing after a load.
#include <algorithm>

#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"

namespace {
constexpr uint32_t kMeta = ruz::MakeTag("meta");
constexpr uint16_t kFirstVersionWithAnchor = 518;
constexpr uint16_t kFirstVersionWithLines = 576;
constexpr uint16_t kFirstVersionWithMask = 580;

enum Row : size_t { kRowSystem = 0, kRowStaff = 1, kRowChunks = 2, kRowKey = 3 };

bool IsMeasureChunkTag(uint32_t tag) {
  static constexpr uint32_t kTags[] = {
      ruz::MakeTag("vert"), ruz::MakeTag("clef"), ruz::MakeTag("text"), ruz::MakeTag("temk"), ruz::MakeTag("temp"),
      ruz::MakeTag("dyns"), ruz::MakeTag("expr"), ruz::MakeTag("brth"), ruz::MakeTag("fing"), ruz::MakeTag("guch"),
      ruz::MakeTag("pedl"), ruz::MakeTag("ped^"), ruz::MakeTag("slu["), ruz::MakeTag("slu]"), ruz::MakeTag("tri["),
      ruz::MakeTag("tri]"), ruz::MakeTag("tup["), ruz::MakeTag("tup]"), ruz::MakeTag("oss["), ruz::MakeTag("oss]"),
      ruz::MakeTag("acc["), ruz::MakeTag("acc]"), ruz::MakeTag("al8["), ruz::MakeTag("al8]"), ruz::MakeTag("cre["),
      ruz::MakeTag("cre]"), ruz::MakeTag("dyn["), ruz::MakeTag("dyn]"), ruz::MakeTag("meta"), ruz::MakeTag("sysx"),
      ruz::MakeTag("pchg"), ruz::MakeTag("kepr"), ruz::MakeTag("chpr"), ruz::MakeTag("ctrl"), ruz::MakeTag("bend")};
  return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}
}  // namespace

void CMeasure::ResetLinkTable() {
  m_linkIds.resize(4);
  m_linkIds[kRowSystem].assign(1, 0);
  m_linkIds[kRowStaff].assign(1, 0);
  m_linkIds[kRowKey].assign(1, 0);
}

void CMeasure::SetLinkIds(uint32_t staffId, uint32_t systemId) {
  if (m_linkIds.size() < 4) ResetLinkTable();
  m_linkIds[kRowStaff].assign(1, staffId);
  m_linkIds[kRowSystem].assign(1, systemId);
}

void CMeasure::AddPendingLinkId(uint32_t chunkId) {
  if (m_linkIds.size() < 4) ResetLinkTable();
  m_linkIds[kRowChunks].push_back(chunkId);
}

void CMeasure::SetKeySignatureLinkId(uint32_t id) {
  if (m_linkIds.size() < 4) ResetLinkTable();
  m_linkIds[kRowKey].assign(1, id);
}

void CMeasure::WriteRecord(RuzStreamWriter& writer, bool selectionOnly) const {
  const bool keyOwner = IsKeySignatureOwner();
  // The opening clef travels with a copied bar that holds it, selected or not.
  const bool clefHere =
      selectionOnly && m_openingClef && m_openingClef->GetMeasure() == static_cast<const IChunkMeasure*>(this);
  // The drawn pieces of spanning marks are rebuilt from their marks after a load and are
  // never read back: they are left out of the list and the records.
  std::vector<CMeasureChunk*> written;
  if (selectionOnly) {
    // In list order: of clefs sharing a position the last one is in force.
    for (CMeasureChunk* chunk : m_chunks)
      if ((clefHere && chunk == m_openingClef) ||
          (chunk->GetTag() != kMeta && !chunk->IsLongChunk() && chunk->IsWritten() && chunk->GetSavedSelection()))
        written.push_back(chunk);
  } else {
    written.reserve(m_chunks.size());
    for (CMeasureChunk* chunk : m_chunks)
      if (!chunk->IsLongChunk() && chunk->IsWritten()) written.push_back(chunk);
  }

  writer.BeginRecord(GetTag(), GetObjectId());
  writer.WriteU32(m_system ? m_system->GetObjectId() : 0);
  writer.WriteU32(m_staff ? m_staff->GetObjectId() : 0);
  writer.WriteU32(keyOwner ? m_keySignature->GetObjectId() : 0);
  writer.WriteU32(static_cast<uint32_t>(m_spaceAbove));
  writer.WriteU32(static_cast<uint32_t>(m_spaceBelow));
  writer.WriteU16(static_cast<uint16_t>(m_lineSpacing));
  writer.WriteU32(static_cast<uint32_t>(m_anchorY));
  writer.WriteU32(static_cast<uint32_t>(m_pitchOffset));
  writer.WriteU32(static_cast<uint32_t>(m_lineCount));
  writer.WriteU32(m_hiddenLineMask);
  m_recogRect.Write(writer);
  writer.WriteU8(m_visible ? 1 : 0);
  writer.WriteU8(m_repeatLast ? 1 : 0);
  writer.WriteU16(static_cast<uint16_t>(written.size()));
  for (CMeasureChunk* chunk : written) writer.WriteU32(chunk->GetObjectId());
  writer.EndRecord();

  for (CMeasureChunk* chunk : written) chunk->WriteRecord(writer, selectionOnly);
  if (keyOwner && (!selectionOnly || m_keySignature->GetSavedSelection()))
    m_keySignature->WriteRecord(writer, selectionOnly);
}

void CMeasure::ReadBody(RuzStreamReader& reader) {
  ResetLinkTable();
  const uint16_t version = reader.Version();
  m_linkIds[kRowSystem][0] = reader.ReadU32();
  m_linkIds[kRowStaff][0] = reader.ReadU32();
  m_linkIds[kRowKey][0] = reader.ReadU32();
  m_spaceAbove = reader.ReadI32();
  m_spaceBelow = reader.ReadI32();
  m_lineSpacing = reader.ReadU16();
  if (version >= kFirstVersionWithAnchor) m_anchorY = reader.ReadI32();
  if (version >= kFirstVersionWithLines) {
    m_pitchOffset = reader.ReadI32();
    m_lineCount = reader.ReadI32();
    // Line counts are used as shift amounts for the hidden-line bits: outside 1..31 the
    // staff reads as an ordinary five-line staff.
    if (m_lineCount < 1 || m_lineCount > 31) m_lineCount = 5;
  }
  if (version >= kFirstVersionWithMask) m_hiddenLineMask = reader.ReadU32();
  m_recogRect.Read(reader);
  m_visible = reader.ReadU8() != 0;
  m_repeatLast = reader.ReadU8() != 0;
  reader.ReadIdList(m_linkIds[kRowChunks]);
}

void CMeasure::ResolveLink(CScoreObject* object) {
  if (!object) return;
  const uint32_t tag = object->GetTag();
  const uint32_t id = object->GetObjectId();
  if (tag == ruz::MakeTag("syst")) {
    if (id == m_linkIds[kRowSystem][0]) m_system = static_cast<CSystem*>(object);
  } else if (tag == ruz::MakeTag("staf")) {
    if (id == m_linkIds[kRowStaff][0]) m_staff = static_cast<CStaff*>(object);
  } else if (tag == CKeySignatureChunk::kTag) {
    if (id == m_linkIds[kRowKey][0]) {
      auto* key = static_cast<CKeySignatureChunk*>(object);
      key->AddMeasure(this);
      m_keySignature = key;
    }
  } else if (IsMeasureChunkTag(tag)) {
    auto* chunk = dynamic_cast<CMeasureChunk*>(object);
    if (!chunk) return;
    const auto& ids = m_linkIds[kRowChunks];
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) return;
    if (IsChunkListed(chunk)) return;
    // A chunk whose record names this bar (id 0 names none: a bar of id 0, as a damaged file
    // can hold, is named by no chunk, which would otherwise stand in a bar it does not know).
    const bool ours = chunk->GetMeasure() == static_cast<IChunkMeasure*>(this) ||
                      (GetObjectId() != 0 && chunk->GetFirstLinkId() == GetObjectId());
    if (!ours) return;
    m_chunks.push_back(chunk);
    RecountClefChunks();
  }
}

void CMeasure::FinishLoad() {
  std::stable_sort(m_chunks.begin(), m_chunks.end(), CompareChunkPositions);
  ComputeTimes(false);
}
