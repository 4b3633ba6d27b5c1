/*
 * Stores a time signature together with the bar columns that use it, and works out bar and beat
 * lengths from it. The link runs both ways: m_systems lists the columns and each of them points
 * back, so AddSystem and RemoveSystem change both sides together. The list is kept in column
 * order, and columns are told to update their MIDI system when the signature or their membership
 * changes. A signature may delete itself when its last column leaves.
 */
#include "score/model/TimeSignatureChunk.h"

#include <algorithm>

#include "render/ScorePainter.h"
#include "score/model/ChunkOperations.h"
#include "score/model/HitPool.h"
#include "score/model/ScoreModelSeams.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr uint32_t kStepChangeTime = 44068;
}

CTimeSignatureChunk::~CTimeSignatureChunk() {
  // Walks a copy, so the loop stays valid even if a column's reaction changes m_systems. Columns
  // that already point to another signature keep their link.
  const std::vector<IChunkBarColumn*> systems = m_systems;
  for (IChunkBarColumn* column : systems)
    if (column->GetTimeSignature() == this) column->SetTimeSignatureLink(nullptr);
}

void CTimeSignatureChunk::ReadBody(RuzStreamReader& reader) {
  ResetLinkIds();
  m_numerator = reader.ReadI32();
  m_denominator = reader.ReadI32();
  m_courtesy = reader.ReadU8() != 0 ? 1 : 0;
  SetHidden(reader.ReadU8() != 0);
  // A signature that would divide by zero or give a negative bar reads as 4/4.
  if (m_numerator < 1 || m_denominator < 0) {
    // Denominator 0 is let through: it marks a bar that lasts one whole note, see GetBarDuration.
    m_numerator = 4;
    m_denominator = 4;
  }
}

void CTimeSignatureChunk::WriteBody(RuzStreamWriter& writer, bool) {
  writer.WriteI32(m_numerator);
  writer.WriteI32(m_denominator);
  writer.WriteU8(m_courtesy ? 1 : 0);
  writer.WriteU8(IsHidden() ? 1 : 0);
}

// Columns added with sort off stand in the order they arrived until this call.
void CTimeSignatureChunk::FinishLoad() { SortSystems(); }

void CTimeSignatureChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  if (!rect) return;
  painter.BeginObject(IsHidden() ? (flags | 0x10) : flags, -1, 0);
  painter.DrawTimeSignature((rect->left + rect->right) / 2, m_numerator, m_denominator, false);
  painter.EndObject(1);
}

bool CTimeSignatureChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t) {
  // Without a recording step a signature is removed with the bar columns that use it.
  if (transaction) transaction->Begin(kStepChangeTime);
  // True is returned just when the operation was added; otherwise the signature stays in place.
  const bool recorded =
      score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.TimeSignatureDel(*this); });
  if (transaction) transaction->End();
  return recorded;
}

bool CTimeSignatureChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  // These are exactly the ids GetToolId can return, so any time signature tool matches any
  // signature.
  const bool inSet = (toolId >= 16474 && toolId <= 16481) || toolId == 16497;
  if (mode & 1) return true;
  if ((toolFlags & 0x10) && inSet) return true;
  if ((toolFlags & 0x40) && (toolId == 0 || inSet)) return true;
  if (toolFlags & 0x100) return true;
  if (toolFlags & 0x100000) return true;
  // Flag 0x10 with no tool chosen is enough only together with 0x10000.
  return (toolFlags & 0x10) && (toolFlags & 0x10000) && toolId == 0;
}

int32_t CTimeSignatureChunk::GetToolId() const {
  const int32_t n = m_numerator, d = m_denominator;
  // Denominator 0 has its own ids for 4 and 2. Signatures not listed, such as 5/4, share 16497.
  if (n == 4 && d == 0) return 16474;
  if (n == 2 && d == 0) return 16475;
  if (n == 2 && d == 2) return 16476;
  if (n == 2 && d == 4) return 16477;
  if (n == 3 && d == 4) return 16478;
  if (n == 4 && d == 4) return 16479;
  if (n == 3 && d == 8) return 16480;
  if (n == 6 && d == 8) return 16481;
  return 16497;
}

int32_t CTimeSignatureChunk::GetBarDuration() const {
  if (m_denominator <= 0) return kWhole;
  // Multiplies before dividing to keep the fraction: 6/8 gives three quarters of kWhole. The
  // 64-bit product avoids overflow with large numerators.
  return static_cast<int32_t>(int64_t(m_numerator) * kWhole / m_denominator);
}

int32_t CTimeSignatureChunk::GetBeatDuration() const {
  if (m_denominator > 0) return kWhole / m_denominator;
  // With denominator 0 the whole note is shared among the numerator's beats, so 2 over 0 gives
  // half of kWhole.
  return m_numerator > 0 ? kWhole / m_numerator : kWhole;
}

void CTimeSignatureChunk::GetSignature(int32_t* numerator, int32_t* denominator) const {
  *numerator = m_numerator;
  *denominator = m_denominator == 0 ? m_numerator : m_denominator;
}

void CTimeSignatureChunk::SetSignature(int32_t numerator, int32_t denominator, bool courtesy) {
  // The same rule as in ReadBody, so neither way in can store a numerator below 1 or a negative
  // denominator.
  if (numerator < 1 || denominator < 0) {
    numerator = 4;
    denominator = 4;
  }
  m_numerator = numerator;
  m_denominator = denominator;
  m_courtesy = courtesy ? 1 : 0;
  // Runs after all three values are stored, so the columns update from the new signature.
  for (IChunkBarColumn* column : m_systems) column->UpdateMidiSystem();
}

void CTimeSignatureChunk::AddSystem(IChunkBarColumn* column, bool sort) {
  if (!column) return;
  // A listed column always names this signature (a column leaving it is taken off the
  // list first), so only a column that already names it needs looking for.
  const bool listed = column->GetTimeSignature() == this &&
                      std::find(m_systems.rbegin(), m_systems.rend(), column) != m_systems.rend();
  // Must follow the `listed` test, which relies on the column's previous link.
  column->SetTimeSignatureLink(this);
  if (!listed) {
    m_systems.push_back(column);
    // The list is kept in column order: a column joining at the end needs no sort.
    const size_t n = m_systems.size();
    // Comparing with the previous last column is enough while the list is in order: 3 after 2
    // needs no sort, 1 after 2 does.
    if (sort && n > 1 && m_systems[n - 2]->GetSystemIndex() > column->GetSystemIndex()) SortSystems();
  } else if (sort) {
    // The column is already listed, but its index may have changed since.
    SortSystems();
  }
  column->UpdateMidiSystem();
}

// On true the object has deleted itself and the caller must not touch it again. The empty check
// also runs for a null column.
bool CTimeSignatureChunk::RemoveSystem(IChunkBarColumn* column, bool deleteWhenEmpty) {
  if (column) {
    column->RestoreSavedMeasureValues();
    if (column->GetTimeSignature() == this) column->SetTimeSignatureLink(nullptr);
    // Taking a column out keeps the others in order. Columns usually leave from an end of
    // the run (a whole grid is torn down from its last column).
    if (!m_systems.empty() && m_systems.back() == column) {
      m_systems.pop_back();
    } else {
      // A column that is not listed is tolerated and removes nothing.
      auto it = std::find(m_systems.begin(), m_systems.end(), column);
      if (it != m_systems.end()) m_systems.erase(it);
    }
    column->UpdateMidiSystem();
  }
  if (deleteWhenEmpty && m_systems.empty()) {
    delete this;
    return true;
  }
  return false;
}

void CTimeSignatureChunk::SortSystems() {
  // Stable, so columns with equal indexes keep their relative order.
  std::stable_sort(m_systems.begin(), m_systems.end(), [](const IChunkBarColumn* a, const IChunkBarColumn* b) {
    return a->GetSystemIndex() < b->GetSystemIndex();
  });
}

CTimeSignatureChunk* DoInsertTimeSignature(IChunkBarColumn* column, uint32_t id) {
  if (!column) return nullptr;
  CTimeSignatureChunk* old = column->GetTimeSignature();
  // The column already begins this signature, so it is reused and the given id stays unused.
  if (old && old->IsFirstOwner(column)) return old;
  auto* signature = new CTimeSignatureChunk(id);
  if (old) {
    // The values must be copied before RemoveSystem, which may delete the old signature. Leaving
    // the old one before joining the new also keeps the column from being listed twice.
    signature->SetSignature(old->GetNumerator(), old->GetDenominator(), old->GetCourtesy());
    old->RemoveSystem(column, true);
  }
  signature->AddSystem(column, true);
  return signature;
}

void DoSetTimeSignature(CTimeSignatureChunk* signature, int32_t numerator, int32_t denominator, bool courtesy) {
  if (signature) signature->SetSignature(numerator, denominator, courtesy);
}
