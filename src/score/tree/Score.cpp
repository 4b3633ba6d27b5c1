/*
 * Keeps one score's ordered list of parts and the settings that go with it, and mirrors part,
 * tempo and drum changes into the linked CMidi when there is one. Loading fills the settings from
 * the score record in a fixed field order, and the drum part is first held as an id that is turned
 * into a pointer once the parts exist. Undoable setters offer an operation to the transaction and
 * fall back to the direct change when none is recorded. Pagination and drum patterns come from
 * installed functions shared by all scores, and changes to the layout advance a stamp.
 */
#include "score/tree/Score.h"

#include <algorithm>

#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiPart.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/ScoreOperations.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"

namespace {

// Shared by all scores. While it is null, GetDrumPatterns yields no patterns.
DrumPatternSequenceFactory g_drumPatternFactory = nullptr;

// Shared by all scores. While it is null, Repaginate only advances the layout stamp.
CScore::Paginator g_paginator = nullptr;

// 16384 is 2 to the 14th, so the shifts and halvings below stay exact: the shortest value, 9,
// gives 512, and its sixth dot still adds a whole 8.
constexpr int32_t kQuarterDuration = 16384;
constexpr int32_t kMinNoteValue = 1;
constexpr int32_t kMaxNoteValue = 9;
constexpr int32_t kMaxDots = 6;

// Duration of a note value with dots, a quarter (value 4) being 16384.
int64_t NoteDuration(int32_t noteValue, int32_t dots) {
  // Zero stands for a quarter. This has to come before the clamp, which would otherwise turn 0
  // into 1, a note of eight quarters.
  if (noteValue == 0) noteValue = 4;
  noteValue = std::clamp(noteValue, kMinNoteValue, kMaxNoteValue);
  dots = std::clamp(dots, 0, kMaxDots);
  // Each step below 4 doubles the length and each step above halves it: 3 gives 32768, 5 gives
  // 8192.
  const int64_t base = noteValue >= 4 ? int64_t(kQuarterDuration) >> (noteValue - 4)
                                      : int64_t(kQuarterDuration) << (4 - noteValue);
  int64_t total = base;
  int64_t addition = base;
  // Each dot adds half of the previous addition: a quarter with two dots is 16384 + 8192 + 4096 =
  // 28672.
  for (int32_t d = 0; d < dots; ++d) {
    addition /= 2;
    total += addition;
  }
  return total;
}

}  // namespace

void SetDrumPatternSequenceFactory(DrumPatternSequenceFactory factory) { g_drumPatternFactory = factory; }

CScore::CScore() : CScoreObject(kTag, 0) {
  m_portLeft.fill(kFullVolume);
  m_portRight.fill(kFullVolume);
}

// The score owns its parts. Each slot is nulled as its part goes, so the list holds no pointer to
// a deleted part while the later ones are destroyed. The pages in m_pages are only borrowed and
// are not deleted here.
CScore::~CScore() {
  for (CPart*& part : m_parts) {
    delete part;
    part = nullptr;
  }
  m_parts.clear();
}

// ---- Document and identity --------------------------------------------------------------------

std::atomic<uint32_t>* CScore::GetIdCounter() const {
  return m_document ? m_document->GetObjectIdCounter() : nullptr;
}

IPropertiesOwner* CScore::GetProperties() const { return m_document ? m_document->GetProperties() : nullptr; }

// Null when there is no partner, and also when the partner is not a CMidi, so callers test the
// result before each use.
CMidi* CScore::GetMidi() const { return dynamic_cast<CMidi*>(GetSyncPartner()); }

IMidiDocument* CScore::GetMidiDocument() { return m_document ? m_document->GetMidiDocument() : nullptr; }

// ---- Parts ------------------------------------------------------------------------------------

CPart* CScore::GetPart(int32_t index) const {
  if (index < 0 || index >= GetPartCount()) return nullptr;
  return m_parts[static_cast<size_t>(index)];
}

CPart* CScore::FindPartById(uint32_t id) {
  for (CPart* part : m_parts)
    if (part->GetObjectId() == id) return part;
  return nullptr;
}

int32_t CScore::IndexOfPart(const CPart* part) const {
  for (size_t i = 0; i < m_parts.size(); ++i)
    if (m_parts[i] == part) return static_cast<int32_t>(i);
  return -1;
}

int32_t CScore::IndexOfPage(const CPageLayout* page) const {
  for (size_t i = 0; i < m_pages.size(); ++i)
    if (m_pages[i] == page) return static_cast<int32_t>(i);
  return -1;
}

// The parts are renumbered before the MIDI step because the MIDI part goes in at the part's own
// index. Unlike InsertPartAt this does not paginate, so a caller adding several parts, such as
// Clone, can do that once at the end.
void CScore::AddPart(CPart* part) {
  if (!part) return;
  m_parts.push_back(part);
  RenumberParts();
  part->SetScore(this);
  if (CMidi* midi = GetMidi())
    if (CMidiPart* midiPart = part->GetMidiPart()) midi->InsertPart(part->GetIndex(), midiPart);
}

void CScore::InsertPartAt(int32_t index, CPart* part) {
  if (!part) return;
  // Out-of-range positions are accepted: a negative index inserts in front, one past the count
  // appends.
  index = std::clamp(index, 0, GetPartCount());
  m_parts.insert(m_parts.begin() + index, part);
  RenumberParts();
  part->SetScore(this);
  Repaginate(nullptr);
  if (CMidi* midi = GetMidi())
    if (CMidiPart* midiPart = part->GetMidiPart()) midi->InsertPart(part->GetIndex(), midiPart);
}

void CScore::RemovePartAt(int32_t index) {
  CPart* part = GetPart(index);
  if (!part) return;
  m_parts.erase(m_parts.begin() + index);
  // Both the pointer and the id are cleared: the pointer would dangle after the delete, and the id
  // would still be written by the next save. The drum track itself stays.
  if (m_drumPart == part) {
    m_drumPart = nullptr;
    m_drumPartId = 0;
  }
  // Must come before the delete, since the MIDI part is reached through the part.
  if (CMidi* midi = GetMidi())
    if (CMidiPart* midiPart = part->GetMidiPart()) midi->RemovePart(midiPart, true);
  delete part;
  RenumberParts();
}

void CScore::RenumberParts() {
  for (size_t i = 0; i < m_parts.size(); ++i) m_parts[i]->SetIndex(static_cast<int32_t>(i));
}

CPart* CScore::GetFirstSelectedPart() const {
  for (CPart* part : m_parts)
    if (part->GetSavedSelection()) return part;
  return nullptr;
}

// Visits every part without stopping early, and returns how many of them reported a selection, not
// how many objects are selected.
int32_t CScore::SaveSelections() {
  int32_t count = 0;
  for (CPart* part : m_parts)
    if (part->SaveSelection()) ++count;
  return count;
}

// The document is set before any part is cloned, so a part's Clone already finds it through the
// new score. A part that fails to clone ends the whole copy, and the unique_ptr frees what was
// built so far. Port volumes, percussion levels, view mode and instrument system are not copied
// and keep a new score's defaults.
std::unique_ptr<CScore> CScore::Clone(IScoreDocument* document, const CPart* part) const {
  auto copy = std::make_unique<CScore>();
  copy->m_document = document;
  std::vector<const CPart*> sources;
  if (part)
    sources.push_back(part);
  else
    sources.assign(m_parts.begin(), m_parts.end());
  for (const CPart* source : sources) {
    std::unique_ptr<CPart> clone = source->Clone(copy.get());
    if (!clone) return nullptr;
    CPart* added = clone.release();
    copy->AddPart(added);
    // The link is made to the new part and its own id, not the source's. When a single part other
    // than the drum part is cloned, the copy gets the drum track but no drum part.
    if (source == m_drumPart) {
      copy->m_drumPart = added;
      copy->m_drumPartId = added->GetObjectId();
    }
  }
  copy->m_textStyles = m_textStyles;
  copy->m_instruments = m_instruments;
  copy->m_drumTrack = m_drumTrack;
  copy->m_tempoNoteValue = m_tempoNoteValue;
  copy->m_tempoDots = m_tempoDots;
  copy->m_tempoRate = m_tempoRate;
  copy->m_title = m_title;
  copy->m_composer = m_composer;
  copy->m_recognizedLayout = m_recognizedLayout;
  copy->Repaginate(nullptr);
  return copy;
}

void CScore::CollectInto(CScoreObjectList& list) {
  for (CPart* part : m_parts) part->CollectInto(list);
}

// ---- The score record -------------------------------------------------------------------------

bool CScore::ReadRuzHeader(RuzStreamReader& reader) {
  // The record has no field names, so reads must follow the order of WriteRuzHeaderFields, and
  // each later field is read only if the file's version is new enough to hold it. A skipped field
  // keeps the value the score already has, except the drum part id, which becomes 0.
  const uint16_t version = reader.Version();
  m_title = reader.ReadStdString();
  m_composer = reader.ReadStdString();
  m_tempoNoteValue = reader.ReadU16();
  m_tempoDots = reader.ReadU8();
  m_tempoRate = reader.ReadU16();
  m_instruments.Read(reader);
  if (reader.Failed() || !m_textStyles.Read(reader)) return false;
  m_textStyles.CompleteFixedStyles();
  // Document settings: into the document's store, or read into a scratch store and dropped.
  IPropertiesOwner* properties = GetProperties();
  IPropertiesOwner scratch;
  if (!properties) {
    scratch.CreatePreferenceSet(false);
    scratch.CreateInternalSet(false);
    properties = &scratch;
  }
  // The reader is marked as failed too, so that code looking only at the stream sees the error.
  if (!properties->ReadFromRuz(reader)) {
    reader.SetFailed();
    return false;
  }
  // The state is read even without a document to take it, because its bytes have to be consumed
  // before the drum track can be read.
  if (version >= kVersionPaletteState) {
    CPaletteState* state = m_document ? m_document->GetPaletteState() : nullptr;
    CPaletteState dropped;
    (state ? *state : dropped).Read(reader);
  }
  m_drumTrack.Read(reader);
  // Only the id is known here. ResolveDrumPart looks up the part after the parts have been loaded.
  m_drumPartId = version >= kVersionDrumPartId ? reader.ReadU32() : 0;
  // Older files carry 25 more bytes at this point, which fill bytes 100 to 124 of the reader's
  // voice map. They must be consumed even if unused, or the fields after them would be read from
  // the wrong place.
  if (version < kVersionFiveVoiceTables) {
    auto& map = reader.ScoreVoiceMap();
    reader.ReadRaw(map.data() + 4 * 25, 25);
  }
  if (version >= kVersionPortVolumes) {
    for (int32_t port = 0; port < kPorts; ++port) {
      m_portLeft[static_cast<size_t>(port)] = reader.ReadU16();
      m_portRight[static_cast<size_t>(port)] = reader.ReadU16();
    }
  }
  // The document's percussion instrument is changed only if both numbers were read without error.
  // The score keeps its own copy as well, which a save uses when no instrument can supply the
  // values.
  if (version >= kVersionPercussionLevels) {
    const uint32_t pan = reader.ReadU32();
    const uint32_t volume = reader.ReadU32();
    CMidiInstrumentList* instruments = m_document ? m_document->GetInstrumentList() : nullptr;
    if (instruments && !reader.Failed()) {
      if (CMidiInstrument* percussion = instruments->GetPercussionInstrument()) {
        percussion->SetPan(static_cast<int32_t>(pan));
        percussion->SetVolume(static_cast<int32_t>(volume));
      }
    }
    m_percussionPan = pan;
    m_percussionVolume = volume;
  }
  if (version >= kVersionLayoutFlag) m_recognizedLayout = reader.ReadU8() != 0;
  return !reader.Failed();
}

// Writes every field without a version test, so the stream has to carry a version of at least 581,
// the newest one ReadRuzHeader checks for. The 25 voice map bytes of files before 576 are
// accordingly not written.
void CScore::WriteRuzHeaderFields(RuzStreamWriter& writer) const {
  writer.WriteStdString(m_title);
  writer.WriteStdString(m_composer);
  writer.WriteU16(static_cast<uint16_t>(m_tempoNoteValue));
  writer.WriteU8(static_cast<uint8_t>(m_tempoDots));
  writer.WriteU16(static_cast<uint16_t>(m_tempoRate));
  m_instruments.Write(writer);
  m_textStyles.Write(writer);
  if (IPropertiesOwner* properties = GetProperties()) {
    properties->WriteToRuz(writer);
  } else {
    // An empty settings block: the end marker of each set.
    writer.WriteU32(0);
    writer.WriteU32(0);
  }
  const CPaletteState* state = m_document ? m_document->GetPaletteState() : nullptr;
  (state ? *state : CPaletteState()).Write(writer);
  m_drumTrack.Write(writer);
  // The linked part's current id wins. The stored id is the fallback while the link is unresolved
  // or its part was not found, so saving does not lose it.
  writer.WriteU32(m_drumPart ? m_drumPart->GetObjectId() : m_drumPartId);
  for (int32_t port = 0; port < kPorts; ++port) {
    writer.WriteU16(static_cast<uint16_t>(m_portLeft[static_cast<size_t>(port)]));
    writer.WriteU16(static_cast<uint16_t>(m_portRight[static_cast<size_t>(port)]));
  }
  // The kept values are the fallback; a percussion instrument in the document's list overrides
  // both.
  uint32_t pan = m_percussionPan;
  uint32_t volume = m_percussionVolume;
  if (CMidiInstrumentList* instruments = m_document ? m_document->GetInstrumentList() : nullptr) {
    if (const CMidiInstrument* percussion = instruments->PeekPercussionInstrument()) {
      pan = static_cast<uint32_t>(percussion->GetPan());
      volume = static_cast<uint32_t>(percussion->GetVolume());
    }
  }
  writer.WriteU32(pan);
  writer.WriteU32(volume);
  writer.WriteU8(m_recognizedLayout ? 1 : 0);
}

// The part ids come first, in score order, ahead of the fields that ReadRuzHeader expects.
void CScore::WriteRuzHeader(RuzStreamWriter& writer) const {
  writer.BeginRecord(kTag, GetObjectId());
  std::vector<uint32_t> ids;
  ids.reserve(m_parts.size());
  for (const CPart* part : m_parts) ids.push_back(part->GetObjectId());
  writer.WriteIdList(ids);
  WriteRuzHeaderFields(writer);
  writer.EndRecord();
}

// ---- Settings ---------------------------------------------------------------------------------

void CScore::GetDefaultTempo(int32_t& noteValue, int32_t& dots, int32_t& rate) const {
  noteValue = m_tempoNoteValue;
  dots = m_tempoDots;
  rate = m_tempoRate;
}

// Scales the rate by the note's length in quarters: 60 dotted halves give 60 x 49152 / 16384 =
// 180. The product is 64-bit so that it cannot overflow, and a result that rounds down to 0, such
// as one eighth a minute, is raised to 1.
int32_t CScore::ComputeTempoInQuarters(int32_t noteValue, int32_t dots, int32_t rate) {
  const int64_t tempo = int64_t(rate) * NoteDuration(noteValue, dots) / kQuarterDuration;
  return static_cast<int32_t>(std::clamp<int64_t>(tempo, 1, 0x7fffffff));
}

int32_t CScore::ComputeDefaultTempo() const {
  return ComputeTempoInQuarters(m_tempoNoteValue, m_tempoDots, m_tempoRate);
}

// The MIDI tempo event takes the tempo converted to quarters, while the score keeps the note
// value, dots and rate as given.
void CScore::SetDefaultTempo(int32_t noteValue, int32_t dots, int32_t rate) {
  m_tempoNoteValue = noteValue;
  m_tempoDots = dots;
  m_tempoRate = rate;
  if (CMidi* midi = GetMidi())
    if (CMidiTempo* tempo = midi->GetTempoEvent()) tempo->SetBpm(ComputeDefaultTempo());
}

// Without a transaction the change is made at once and its own result returned. With one, it gets
// a step of its own, and the direct call runs only when no operation was recorded, so the change
// is not made twice.
bool CScore::SetDefaultTempoUndoable(CUndoTransaction* transaction, int32_t noteValue, int32_t dots, int32_t rate) {
  if (!transaction) return DoSetScoreDefaultTempo(this, noteValue, dots, rate);
  transaction->Begin(kStepSetDefaultTempo);
  if (!score_ops::Record(transaction, [&](IScoreOperationFactory& f) {
        return f.ScoreDefaultTempo(*this, noteValue, dots, rate);
      }))
    DoSetScoreDefaultTempo(this, noteValue, dots, rate);
  transaction->End();
  return true;
}

bool CScore::SetParamUndoable(CUndoTransaction* transaction, int32_t index, bool value) {
  if (score_ops::Record(transaction, [&](IScoreOperationFactory& f) { return f.ScoreParam(*this, index, value); }))
    return true;
  // With an open step and an operation factory, a change that could not be recorded is refused, so
  // the flag cannot change behind the history's back. In the other cases it is set directly.
  if (transaction && transaction->IsOpen() && GetScoreOperationFactory()) return false;
  return DoSetScoreParam(this, index, value);
}

// The ids are drawn before the insertion and handed to whichever path runs, so the new part is
// known by partId either way. It is then looked up by that id rather than by index, which gives
// null if nothing was inserted.
CPart* CScore::InsertNewPartUndoable(CUndoTransaction* transaction, int32_t index) {
  if (!transaction) return nullptr;
  const uint32_t partId = transaction->NewObjectId();
  transaction->Begin(kStepInsertPart);
  std::array<uint32_t, 5> ids;
  for (uint32_t& id : ids) id = transaction->NewObjectId();
  if (!score_ops::Record(transaction, [&](IScoreOperationFactory& f) { return f.PartIns(*this, index, partId, ids); }))
    DoInsertPart(this, index, partId, ids);
  CPart* part = FindPartById(partId);
  transaction->End();
  return part;
}

void CScore::ApplyCutTimeDefaultTempo(CUndoTransaction* transaction) {
  CPart* part = GetPart(0);
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  CSystem* first = grid ? grid->GetFirstSystem() : nullptr;
  const CTimeSignatureChunk* time = first ? first->GetTimeSignature() : nullptr;
  if (!time) return;
  // Value 3 is a half note, so the tempo set is 60 halves, or 60 x 32768 / 16384 = 120 quarters a
  // minute. Only the time signature of the very first column counts; later changes of time are not
  // looked at.
  if (time->GetNumerator() == 2 && (time->GetDenominator() == 2 || time->GetDenominator() == 0))
    SetDefaultTempoUndoable(transaction, 3, 0, 60);
}

void CScore::ScaleTextSizesUndoable(CUndoTransaction* transaction, int32_t percent) {
  // The sizes are changed in a copy, so the score still holds its old styles when the operation is
  // made.
  CETextStyleMgr styles = m_textStyles;
  for (int i = CETextStyleMgr::kFixedStyles; i < styles.GetStyleCount(); ++i) {
    CETextStyleMgr::Style* style = styles.GetStyleMutable(i);
    // Multiplying before dividing keeps the precision, and the 64-bit product avoids overflow. The
    // division drops the fraction towards zero: a height of -15 at 110 percent gives -1650 / 100 =
    // -16.
    style->font.lfHeight = static_cast<int32_t>(int64_t(percent) * style->font.lfHeight / 100);
  }
  if (!score_ops::Record(transaction, [&](IScoreOperationFactory& f) { return f.ScoreTextStyles(*this, styles); }))
    DoSetScoreTextStyles(this, styles);
  for (CPart* part : m_parts) part->ScaleLayoutUndoable(transaction, percent);
}

// Mode 3 makes Repaginate ask for the long view; every other mode gives normal pages.
void CScore::SetViewMode(int32_t mode) {
  m_viewMode = mode;
  Repaginate(nullptr);
}

// Takes the instrument table and text styles only; title, tempo, drum track and the rest stay as
// they are.
void CScore::CopySettingsFrom(const CScore& other) {
  m_instruments = other.m_instruments;
  m_textStyles = other.m_textStyles;
}

void CScore::SetDrumTrack(const CDrumStyleRangeList* track, CPart* part) {
  if (track)
    m_drumTrack = *track;
  else
    m_drumTrack.Clear();
  m_drumPart = part;
  m_drumPartId = part ? part->GetObjectId() : 0;
  // The cached patterns belong to the old track, so they are dropped before the GetDrumPatterns
  // call below, which would otherwise hand them back. The CMidi gets null as its drum part when
  // there is no part or no patterns.
  m_drumPatterns.reset();
  m_drumPatternsBuilt = false;
  if (CMidi* song = GetMidi()) song->SetAutoDrumPart(part && GetDrumPatterns() ? part->GetMidiPart() : nullptr);
}

// The flag is set even when the result is null, so an empty track is not tried again on each call.
// The cached answer, null included, stands until SetDrumTrack clears it; a factory installed after
// the first call has no effect before then.
IDrumPatternSequence* CScore::GetDrumPatterns() {
  if (!m_drumPatternsBuilt) {
    m_drumPatternsBuilt = true;
    m_drumPatterns = g_drumPatternFactory ? g_drumPatternFactory(m_drumTrack) : nullptr;
  }
  return m_drumPatterns.get();
}

// Needs the parts to be in the list already. The id is kept when no part matches, so a later save
// still writes it.
void CScore::ResolveDrumPart() {
  m_drumPart = m_drumPartId ? FindPartById(m_drumPartId) : nullptr;
}

int32_t CScore::GetPortLeftVolume(int32_t port) const {
  return port >= 0 && port < kPorts ? m_portLeft[static_cast<size_t>(port)] : 0;
}

int32_t CScore::GetPortRightVolume(int32_t port) const {
  return port >= 0 && port < kPorts ? m_portRight[static_cast<size_t>(port)] : 0;
}

// Ports outside 0 to 31 are ignored. The linked CMidi is not told; CopyPortVolumesTo passes the
// volumes on.
void CScore::SetPortVolumes(int32_t port, int32_t left, int32_t right) {
  if (port < 0 || port >= kPorts) return;
  m_portLeft[static_cast<size_t>(port)] = left;
  m_portRight[static_cast<size_t>(port)] = right;
}

void CScore::SetMidi(CMidi* song) {
  // Stops at once when the song is already linked, which also ends the exchange should AttachScore
  // call back here. For that the partner has to be set before AttachScore is called.
  if (GetMidi() == song) return;
  SetSyncPartner(song);
  if (song) song->AttachScore(this);
}

void CScore::CopyPortVolumesTo(CMidi* song) {
  if (!song) return;
  for (int32_t port = 0; port < kPorts; ++port) {
    song->SetPortLeftVolume(m_portLeft[static_cast<size_t>(port)], port);
    song->SetPortRightVolume(m_portRight[static_cast<size_t>(port)], port);
  }
}

// ---- Layout stamp and pagination --------------------------------------------------------------

void CScore::AdvanceLayoutStamp() { m_layoutStamp = m_layoutStamp == -1 ? 1 : m_layoutStamp + 1; }

void CScore::SetPaginator(Paginator paginator) { g_paginator = paginator; }

// The stamp advances even without a paginator or parts, so a caller can rely on it changing after
// each call.
int32_t CScore::Repaginate(CPart* part) {
  if (g_paginator) {
    if (part)
      g_paginator(*part, m_viewMode == 3);
    else
      for (CPart* p : m_parts) g_paginator(*p, m_viewMode == 3);
  }
  AdvanceLayoutStamp();
  return 1;
}

// Collects the parts' pages in part order, so IndexOfPage gives a position within the whole score.
// The pointers are borrowed: the list has to be built again once a part replaces or deletes its
// pages.
void CScore::RebuildPageList() {
  m_pages.clear();
  size_t total = 0;
  for (const CPart* part : m_parts) total += static_cast<size_t>(part->GetPageCount());
  m_pages.reserve(total);
  for (const CPart* part : m_parts) part->AppendPagesTo(m_pages);
  AdvanceLayoutStamp();
}

// ---- Page images ------------------------------------------------------------------------------

bool CScore::HasPageImages() const {
  return std::any_of(m_parts.begin(), m_parts.end(), [](const CPart* p) { return p->HasPageImages(); });
}

bool CScore::CheckPageImages() const {
  // A score without parts passes, whereas HasPageImages is false for it.
  return std::all_of(m_parts.begin(), m_parts.end(), [](const CPart* p) { return p->CheckPageImages(); });
}

void CScore::FillPageImageRows(std::vector<CPartPageImageList::AssociationRow>& rows) const {
  for (const CPart* part : m_parts) part->FillPageImageRows(rows);
}

bool CScore::SetPartPageImage(int32_t partIndex, int32_t slot, const std::string& fileName, int32_t pageNumber,
                              int32_t pageCount) {
  CPart* part = GetPart(partIndex);
  return part && part->SetPageImage(slot, fileName, pageNumber, pageCount);
}

void CScore::CollectPageImageLists(std::vector<std::vector<int32_t>>& lists) const {
  // One entry per part, at the part's index, even for parts that have no images.
  lists.resize(m_parts.size());
  for (size_t i = 0; i < m_parts.size(); ++i) m_parts[i]->CollectPageImages(lists[i]);
}

// ---- Score-wide edits -------------------------------------------------------------------------

bool CScore::CompressVelocities(CUndoTransaction* transaction, double factor) {
  // One step encloses the changes of all parts, so they are undone together. Without a transaction
  // the parts are still changed, only with no step around them.
  if (transaction) transaction->Begin(kStepChangeVelocity);
  bool any = false;
  for (CPart* part : m_parts)
    if (part->CompressVelocities(transaction, factor)) any = true;
  if (transaction) transaction->End();
  return any;
}

bool CScore::ResetVelocities(CUndoTransaction* transaction) {
  if (transaction) transaction->Begin(kStepChangeVelocity);
  bool any = false;
  for (CPart* part : m_parts)
    if (part->ResetVelocities(transaction)) any = true;
  if (transaction) transaction->End();
  return any;
}

// Opens no step of its own, so a caller wanting a single undo step has to open it.
bool CScore::AlignPlacements(CUndoTransaction* transaction, uint32_t tag, bool selectedOnly) {
  bool any = false;
  // The grid's call stands before "|| any" on purpose: the other way round, the first success
  // would skip all remaining parts.
  for (CPart* part : m_parts)
    if (CSystemManager* grid = part ? part->GetSystemManager() : nullptr)
      any = grid->AlignPlacements(transaction, tag, selectedOnly) || any;
  return any;
}

// ---- IScorePathResolver -----------------------------------------------------------------------

CScoreObject* CScore::FindStaffById(CScoreObject* part, uint32_t id) {
  // In this and the lookups below, the cast turns a null or an object of the wrong type into null.
  // A path can therefore be followed level by level, each result passed to the next call, and a
  // missing object simply ends in null.
  auto* p = dynamic_cast<CPart*>(part);
  return p ? p->FindStaffById(id) : nullptr;
}

CScoreObject* CScore::FindSystemById(CScoreObject* part, uint32_t id) {
  auto* p = dynamic_cast<CPart*>(part);
  return p ? p->FindSystemById(id) : nullptr;
}

CScoreObject* CScore::FindMeasureInSystem(CScoreObject* system, uint32_t id) {
  auto* s = dynamic_cast<CSystem*>(system);
  return s ? s->FindMeasureById(id) : nullptr;
}

CScoreObject* CScore::FindMeasureInStaff(CScoreObject* staff, uint32_t id) {
  auto* s = dynamic_cast<CStaff*>(staff);
  return s ? s->FindMeasureById(id) : nullptr;
}

CScoreObject* CScore::FindChunkById(CScoreObject* measure, uint32_t id) {
  auto* m = dynamic_cast<CMeasure*>(measure);
  if (!m) return nullptr;
  // Searches the bar's chunks one by one, so the cost grows with the content of the bar.
  for (CMeasureChunk* chunk : m->GetChunks())
    if (chunk->GetObjectId() == id) return chunk;
  return nullptr;
}

CScoreObject* CScore::FindChildById(CScoreObject* chunk, uint32_t id) {
  auto* c = dynamic_cast<CChunk*>(chunk);
  return c ? c->FindChildById(id) : nullptr;
}
