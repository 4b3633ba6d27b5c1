/*
 * Keeps one row of the score grid: its measures by column, the spanning marks it owns and one MIDI
 * instrument per voice. Names, program, transposition and colour fall back to an entry of an
 * instrument table. Undoable edits are offered to the transaction first and applied directly when
 * nothing was recorded. Loading has a fixed order: ReadBody stores ids and makes empty slots,
 * ResolveLink puts the loaded objects in place, and FinishLoad fills the gaps, registers the
 * instruments and rebuilds what depends on them.
 */
#include "score/tree/Staff.h"

#include <algorithm>

#include "base/StringTable.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiTrack.h"
#include "score/model/PedalChunks.h"
#include "score/model/Chunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreRecords.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"

namespace {
// Rows of m_linkIds: the part's single id, one id per measure column, and the ids of the spanning
// marks.
enum Row : size_t { kRowPart = 0, kRowMeasures = 1, kRowMarks = 2 };
// Record versions from which ReadBody expects the extra fields. A version 525 record, for example,
// has port, channel, lock, transposition and program per voice, but no volume, pan, mute or solo.
// Changing a number shifts the reading of existing files.
constexpr uint16_t kFirstVersionWithVoices = 521;
constexpr uint16_t kFirstVersionWithMixer = 527;
constexpr uint16_t kFirstVersionWithMixerFlags = 530;
constexpr uint16_t kFirstVersionWithVoiceMap = 576;

// One pointer shared by all staves and not owned here. It is null until SetStaffServices is
// called, so its users test it first.
IStaffServices* g_services = nullptr;

// Decides which loaded objects ResolveLink puts among the marks; an object whose tag is missing
// here would not be attached to the staff.
bool IsSpanningDataTag(uint32_t tag) {
  static constexpr uint32_t kTags[] = {ruz::MakeTag("acc-"), ruz::MakeTag("al8-"), ruz::MakeTag("bea-"),
                                       ruz::MakeTag("cre-"), ruz::MakeTag("dyn-"), ruz::MakeTag("gli-"),
                                       ruz::MakeTag("oss-"), ruz::MakeTag("ped-"), ruz::MakeTag("slu-"),
                                       ruz::MakeTag("tie-"), ruz::MakeTag("tre-"), ruz::MakeTag("tri-"),
                                       ruz::MakeTag("tup-")};
  return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

// MIDI data bytes: 0..127; anything else from a file is clamped.
uint8_t MidiByte(uint8_t value) { return value > 127 ? 127 : value; }
}  // namespace

IStaffServices* GetStaffServices() { return g_services; }
void SetStaffServices(IStaffServices* services) { g_services = services; }

CStaff::CStaff(uint32_t id) : CScoreObject(ruz::MakeTag("staf"), id) { ResetLinkTable(); }

// Marks are owned and deleted. Measures are only detached, and instruments are deleted only under
// the conditions below.
CStaff::~CStaff() {
  // The list is emptied before the marks are deleted, so a mark that calls back into the staff
  // finds no half-deleted entries.
  std::vector<CScoreObject*> marks;
  marks.swap(m_marks);
  for (CScoreObject* mark : marks) delete mark;
  // A measure that already points to another staff keeps that link.
  for (CMeasure* measure : m_measures)
    if (measure && measure->GetStaff() == this) measure->SetStaffRaw(nullptr);
  for (int32_t v = 0; v < kVoices; ++v) {
    CMidiInstrument* instrument = m_voiceInstruments[static_cast<size_t>(v)];
    if (!instrument) continue;
    if (instrument->GetStaff() == this) instrument->SetStaff(nullptr, -1);
    // The flag says this staff made the instrument; an instrument that has an owner by now is left
    // to that owner.
    if (m_ownsInstrument[static_cast<size_t>(v)] && !instrument->GetOwner()) delete instrument;
  }
}

// ---- Grid membership -------------------------------------------------------------------------

void CStaff::InitStaff(CSystemManager* manager, int32_t row, int32_t measureSlots) {
  m_manager = manager;
  m_row = row;
  // A negative count is taken as 0. The slots stay null until measures are set or completed.
  m_measures.assign(static_cast<size_t>(std::max(measureSlots, 0)), nullptr);
  // Called for its side effect of creating the instruments. The manager has to be set before this,
  // since the document's instrument list is reached through it.
  for (int32_t v = 0; v < kVoices; ++v) GetVoiceInstrument(v);
}

// The manager's order decides. The stored m_row only serves a staff without a manager or one the
// manager does not list.
int32_t CStaff::GetIndex() const {
  if (!m_manager) return m_row;
  const int32_t index = m_manager->IndexOfStaff(this);
  return index < 0 || index == CSystemManager::kNotFound ? m_row : index;
}

CMidiTrack* CStaff::GetMidiTrack() const { return dynamic_cast<CMidiTrack*>(GetSyncPartner()); }

CPart* CStaff::GetPart() const { return m_manager ? m_manager->GetOwnerPart() : nullptr; }
std::atomic<uint32_t>* CStaff::GetIdCounter() const { return m_manager ? m_manager->GetIdCounter() : nullptr; }

CStaff* CStaff::GetNext() const { return m_manager ? m_manager->GetStaff(GetIndex() + 1) : nullptr; }
CStaff* CStaff::GetPrev() const {
  const int32_t index = GetIndex();
  return m_manager && index > 0 ? m_manager->GetStaff(index - 1) : nullptr;
}

CMeasure* CStaff::GetMeasureAt(int32_t column) const {
  if (column < 0 || static_cast<size_t>(column) >= m_measures.size()) return nullptr;
  return m_measures[static_cast<size_t>(column)];
}

// Column 5 in a row of three grows it to six, with columns 3 and 4 left null. A measure that was
// in the slot is neither deleted nor detached, so the caller must still hold it. Negative columns
// are ignored.
void CStaff::SetMeasure(int32_t column, CMeasure* measure) {
  if (column < 0) return;
  if (static_cast<size_t>(column) >= m_measures.size()) m_measures.resize(static_cast<size_t>(column) + 1, nullptr);
  m_measures[static_cast<size_t>(column)] = measure;
  if (measure) measure->SetStaffRaw(this);
}

// Later columns move one to the right. A negative column, or one at or past the end, appends.
void CStaff::InsertMeasure(int32_t column, CMeasure* measure) {
  if (measure) measure->SetStaffRaw(this);
  if (column < 0 || static_cast<size_t>(column) >= m_measures.size())
    m_measures.push_back(measure);
  else
    m_measures.insert(m_measures.begin() + column, measure);
}

// Hands the measure to the caller without deleting it or clearing its staff pointer.
CMeasure* CStaff::RemoveMeasureAt(int32_t column, bool keepSlot) {
  if (column < 0 || static_cast<size_t>(column) >= m_measures.size()) return nullptr;
  CMeasure* measure = m_measures[static_cast<size_t>(column)];
  m_measures[static_cast<size_t>(column)] = nullptr;
  // Closes all the empty slots of the row, not just the one emptied here: taking column 2 out of
  // A, null, B, C leaves A, C.
  if (!keepSlot) m_measures.erase(std::remove(m_measures.begin(), m_measures.end(), nullptr), m_measures.end());
  return measure;
}

// Gives the empty slots new measures without asking whether the column already has one for this
// row, and leaves slots without a column null. CompleteMeasures does both of these differently.
void CStaff::CreateMissingMeasuresRaw() {
  if (!m_manager) return;
  for (size_t column = 0; column < m_measures.size(); ++column) {
    if (m_measures[column]) continue;
    CSystem* system = m_manager->GetSystem(static_cast<int32_t>(column));
    if (!system) continue;
    auto* measure = new CMeasure(m_manager->NewObjectId());
    measure->LinkToGrid(system, this);
    // LinkToGrid may have filled the slot already, so it is looked at again.
    if (!m_measures[column]) SetMeasure(static_cast<int32_t>(column), measure);
  }
}

// Each turn fills the first empty slot or drops the empty ones, then searches afresh, because
// linking a measure can change the row. The loop ends when no slot is null.
void CStaff::CompleteMeasures() {
  for (;;) {
    auto it = std::find(m_measures.begin(), m_measures.end(), nullptr);
    if (it == m_measures.end()) return;
    const int32_t column = static_cast<int32_t>(it - m_measures.begin());
    CSystem* system = m_manager ? m_manager->GetSystem(column) : nullptr;
    // No column stands behind this slot, or there is no manager. All empty slots are dropped, and
    // the measures after them move left.
    if (!system) {
      m_measures.erase(std::remove(m_measures.begin(), m_measures.end(), nullptr), m_measures.end());
      continue;
    }
    const int32_t row = GetIndex();
    // The column may already hold a measure for this row; taking it over avoids a second one in
    // the same cell.
    if (CMeasure* measure = system->GetMeasure(row)) {
      SetMeasure(column, measure);
      continue;
    }
    auto* measure = new CMeasure(m_manager->NewObjectId());
    measure->LinkToGrid(system, this);
    // Row and column must name the same measure. Only the side that LinkToGrid left empty is set.
    if (!m_measures[static_cast<size_t>(column)]) SetMeasure(column, measure);
    if (!system->GetMeasure(row)) system->SetMeasure(row, measure);
  }
}

// Tries the index of the measure's own column first and trusts it only if that slot really holds
// the measure; otherwise the whole row is searched. The answer is -1 for null or a measure not in
// this row.
int32_t CStaff::IndexOfMeasure(const CMeasure* measure) const {
  if (!measure) return -1;
  if (CSystem* system = measure->GetSystem()) {
    const int32_t index = system->GetIndex();
    if (index >= 0 && static_cast<size_t>(index) < m_measures.size() && m_measures[static_cast<size_t>(index)] == measure)
      return index;
  }
  auto it = std::find(m_measures.begin(), m_measures.end(), measure);
  return it == m_measures.end() ? -1 : static_cast<int32_t>(it - m_measures.begin());
}

CMeasure* CStaff::FindMeasureById(uint32_t id) const {
  for (CMeasure* measure : m_measures)
    if (measure && measure->GetObjectId() == id) return measure;
  return nullptr;
}

// Null asks for the first measure. After the last one, or for a measure of another staff, the
// answer is null.
CMeasure* CStaff::GetNextMeasure(const CMeasure* measure) const {
  if (m_measures.empty()) return nullptr;
  if (!measure) return m_measures.front();
  const int32_t index = IndexOfMeasure(measure);
  return index < 0 ? nullptr : GetMeasureAt(index + 1);
}

// Null slots count as empty, so a staff without measures is empty too.
bool CStaff::IsEmpty() const {
  for (CMeasure* measure : m_measures)
    if (measure && !measure->IsEmpty()) return false;
  return true;
}

bool CStaff::HasVisibleMeasure() const {
  for (CMeasure* measure : m_measures)
    if (measure && measure->IsVisible()) return true;
  return false;
}

// The place is counted after the mark has been taken out: moving A to place 2 in A, B, C, D gives
// B, C, A, D. A place past the end means last, and a mark not in the list is ignored.
void CStaff::PlaceSpanningMark(CScoreObject* mark, size_t place) {
  const auto at = std::find(m_marks.begin(), m_marks.end(), mark);
  if (at == m_marks.end()) return;
  m_marks.erase(at);
  m_marks.insert(m_marks.begin() + static_cast<std::ptrdiff_t>(std::min(place, m_marks.size())), mark);
}

CScoreObject* CStaff::FindLongChunkDataById(uint32_t id) const {
  for (CScoreObject* mark : m_marks)
    if (mark->GetObjectId() == id) return mark;
  return nullptr;
}

// Only takes the mark off the list. From here on the staff's destructor will not delete it.
void CStaff::RemoveLongChunkData(CScoreObject* mark) {
  m_marks.erase(std::remove(m_marks.begin(), m_marks.end(), mark), m_marks.end());
}

// ---- Names and instruments -------------------------------------------------------------------

const IStaffInstrumentTable* CStaff::InstrumentTable() const {
  // A table from the services goes before the part's own one.
  if (g_services)
    if (const IStaffInstrumentTable* table = g_services->GetInstrumentTable(*this)) return table;
  CPart* part = GetPart();
  return part ? part->GetInstrumentTable() : nullptr;
}

std::string CStaff::EntryName(bool shortName) const {
  const IStaffInstrumentTable* table = InstrumentTable();
  if (!table || table->GetCount() <= 0) return {};
  // An index outside the table, which a file may bring, is read as entry 0. EntryIndex follows the
  // same rule.
  const int32_t index = m_instrument >= 0 && m_instrument < table->GetCount() ? m_instrument : 0;
  return shortName ? table->GetShortName(index) : table->GetName(index);
}

std::string CStaff::GetName() const {
  // Ossia staves show a fixed name by kind, whatever is stored in m_name.
  if (m_ossiaKind == 1) return cant::LoadString(kNameOssiaTop);
  if (m_ossiaKind == 2) return cant::LoadString(kNameOssiaBottom);
  if (!m_name.empty()) return m_name;
  return EntryName(false);
}

std::string CStaff::GetAbbreviation() const {
  if (m_ossiaKind != 0) return {};
  if (!m_abbreviation.empty()) return m_abbreviation;
  return EntryName(true);
}

void CStaff::SetNamesUndoable(CUndoTransaction* transaction, const std::string& name, const std::string& abbreviation) {
  // A name equal to the entry's is stored as empty, so it keeps following the entry. If the entry
  // is called Flute and Flute is typed in, nothing is stored, and the staff reads Oboe once its
  // index points to an entry of that name.
  const std::string stored = name == EntryName(false) ? std::string() : name;
  const std::string storedShort = abbreviation == EntryName(true) ? std::string() : abbreviation;
  // Record answers false when no operation took the change, and then it is made directly. The
  // other undoable setters here work the same way.
  if (!score_tree::Record(transaction,
                          [&](ITreeOperationFactory& f) { return f.StaffNameAbbr(*this, stored, storedShort); }))
    DoSetStaffNames(this, stored, storedShort);
  // Comes after the change, so that the track name is updated from the new names.
  if (g_services) g_services->UpdateTrackNameEvent(*this, transaction);
}

void CStaff::SetInstrumentIndex(int32_t index) {
  // An index outside the table is ignored here, whereas ReadBody keeps such a value.
  const IStaffInstrumentTable* table = InstrumentTable();
  if (!table || index < 0 || index >= table->GetCount()) return;
  m_instrument = index;
}

void CStaff::ApplyTemplateUndoable(CUndoTransaction* transaction, int32_t index) {
  if (!score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.StaffTemplate(*this, index); }))
    DoSetStaffTemplate(this, index);
  if (g_services) g_services->UpdateTrackNameEvent(*this, transaction);
}

void CStaff::SetVoiceProgramUndoable(CUndoTransaction* transaction, int32_t voice, int32_t program) {
  // GetVoiceInstrument also creates a missing instrument, so the change has one to work on.
  if (voice < 0 || voice >= kVoices || !GetVoiceInstrument(voice)) return;
  if (!score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.StaffVoiceProgram(*this, voice, program); }))
    DoSetStaffVoiceProgram(this, voice, program);
}

void CStaff::SetVoiceInstrumentUndoable(CUndoTransaction* transaction, int32_t slot, int32_t program) {
  // The entry's own program is passed on as 255, which lies outside the MIDI range. With an entry
  // program of 40, asking for 40 sends 255 and asking for 41 sends 41.
  SetVoiceProgramUndoable(transaction, slot, program == GetEntryProgram() ? 255 : program);
}

void CStaff::SetVoiceTransposeUndoable(CUndoTransaction* transaction, int32_t voice, int32_t transpose) {
  if (voice < 0 || voice >= kVoices || !GetVoiceInstrument(voice)) return;
  if (!score_tree::Record(transaction,
                          [&](ITreeOperationFactory& f) { return f.StaffVoiceTranspose(*this, voice, transpose); }))
    DoSetStaffVoiceTranspose(this, voice, transpose);
}

namespace {
// Callers rule out a missing or empty table first, because entry 0 would not exist there.
int32_t EntryIndex(const IStaffInstrumentTable* table, int32_t index) {
  return table && index >= 0 && index < table->GetCount() ? index : 0;
}
}  // namespace

uint8_t CStaff::GetEntryProgram() const {
  const IStaffInstrumentTable* table = InstrumentTable();
  if (!table || table->GetCount() <= 0) return 0;
  return static_cast<uint8_t>(table->GetProgram(EntryIndex(table, m_instrument)));
}

int16_t CStaff::GetEntryTranspose() const {
  const IStaffInstrumentTable* table = InstrumentTable();
  if (!table || table->GetCount() <= 0) return 0;
  return static_cast<int16_t>(table->GetTranspose(EntryIndex(table, m_instrument)));
}

bool CStaff::IsEntryPercussion() const {
  const IStaffInstrumentTable* table = InstrumentTable();
  if (!table || table->GetCount() <= 0) return false;
  return table->IsPercussion(EntryIndex(table, m_instrument));
}

uint32_t CStaff::GetEntryColor() const {
  const IStaffInstrumentTable* table = InstrumentTable();
  if (!table || table->GetCount() <= 0) return 0;
  return table->GetColor(EntryIndex(table, m_instrument));
}

// A staff without a part also answers 0.
int32_t CStaff::GetPartIndex() const {
  CPart* part = GetPart();
  return part ? part->GetIndex() : 0;
}

namespace {
// The instrument list a staff's voice instruments belong to: the list of the document that
// owns the staff's score; null for a staff outside a document.
CMidiInstrumentList* DocumentInstrumentList(const CStaff& staff) {
  CPart* part = staff.GetPart();
  CScore* score = part ? part->GetScore() : nullptr;
  IScoreDocument* document = score ? score->GetDocument() : nullptr;
  return document ? document->GetInstrumentList() : nullptr;
}
}  // namespace

// Creates the instrument on first use, so a valid slot never answers null. It comes from the
// document's list if one can be reached; otherwise the staff makes it and owns it until
// RegisterVoiceInstruments hands it over.
CMidiInstrument* CStaff::GetVoiceInstrument(int32_t slot) {
  if (slot < 0 || slot >= kVoices) return nullptr;
  CMidiInstrument*& instrument = m_voiceInstruments[static_cast<size_t>(slot)];
  if (instrument) return instrument;
  CMidiInstrumentList* list = DocumentInstrumentList(*this);
  CMidiInstrument* made = list ? list->AddInstrument() : nullptr;
  if (!made) {
    made = new CMidiInstrument();
    m_ownsInstrument[static_cast<size_t>(slot)] = true;
  }
  // The slot, held by reference, is filled before SetStaff runs, so a call back for this voice
  // would find the instrument instead of making a second one.
  instrument = made;
  made->SetStaff(this, slot);
  return instrument;
}

// Clears the ownership flag, so the destructor leaves the new instrument to whoever supplied it.
void CStaff::SetVoiceInstrument(int32_t slot, CMidiInstrument* instrument) {
  if (slot < 0 || slot >= kVoices) return;
  CMidiInstrument*& current = m_voiceInstruments[static_cast<size_t>(slot)];
  if (current == instrument) return;
  current = instrument;
  m_ownsInstrument[static_cast<size_t>(slot)] = false;
}

// Unlike GetVoiceInstrument this creates nothing and may answer null for a valid slot.
CMidiInstrument* CStaff::PeekVoiceInstrument(int32_t slot) const {
  if (slot < 0 || slot >= kVoices) return nullptr;
  return m_voiceInstruments[static_cast<size_t>(slot)];
}

// Hands the instruments to the document's list and gives up ownership, so the destructor no longer
// deletes them. Outside a document nothing changes.
void CStaff::RegisterVoiceInstruments() {
  CMidiInstrumentList* list = DocumentInstrumentList(*this);
  if (!list) return;
  for (int32_t v = 0; v < kVoices; ++v) {
    CMidiInstrument* instrument = m_voiceInstruments[static_cast<size_t>(v)];
    if (!instrument) continue;
    list->InsertInstrument(instrument);
    m_ownsInstrument[static_cast<size_t>(v)] = false;
  }
}

// ---- Bracketing and ossia staves -------------------------------------------------------------

bool CStaff::SetBracketingUndoable(CUndoTransaction* transaction, uint32_t word) {
  if (score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.StaffBracketing(*this, word); }))
    return true;
  return DoSetStaffBracketing(this, word);
}

// Walks from this staff towards the other one and stops where the group ends. With row 0 a start,
// row 1 a member and row 2 a member with the end bit, row 0 is joined with row 2, but row 2 is not
// joined with row 3. The other staff's own word is not examined.
bool CStaff::IsJoinedWith(const CStaff* other) const {
  constexpr uint32_t kMember = 256, kStart = 512, kEnd = 1024;
  if (!other || !(m_bracketing & (kMember | kStart | kEnd))) return false;
  // Asked about itself, a staff needs the member bit; a start or end bit alone is not enough.
  if (other == this) return (m_bracketing & kMember) != 0;
  if (!m_manager) return false;
  const int32_t row = GetIndex();
  const int32_t otherRow = other->GetIndex();
  if (otherRow > row) {
    if (m_bracketing & kEnd) return false;
    for (int32_t r = row + 1; r < otherRow && r < m_manager->GetStaffCount(); ++r) {
      const uint32_t word = m_manager->GetStaff(r)->GetBracketing();
      if (!(word & kMember) || (word & kEnd)) return false;
    }
    return true;
  }
  // Going up, the start bit closes the group as the end bit does going down.
  if (m_bracketing & kStart) return false;
  if (row == 0) return true;
  for (int32_t r = row - 1; r > otherRow; --r) {
    const uint32_t word = m_manager->GetStaff(r)->GetBracketing();
    if (!(word & kMember) || (word & kStart)) return false;
  }
  return true;
}

// Counts the unbroken run of kind 1 staves directly above. The -1 tells an ossia staff, which has
// none of its own, from a normal staff with 0.
int32_t CStaff::CountOssiaAbove() const {
  if (IsOssia()) return -1;
  int32_t n = 0;
  for (CStaff* s = GetPrev(); s && s->GetOssiaKind() == 1; s = s->GetPrev()) ++n;
  return n;
}

int32_t CStaff::CountOssiaBelow() const {
  if (IsOssia()) return -1;
  int32_t n = 0;
  for (CStaff* s = GetNext(); s && s->GetOssiaKind() == 2; s = s->GetNext()) ++n;
  return n;
}

// Counted from the top: with the staff in row 5 and two ossia staves above it, 0 is row 3 and 1 is
// row 4.
CStaff* CStaff::GetOssiaAbove(int32_t i) const {
  const int32_t count = CountOssiaAbove();
  if (count <= 0 || i < 0 || i >= count || !m_manager) return nullptr;
  return m_manager->GetStaff(GetIndex() - count + i);
}

// Counted from the staff downwards, so 0 is the nearest one.
CStaff* CStaff::GetOssiaBelow(int32_t i) const {
  const int32_t count = CountOssiaBelow();
  if (count <= 0 || i < 0 || i >= count || !m_manager) return nullptr;
  return m_manager->GetStaff(GetIndex() + 1 + i);
}

// ---- Selection and collection ----------------------------------------------------------------

void CStaff::SetSavedSelection(bool value) {
  CScoreObject::SetSavedSelection(value);
  for (CMeasure* measure : m_measures)
    if (measure) measure->SetSavedSelection(value);
  for (CScoreObject* mark : m_marks) mark->SetSavedSelection(value);
}

// Measures are asked for the flag they already hold, while marks work theirs out here, so the
// measures must be settled before this call. The loops do not stop at the first hit, since the
// later marks need their flags too.
bool CStaff::SaveSelection() {
  bool any = false;
  for (CMeasure* measure : m_measures)
    if (measure && measure->GetSavedSelection()) any = true;
  for (CScoreObject* mark : m_marks)
    if (mark->SaveSelection()) any = true;
  CScoreObject::SetSavedSelection(any);
  return any;
}

// Marks go before the staff in the list. Measures are not added here.
void CStaff::CollectInto(CScoreObjectList& list) {
  for (CScoreObject* mark : m_marks) mark->CollectInto(list);
  list.push_back(this);
}

// ---- Record ----------------------------------------------------------------------------------

void CStaff::ResetLinkTable() {
  // The part row always gets one id, 0 for none, because ReadBody and ResolveLink use its first
  // element without a check.
  m_measureIdsDistinct = false;
  m_linkIds.resize(3);
  m_linkIds[kRowPart].assign(1, 0);
}

void CStaff::EnsureLinkTable() {
  if (m_linkIds.size() < 3) ResetLinkTable();
}

void CStaff::SetPartLinkId(uint32_t id) {
  EnsureLinkTable();
  m_linkIds[kRowPart].assign(1, id);
}

// The id and its empty slot are added together, so both lists keep the same column numbers. The
// new id may repeat an old one, so the distinct flag is dropped.
void CStaff::AddMeasureLinkId(uint32_t id) {
  EnsureLinkTable();
  m_measureIdsDistinct = false;
  m_linkIds[kRowMeasures].push_back(id);
  m_measures.push_back(nullptr);
}

void CStaff::AddPendingLinkId(uint32_t id) {
  EnsureLinkTable();
  m_linkIds[kRowMarks].push_back(id);
}

// Field order and widths must match ReadBody. The marks follow as records of their own after the
// staff's record, and the staff record only names their ids.
void CStaff::WriteRecord(RuzStreamWriter& writer, bool selectionOnly) {
  // The same filtered list gives both the ids and the records, so no id refers to a mark left out
  // of a partial save. Measure ids are not filtered.
  std::vector<CScoreObject*> marks;
  for (CScoreObject* mark : m_marks)
    if (!selectionOnly || mark->GetSavedSelection()) marks.push_back(mark);
  CPart* part = GetPart();
  writer.BeginRecord(GetTag(), GetObjectId());
  writer.WriteU32(part ? part->GetObjectId() : 0);
  writer.WriteU32(static_cast<uint32_t>(GetIndex()));
  writer.WriteStdString(m_name);
  writer.WriteStdString(m_abbreviation);
  writer.WriteU32(m_bracketing);
  writer.WriteU32(static_cast<uint32_t>(m_instrument));
  writer.WriteU8(static_cast<uint8_t>(m_ossiaKind));
  for (int32_t v = 0; v < kVoices; ++v) {
    CMidiInstrument* instrument = GetVoiceInstrument(v);
    writer.WriteU32(static_cast<uint32_t>(instrument->GetPort()));
    writer.WriteU8(static_cast<uint8_t>(instrument->GetChannel()));
    writer.WriteU8(instrument->IsLocked() ? 1 : 0);
    // A voice without its own transposition writes the follow value, so that it still follows
    // after loading. The program below does likewise.
    writer.WriteU32(static_cast<uint32_t>(instrument->HasOwnTranspose() ? instrument->GetOwnTranspose()
                                                                        : kFollowTranspose));
    writer.WriteU8(static_cast<uint8_t>(instrument->HasProgram() ? instrument->GetProgram() : kFollowProgram));
    // Bit 1 stands for volume and bit 2 for pan, and a value is written only when its bit is set.
    // With flags 2 a single pan byte follows.
    const uint8_t flags = (instrument->IsVolumeSetByConsole() ? 1 : 0) | (instrument->IsPanSetByConsole() ? 2 : 0);
    writer.WriteU8(flags);
    if (flags & 1) writer.WriteU8(static_cast<uint8_t>(instrument->GetVolume()));
    if (flags & 2) writer.WriteU8(static_cast<uint8_t>(instrument->GetPan()));
    writer.WriteU8(instrument->IsMuted() ? 1 : 0);
    writer.WriteU8(instrument->IsSolo() ? 1 : 0);
  }
  m_voiceMap.Write(writer);
  writer.WriteU16(static_cast<uint16_t>(m_measures.size()));
  // Empty slots are written as id 0 to keep the columns in place.
  for (CMeasure* measure : m_measures) writer.WriteU32(measure ? measure->GetObjectId() : 0);
  writer.WriteU16(static_cast<uint16_t>(marks.size()));
  for (CScoreObject* mark : marks) writer.WriteU32(mark->GetObjectId());
  writer.EndRecord();
  for (CScoreObject* mark : marks) mark->WriteRecord(writer, selectionOnly);
}

void CStaff::ReadBody(RuzStreamReader& reader) {
  ResetLinkTable();
  const uint16_t version = reader.Version();
  m_linkIds[kRowPart][0] = reader.ReadU32();
  m_row = reader.ReadI32();
  m_name = reader.ReadStdString(ruz::kCodeUtf8);
  m_abbreviation = reader.ReadStdString(ruz::kCodeUtf8);
  m_bracketing = reader.ReadU32();
  // An index outside the score's table is kept; look-ups answer as for entry 0.
  m_instrument = reader.ReadI32();
  const uint8_t ossia = reader.ReadU8();
  // Kinds above 2 are read as a normal staff.
  m_ossiaKind = ossia <= 2 ? ossia : 0;
  if (version >= kFirstVersionWithVoices) {
    for (int32_t v = 0; v < kVoices; ++v) {
      // As long as the staff has no manager, the instrument made here belongs to the staff;
      // FinishLoad registers it with the document later.
      CMidiInstrument* instrument = GetVoiceInstrument(v);
      instrument->SetPort(reader.ReadI32());
      // Keeps the low four bits, so the channel stays within 0 to 15.
      instrument->SetChannel(reader.ReadU8() & 0x0F);
      instrument->SetLocked(reader.ReadU8() != 0);
      const int32_t transpose = reader.ReadI32();
      // The follow value is tested before clamping, which could otherwise turn it into a real
      // transposition.
      if (transpose != kFollowTranspose) instrument->SetTranspose(std::clamp(transpose, -127, 127));
      const uint8_t program = reader.ReadU8();
      if (program != kFollowProgram) instrument->SetProgram(MidiByte(program));
      if (version >= kFirstVersionWithMixer) {
        // Versions 527 to 529 have no flag byte and store both values, hence both bits.
        uint8_t flags = 3;
        if (version >= kFirstVersionWithMixerFlags) flags = reader.ReadU8();
        if (flags & 1) instrument->SetVolume(MidiByte(reader.ReadU8()));
        if (flags & 2) instrument->SetPan(MidiByte(reader.ReadU8()));
        instrument->SetMuted(reader.ReadU8() != 0);
        const bool solo = reader.ReadU8() != 0;
        if (solo) instrument->SetSolo(true);
      }
    }
  }
  // Records before version 576 have no map of their own and take the one the reader holds for the
  // score.
  if (version >= kFirstVersionWithVoiceMap)
    m_voiceMap.Read(reader);
  else
    m_voiceMap.SetBytes(reader.ScoreVoiceMap());
  reader.ReadIdList(m_linkIds[kRowMeasures]);
  // One null slot per id, so that ResolveLink can use the same column number in both lists.
  m_measures.assign(m_linkIds[kRowMeasures].size(), nullptr);
  {
    // Sorts a copy, because the order of the ids is the order of the columns. Ids 7, 8, 9 are
    // distinct; 7, 0, 0 are not, and two empty slots are enough to turn the shortcut in
    // ResolveLink off.
    std::vector<uint32_t> sorted(m_linkIds[kRowMeasures].begin(), m_linkIds[kRowMeasures].end());
    std::sort(sorted.begin(), sorted.end());
    m_measureIdsDistinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    m_measureResolveCursor = 0;
  }
  reader.ReadIdList(m_linkIds[kRowMarks]);
}

// Takes a loaded object and attaches it if its id is in the matching row; other objects are passed
// over.
void CStaff::ResolveLink(CScoreObject* object) {
  if (!object) return;
  const uint32_t tag = object->GetTag();
  const uint32_t id = object->GetObjectId();
  if (IsSpanningDataTag(tag)) {
    // The second test keeps a mark from being listed twice, which would make the destructor delete
    // it twice.
    const auto& ids = m_linkIds[kRowMarks];
    if (std::find(ids.begin(), ids.end(), id) != ids.end() &&
        std::find(m_marks.begin(), m_marks.end(), object) == m_marks.end())
      m_marks.push_back(object);
  } else if (tag == ruz::MakeTag("meas")) {
    auto* measure = static_cast<CMeasure*>(object);
    // A measure named by two staves belongs to the one its own record names.
    const auto& own = measure->LinkIds();
    if (own.size() > 1 && !own[1].empty() && own[1][0] != GetObjectId()) return;
    const auto& ids = m_linkIds[kRowMeasures];
    // The two lists can differ in length, so only columns present in both are searched.
    const size_t columns = std::min(ids.size(), m_measures.size());
    // A row of distinct ids names each measure once: the column after the last one found
    // is tried first (records resolve their links in list order).
    size_t column = m_measureResolveCursor;
    // With ids 7, 8, 9, finding 7 moves the cursor to 1, and 8 is then matched without a search.
    // If the guess fails, the row is searched from column 0.
    if (!m_measureIdsDistinct || column >= columns || ids[column] != id)
      for (column = 0; column < columns && ids[column] != id;) ++column;
    if (column < columns) {
      m_measures[column] = measure;
      measure->SetStaffRaw(this);
      m_measureResolveCursor = uint32_t(column + 1);
    }
  } else if (tag == ruz::MakeTag("part")) {
    // The staff gets its manager here, so the part must be resolved before FinishLoad; without a
    // manager CompleteMeasures would drop the empty slots instead of filling them.
    if (id == m_linkIds[kRowPart][0]) m_manager = static_cast<CPart*>(object)->GetSystemManager();
  }
}

void CStaff::FinishLoad() {
  // The flag only serves link resolving. Once editing can change the row it must not be relied on.
  m_measureIdsDistinct = false;
  CompleteMeasures();
  // While a file loads, the stems of later records may not have their notes placed yet:
  // the loader rebuilds the marks once everything has finished loading.
  if (g_services && !m_loadContextHeld) g_services->UpdateSpanningMarks(*this);
  // The document is reachable now through the part, so instruments made during ReadBody can move
  // to its list.
  RegisterVoiceInstruments();
  RefreshPedalMarks();
  // While the loader holds the context back, only the key signatures are linked; otherwise the
  // whole loaded context is applied at once.
  if (m_loadContextHeld)
    LinkKeySignatures();
  else
    ApplyLoadedContext();
  RebuildDynamicsChain();
  // With a null transaction the update belongs to no undo step.
  if (g_services) g_services->UpdateTrackNameEvent(*this, nullptr);
}
