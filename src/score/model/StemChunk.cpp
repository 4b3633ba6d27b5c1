/*
 * Keeps the notes of one chord on a stem, decides on which side of the stem each head stands and
 * how far the stem reaches, and draws, edits and stores the result. A change of the notes is
 * followed by sorting, then by the extents, then by marks and MIDI; the extents rely on the sorted
 * order. Methods that take a transaction record an operation where one can be added and otherwise
 * change the chunk directly. While layout is deferred, the stem waits in a pending slot until
 * SettleNoteExtents does the work.
 */
#include "score/model/StemChunk.h"

#include <algorithm>
#include <climits>

#include "base/ClassCast.h"
#include "render/ScorePainter.h"
#include "base/PropertiesOwner.h"
#include "score/model/ChunkOperations.h"
#include "score/model/ClefChunk.h"
#include "score/model/HitPool.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/UndoTransaction.h"

namespace {

// The duration parameters a pasted copy takes over (recorded as the copy's own changes by
// the operations once they exist; set directly meanwhile).
void CopyDurationParams(const CDurationChunk& from, CDurationChunk& to) {
  to.SetDots(from.GetDots());
  to.SetProperty(CDurationChunk::kOrderKey, from.GetOrderKey());
  to.SetFermata(from.GetFermata());
  to.SetFermataTempoPercent(from.GetFermataTempoPercent());
}

// Recorded when a step records, else set directly.
void ClearFermata(CDurationChunk& chunk, CUndoTransaction* transaction) {
  // An open step is not enough by itself: without an operation factory there is nothing to build
  // the recorded change with, so the fermata is then cleared directly.
  if (score_model::HasOpenStep(transaction) && GetChunkOperationFactory())
    chunk.SetFermataUndoable(transaction, 0);
  else
    chunk.SetFermata(0);
}

constexpr uint32_t kStepChangeArticulation = 44041;
constexpr uint32_t kStepDeleteArticulation = 44042;
constexpr uint32_t kStepDeleteNote = 44048;
constexpr uint32_t kStepInsertMultipleTie = 44051;
constexpr uint32_t kStepDeleteMultipleTie = 44053;
constexpr uint16_t kFirstVersionWithSforzato = 513;
constexpr uint16_t kFirstVersionWithOrnamentAccidentals = 517;

// Gives the first index of the extent tables: 0 for the staff above, 1 for the own staff, 2 for
// the staff below. A word with another selector is counted with the own staff.
int32_t StaffIndexOf(uint32_t word) {
  switch (CNoteChunk::Selector(word)) {
    case CNoteChunk::kStaffAbove: return 0;
    case CNoteChunk::kStaffBelow: return 2;
    default: return 1;
  }
}

// Notes on one step (a unison) stand in the order of their ids: the same order however the
// notes came there (undo and redo may move them by other ways than the edit did).
bool WordLess(const CNoteChunk* a, const CNoteChunk* b) {
  // The staff selector sits above the position in the word, and the selectors grow from the staff
  // below to the staff above. Comparing whole words therefore orders a chord across staves from
  // bottom to top as well.
  const auto wa = static_cast<int32_t>(a->GetPitchWord()), wb = static_cast<int32_t>(b->GetPitchWord());
  return wa != wb ? wa < wb : a->GetObjectId() < b->GetObjectId();
}

}  // namespace

// ---- CStemArticulations --------------------------------------------------------------------------------

void CStemArticulations::Reset(const IPropertiesOwner* settings) {
  bytes.fill(0);
  // Without settings the percentages are 50, 30 and 25. Each is kept in one byte, so a setting
  // over 255 would lose its upper bits.
  bytes[kStaccatoPercent] = static_cast<uint8_t>(settings ? settings->GetInt(1068) : 50);
  bytes[kTenutoPercent] = static_cast<uint8_t>(settings ? settings->GetInt(1064) : 30);
  bytes[kAccentPercent] = static_cast<uint8_t>(settings ? settings->GetInt(1065) : 25);
}

// For marks 0 to 6 the sign gives the side: negative is above, positive below. Bowing is set as
// 255 or 254, which reads as negative, and sforzato counts as above for any value but zero, so
// neither has a place in HasMarksBelow.
bool CStemArticulations::HasMarksAbove() const {
  for (int32_t i = 0; i <= 6; ++i)
    if (Mark(i) < 0) return true;
  return Mark(kBowing) < 0 || bytes[kSforzato] != 0;
}

bool CStemArticulations::HasMarksBelow() const {
  for (int32_t i = 0; i <= 6; ++i)
    if (Mark(i) > 0) return true;
  return false;
}

void CStemArticulations::ClearMarksAbove() {
  for (int32_t i = 0; i <= 6; ++i)
    if (Mark(i) < 0) bytes[size_t(i)] = 0;
  // Bowing and sforzato have no lower form, so they go with the marks above without a look at the
  // sign. Marks 0 to 6 that stand below keep their bytes.
  bytes[kBowing] = 0;
  bytes[kSforzato] = 0;
}

void CStemArticulations::ClearMarksBelow() {
  for (int32_t i = 0; i <= 6; ++i)
    if (Mark(i) > 0) bytes[size_t(i)] = 0;
}

// The order of the reads is the file format. A stream before version 513 holds 12 bytes here, one
// from 513 on 13, and one from 517 on 15. Bytes an older stream lacks are left as they were, so
// the record should hold its defaults before reading.
void CStemArticulations::Read(RuzStreamReader& reader) {
  for (int32_t i = 0; i <= 8; ++i) bytes[size_t(i)] = reader.ReadU8();
  if (reader.Version() >= kFirstVersionWithSforzato) bytes[kSforzato] = reader.ReadU8();
  bytes[kAccentPercent] = reader.ReadU8();
  bytes[kStaccatoPercent] = reader.ReadU8();
  bytes[kTenutoPercent] = reader.ReadU8();
  if (reader.Version() >= kFirstVersionWithOrnamentAccidentals) {
    bytes[kUpperAccidental] = reader.ReadU8();
    bytes[kLowerAccidental] = reader.ReadU8();
  }
}

// Writes the longest of the layouts Read knows, 15 bytes with no version test. A change here needs
// a matching version step in Read, or the fields after the articulations are read from the wrong
// place.
void CStemArticulations::Write(RuzStreamWriter& writer) const {
  for (int32_t i = 0; i <= 9; ++i) writer.WriteU8(bytes[size_t(i)]);
  writer.WriteU8(bytes[kAccentPercent]);
  writer.WriteU8(bytes[kStaccatoPercent]);
  writer.WriteU8(bytes[kTenutoPercent]);
  writer.WriteU8(bytes[kUpperAccidental]);
  writer.WriteU8(bytes[kLowerAccidental]);
}

// The side of a mark makes no difference to its group; a nonzero byte is enough. The sforzato byte
// gives one of two kinds, 1 for the first and a larger value for the second. Bowing gives no
// group.
std::vector<ArticulationGroupKind> ArticulationGroupsOf(const CStemArticulations& r) {
  using K = ArticulationGroupKind;
  std::vector<K> kinds;
  if (r.bytes[CStemArticulations::kAccent]) kinds.push_back(K::kAccent);
  if (r.bytes[CStemArticulations::kSoftAccent]) kinds.push_back(K::kSoftAccent);
  if (r.bytes[CStemArticulations::kSforzato] == 1) kinds.push_back(K::kSforzato);
  if (r.bytes[CStemArticulations::kSforzato] > 1) kinds.push_back(K::kSforzando);
  if (r.bytes[CStemArticulations::kStaccato]) kinds.push_back(K::kStaccato);
  if (r.bytes[CStemArticulations::kTenuto]) kinds.push_back(K::kTenuto);
  if (r.bytes[CStemArticulations::kMordent]) kinds.push_back(K::kMordentUpper);
  if (r.bytes[CStemArticulations::kInvertedMordent]) kinds.push_back(K::kMordentLower);
  if (r.bytes[CStemArticulations::kTremolo]) kinds.push_back(K::kTremolo);
  if (r.bytes[CStemArticulations::kTurn]) kinds.push_back(K::kTurn);
  return kinds;
}

// ---- CStemChunk: construction and records ------------------------------------------------------------

CStemChunk::CStemChunk(uint32_t id, int32_t durationCode, int32_t dots)
    : CDurationChunk(kTag, id, durationCode, dots), m_length(GetDurationCode() >= 3 ? kDefaultLength : 0) {
  m_articulations.Reset();
  // INT32_MAX stands for a side without heads. It loses against a real position in the minimum
  // that ComputeNoteExtents takes, and DrawStem tests for it.
  for (auto& staff : m_extentLow) staff[0] = staff[1] = INT32_MAX;
}

CStemChunk::~CStemChunk() {
  // The pending entry must go first, or settling the layout later would reach a stem that no
  // longer exists.
  if (m_pendingSlot >= 0) score_model::ForgetPendingStem(m_pendingSlot);
  std::vector<IStemOttava*> ottavas;
  // The lists here are swapped into locals before their members are called. A callee that calls
  // back, for example into RemoveOttava, then finds an empty list instead of erasing from the one
  // being walked.
  ottavas.swap(m_ottavas);
  for (IStemOttava* ottava : ottavas) ottava->RemoveStem(this);
  std::vector<IStemSlur*> slurs;
  slurs.swap(m_slurs);
  for (IStemSlur* slur : slurs) slur->RemoveCoveredStem(this);
  std::vector<IStemSlur*> marks;
  marks.swap(m_marks);
  for (IStemSlur* mark : marks) mark->RemoveCoveredStem(this);
  if (IStemSlur* tremolo = m_tremoloOwner) {
    // Both pointers are cleared before the call for the same reason: the owner finds a stem that
    // has already let go of it.
    m_tremolo = nullptr;
    m_tremoloOwner = nullptr;
    tremolo->RemoveCoveredStem(this);
  }
  NoteList notes;
  notes.swap(m_notes);
  for (CNoteChunk* note : notes) {
    // The stem owns its notes. Each one forgets the stem before it is deleted, so that its
    // destruction does not work on a stem that is half taken down.
    note->SetStemRaw(nullptr);
    delete note;
  }
}

void CStemChunk::ResetLinkIds() {
  CDurationChunk::ResetLinkIds();
  m_linkIds[1].clear();
  m_linkIds[2].clear();
}

void CStemChunk::ReadBody(RuzStreamReader& reader) {
  CDurationChunk::ReadBody(reader);
  m_linkIds[1].clear();
  m_linkIds[2].clear();
  m_articulations.Read(reader);
  // The length is limited on reading, so a damaged file cannot give a stem that reaches far
  // outside the page.
  m_length = ClampLength(reader.ReadI32());
  if (reader.Version() >= kFirstVersionWithHalfBeam) SetStemProperty5(reader.ReadU8());
  // Row 2 takes the note ids and row 1 the beam link, in the order WriteBody puts them out. They
  // are just numbers at this point; ResolveLink turns them into pointers when the objects are
  // offered to it.
  ReadIdRow(reader, 2);
  ReadIdRow(reader, 1);
}

void CStemChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CDurationChunk::WriteBody(writer, selectionOnly);
  m_articulations.Write(writer);
  writer.WriteI32(m_length);
  writer.WriteU8(static_cast<uint8_t>(GetStemProperty5()));
  writer.WriteU16(static_cast<uint16_t>(m_notes.size()));
  // The body names the notes by id alone; their own records follow through WriteSubRecords. The
  // count takes 16 bits, so a stem can store at most 65535 notes.
  for (CNoteChunk* note : m_notes) writer.WriteU32(note->GetObjectId());
  WriteBeamLink(writer);
}

void CStemChunk::WriteSubRecords(RuzStreamWriter& writer, bool selectionOnly) {
  for (CNoteChunk* note : m_notes) note->WriteRecord(writer, selectionOnly);
}

void CStemChunk::ResolveLink(CScoreObject* object) {
  if (!object) return;
  if (object->GetTag() == CNoteChunk::kTag) {
    auto* note = static_cast<CNoteChunk*>(object);
    // A note is taken only by the stem its own record names, and only once.
    if (!ListsNote(*note) || std::find(m_notes.begin(), m_notes.end(), note) != m_notes.end()) return;
    note->SetStemRaw(this);
    // Sorting keeps the list usable while further notes are still arriving. The extents are left
    // to FinishLoad, which works them out once for the finished chord.
    m_notes.push_back(note);
    SortNotes();
    return;
  }
  // The beam link is tried before the base class, and an object it accepts goes no further.
  if (ResolveBeamLink(object)) return;
  CDurationChunk::ResolveLink(object);
}

void CStemChunk::FinishLoad() {
  SortNotes();
  RecalcNoteExtents();
}

void CStemChunk::FinishRecognizedUndoable(CUndoTransaction*) {
  SortNotes();
  RecalcNoteExtents();
  RefreshNotesMidi();
}

void CStemChunk::CollectInto(CScoreObjectList& list) {
  for (CNoteChunk* note : m_notes) note->CollectInto(list);
  list.push_back(this);
}

void CStemChunk::Select() {
  CDurationChunk::Select();
  for (CNoteChunk* note : m_notes) note->Select();
}

void CStemChunk::Deselect() {
  CDurationChunk::Deselect();
  for (CNoteChunk* note : m_notes) note->Deselect();
}

void CStemChunk::SetSavedSelection(bool value) {
  CDurationChunk::SetSavedSelection(value);
  for (CNoteChunk* note : m_notes) note->SetSavedSelection(value);
}

void CStemChunk::UnhighlightAll() {
  Unhighlight();
  for (CNoteChunk* note : m_notes) note->Unhighlight();
}

CChunk* CStemChunk::FindChildById(uint32_t id) {
  for (CNoteChunk* note : m_notes)
    if (note->GetObjectId() == id) return note;
  return nullptr;
}

// ---- Notes ----------------------------------------------------------------------------------------------

bool CStemChunk::AddNote(CNoteBaseChunk* chunk) {
  auto* note = ClassCast<CNoteChunk>(chunk);
  if (!note) return false;
  // A note that names another stem, or none, is sent through its own SetStem, which has to set the
  // note's side of the link. The list below takes a note that already names this stem; one that is
  // listed already counts as success and changes nothing.
  if (note->GetStem() != this) return note->SetStem(this);
  if (std::find(m_notes.begin(), m_notes.end(), note) != m_notes.end()) return true;
  m_notes.push_back(note);
  AfterNotesChanged();
  return true;
}

void CStemChunk::RemoveNote(CNoteBaseChunk* chunk) {
  auto* note = dynamic_cast<CNoteChunk*>(chunk);
  if (!note) return;
  const auto end = std::remove(m_notes.begin(), m_notes.end(), note);
  // The note was not in the list, so there is nothing to lay out again. A note that is removed is
  // not deleted and its stem pointer is left alone: both are up to the caller.
  if (end == m_notes.end()) return;
  m_notes.erase(end, m_notes.end());
  AfterNotesChanged();
}

void CStemChunk::AfterNotesChanged() {
  SortNotes();
  RecalcNoteExtents();
  RefreshArticulationGroups();
  QueueMidiUpdate();
}

CNoteBaseChunk* CStemChunk::CreateNote(uint32_t id) {
  auto* note = new CNoteChunk(id, 0, 0);
  note->SetStem(this);
  // In a bar with a MIDI form the note gets its MIDI note at once (the bridge builds the
  // notes of the vertical event), and the bar is queued for its groups.
  IChunkMeasure* measure = GetMeasure();
  CMidiMeasure* midi = measure ? measure->GetMidiMeasure() : nullptr;
  IChunkMidiBridge* bridge = midi ? GetChunkMidiBridge() : nullptr;
  if (bridge && GetVerticalEvent()) {
    bridge->AttachChunk(*GetVerticalEvent(), *midi);
    // Besides making the groups anew with the added note in place, this ends in QueueMidiUpdate,
    // which is what queues the bar.
    RebuildArticulationGroups();
  }
  return note;
}

// For a note whose pitch word changed while it stayed on the stem: the list may be out of order,
// and the heads may need to change sides.
void CStemChunk::ResortNotes() {
  SortNotes();
  RecalcNoteExtents();
  OnMoved();
}

void CStemChunk::SortNotes() {
  // Insertion sort: stable, like the order a merge sort gives, and linear when one note moved.
  for (size_t i = 1; i < m_notes.size(); ++i) {
    CNoteChunk* note = m_notes[i];
    size_t j = i;
    for (; j > 0 && WordLess(note, m_notes[j - 1]); --j) m_notes[j] = m_notes[j - 1];
    m_notes[j] = note;
  }
  if (!m_notes.empty()) {
    // The two outer words are cached for the geometry. An empty stem keeps its old values, which
    // is why GetPositionWord and GetPositionWord2 test for an empty list before they use them.
    m_lowWord = m_notes.front()->GetPitchWord();
    m_highWord = m_notes.back()->GetPitchWord();
  }
}

void CStemChunk::RecalcNoteExtents() {
  if (score_model::IsLayoutDeferred()) {
    // A slot that is already taken means the stem is queued, so a hundred changes during one
    // deferral cost a single layout.
    if (m_pendingSlot < 0) m_pendingSlot = score_model::MarkStemPending(this);
    return;
  }
  ComputeNoteExtents();
  if (CVerticalEventChunk* event = GetVerticalEvent()) event->Relayout();
  // The tremolo is told last because it depends on where the stem now ends.
  if (m_tremoloOwner) m_tremoloOwner->OnStemLaidOut(this);
}

void CStemChunk::SettleNoteExtents() {
  // Freed before the layout calls, so that a change from here on can queue the stem again and the
  // destructor does not look for an entry that has been used.
  m_pendingSlot = -1;
  ComputeNoteExtents();
  if (CVerticalEventChunk* event = GetVerticalEvent()) event->Relayout();
  if (m_tremoloOwner) m_tremoloOwner->OnStemLaidOut(this);
}

// Walks the chord from the note farthest from the stem's end: from the top for a stem pointing
// down, from the bottom for one pointing up. Heads stand on the normal side, right for down and
// left for up, until a note lies a step or less from the one before; that note changes sides. With
// an upward stem and steps 4, 5, 6 the heads go left, right, left.
void CStemChunk::ComputeNoteExtents() {
  m_hasSeconds = false;
  for (int32_t s = 0; s < 3; ++s)
    for (int32_t side = 0; side < 2; ++side) {
      m_extentHigh[s][side] = 0;
      m_extentLow[s][side] = INT32_MAX;
    }
  if (!m_notes.empty()) {
    m_lowWord = m_notes.front()->GetPitchWord();
    m_highWord = m_notes.back()->GetPitchWord();
  }
  const bool down = IsStemDown();
  const int32_t normalLeft = down ? 0 : 1;
  // A word with a staff selector is far larger than 1, so the first note is not taken for the
  // neighbour of this starting value.
  int64_t previous = 0;
  bool displaced = false;
  const size_t n = m_notes.size();
  for (size_t k = 0; k < n; ++k) {
    CNoteChunk* note = m_notes[down ? n - 1 - k : k];
    const int64_t word = note->GetPitchWord();
    const int64_t d = word - previous;
    bool left;
    // The check of displaced puts the note after a displaced one back on the normal side even if
    // it is only a step away, since that column is free beside it. Without it, the third head of a
    // cluster would land on the second.
    if (d > 1 || d < -1 || displaced) {
      left = normalLeft != 0;
      displaced = false;
    } else {
      // A unison, with a difference of 0, is treated like a second, so that both heads stay
      // visible side by side.
      left = normalLeft == 0;
      m_hasSeconds = true;
      displaced = true;
    }
    note->SetHeadOnLeft(left);
    const int32_t staff = StaffIndexOf(note->GetPitchWord());
    // Extents are kept apart for each staff and each side of the stem, because ledger lines are
    // drawn only as wide as the column of heads that needs them.
    const int32_t side = left ? 0 : 1;
    const int32_t position = CNoteChunk::StaffPosition(note->GetPitchWord());
    m_extentHigh[staff][side] = std::max(m_extentHigh[staff][side], position);
    m_extentLow[staff][side] = std::min(m_extentLow[staff][side], position);
    previous = word;
  }
}

bool CStemChunk::HasHeadOnLeft() const {
  for (CNoteChunk* note : m_notes)
    if (note->IsHeadOnLeft()) return true;
  return false;
}

bool CStemChunk::HasHeadOnRight() const {
  for (CNoteChunk* note : m_notes)
    if (!note->IsHeadOnLeft()) return true;
  return false;
}

CNoteChunk* CStemChunk::FindNoteByPitch(uint32_t word) const {
  for (CNoteChunk* note : m_notes)
    if (note->GetPitchWord() == word) return note;
  return nullptr;
}

CNoteChunk* CStemChunk::FindNoteByMidiKey(int32_t key) const {
  for (CNoteChunk* note : m_notes)
    if (note->GetMidiKey(false) == key) return note;
  return nullptr;
}

CNoteBaseChunk* CStemChunk::GetFirstNote() const { return m_notes.empty() ? nullptr : m_notes.front(); }
CNoteBaseChunk* CStemChunk::GetLastNote() const { return m_notes.empty() ? nullptr : m_notes.back(); }

// Passing null starts at the lowest note and the highest one is followed by null, so a loop from
// null to null visits the chord upward. A note that is not on this stem also gives null.
CNoteBaseChunk* CStemChunk::GetNextNote(const CNoteBaseChunk* note) const {
  if (!note) return GetFirstNote();
  auto it = std::find(m_notes.begin(), m_notes.end(), note);
  if (it == m_notes.end() || ++it == m_notes.end()) return nullptr;
  return *it;
}

void CStemChunk::CollectNotes(std::vector<CNoteBaseChunk*>& notes) const {
  for (CNoteChunk* note : m_notes) notes.push_back(note);
}

void CStemChunk::CollectMidiKeys(std::vector<int32_t>& keys) const {
  for (CNoteChunk* note : m_notes) keys.push_back(note->GetStoredMidiKey());
}

void CStemChunk::RefreshNotesMidi() {
  for (CNoteChunk* note : m_notes) note->RefreshMidiKey();
}

// ---- Geometry -------------------------------------------------------------------------------------------

int32_t CStemChunk::GetEffectiveLength() const {
  if (GetDurationCode() <= 2) return 0;
  if (HasBeam() && m_beamLength != kNoBeamLength) return m_beamLength;
  return m_length;
}

CDurationChunk* CStemChunk::GetLinkedChunk() const {
  return m_tremolo && m_tremoloOwner ? m_tremoloOwner->GetPartnerStem(this) : nullptr;
}

bool CStemChunk::IsStemDown() const {
  const int32_t code = GetDurationCode();
  // Zero counts as down. Codes up to 2, whose length is 0, therefore place their heads like stems
  // that point down.
  return code == 1 || code == 2 || GetEffectiveLength() < 1;
}

// The fallback for a stem without notes is the own staff's selector 0x80000 with position 0x8004,
// four steps above the bottom line at 0x8000: the middle line of a five-line staff.
uint32_t CStemChunk::GetPositionWord() const { return m_notes.empty() ? 0x88004 : m_highWord; }
uint32_t CStemChunk::GetPositionWord2() const { return m_notes.empty() ? 0x88004 : m_lowWord; }

// Words count steps and y counts 1/256 steps, so a length of 1792 ends seven steps above the top
// note. With stemOnly the stored length is used whatever the beam or the duration says.
int32_t CStemChunk::GetUpperY(bool stemOnly) const {
  const int32_t high = static_cast<int32_t>(GetPositionWord()) * 256;
  if (stemOnly) return m_length > 0 ? high + m_length : high;
  return !IsStemDown() && GetDurationCode() > 2 ? high + GetEffectiveLength() : high;
}

int32_t CStemChunk::GetLowerY(bool stemOnly) const {
  const int32_t low = static_cast<int32_t>(GetPositionWord2()) * 256;
  // The length is negative or zero here, so adding it moves the end down.
  if (stemOnly) return m_length < 1 ? low + m_length : low;
  return IsStemDown() && GetDurationCode() > 2 ? low + GetEffectiveLength() : low;
}

int32_t CStemChunk::GetMarksAboveStep() const {
  const int32_t length = GetDurationCode() <= 2 ? 0 : GetEffectiveLength();
  const int32_t upLength = !IsStemDown() && GetDurationCode() > 2 ? length : 0;
  // Three steps beyond the end of the stem or the top head: an upward stem of 1792 puts the first
  // mark 7 + 3 = 10 steps above the highest note, a downward one 3 steps above it.
  return static_cast<int32_t>(m_highWord) + upLength / 256 + 3;
}

int32_t CStemChunk::GetMarksBelowStep() const {
  const int32_t length = GetDurationCode() <= 2 ? 0 : GetEffectiveLength();
  const int32_t downLength = IsStemDown() ? std::abs(length) : 0;
  return static_cast<int32_t>(m_lowWord) - downLength / 256 - 3;
}

uint32_t CStemChunk::GetStemEndY() const {
  return static_cast<uint32_t>(IsStemDown() ? GetLowerY(false) : GetUpperY(false));
}

namespace {

// Staff bits of a placement word: the staff below, the notes' own staff, the staff above.
constexpr int64_t kEndStaffMask = 0x2F000000;
// These are the note words' staff selectors 0x10000, 0x80000 and 0x200000 times 256, since y has
// eight more bits than a word. Bits that match none of them do not count as a staff.
bool IsStaffFrame(int64_t bits) { return bits == 0x1000000 || bits == 0x8000000 || bits == 0x20000000; }

// The length from a note word to the end y. An end in the frame of the staff above or
// below the notes (a beam across a piano's two staves) keeps the step between the frames
// whole, so that the word plus the length is the end again; only the height is limited
// (a damaged file's far end can lie anywhere: it is clamped, not wrapped).
int64_t LengthToEnd(uint32_t y, uint32_t word, bool acrossStaves, bool& crossing) {
  // Done in 64 bits, because the difference of two 32-bit ends may not fit in 32.
  const int64_t from = int64_t{static_cast<int32_t>(word)} * 256;
  const int64_t to = static_cast<int32_t>(y);
  const int64_t frames = (to & kEndStaffMask) - (from & kEndStaffMask);
  crossing = acrossStaves && frames != 0 && IsStaffFrame(to & kEndStaffMask) && IsStaffFrame(from & kEndStaffMask);
  if (!crossing) return std::clamp<int64_t>(to - from, -CStemChunk::kMaxLength, CStemChunk::kMaxLength);
  // For word 0x88004 and an end at 0x20800200 the step between frames is 0x18000000 and the height
  // 0x800200 - 0x800400 = -512. Added to 0x8800400, the sum of the two gives the end again.
  // Limiting the whole difference would have cut off the step between the staves.
  const int64_t height = (to & ~kEndStaffMask) - (from & ~kEndStaffMask);
  return frames + std::clamp<int64_t>(height, -CStemChunk::kMaxLength, CStemChunk::kMaxLength);
}

}  // namespace

void CStemChunk::SetStemEndY(uint32_t y) {
  bool crossing = false;
  const bool down = IsStemDown();
  // Only a beam whose stems stand on two staves keeps the step between the staves; a line
  // given in another staff's frame for notes all on one staff is limited as before.
  const bool across = GetBeam() && GetBeam()->SpansStaves();
  // The length is measured from the note nearest the stem's end: the lowest for a stem pointing
  // down, the highest for one pointing up. GetUpperY and GetLowerY add it to the same notes.
  int64_t length = LengthToEnd(y, down ? GetPositionWord2() : GetPositionWord(), across, crossing);
  // The sign disagrees with the direction the stem had, so the end lies on the far side of the
  // chord and the length must be taken from the opposite outer note.
  if (crossing && (down ? length > 0 : length < 1)) {
    // The line of a beam whose other stems stand on another staff lies on the other side of
    // these notes: the stem now runs from its notes on that side.
    length = LengthToEnd(y, down ? GetPositionWord() : GetPositionWord2(), across, crossing);
  }
  const auto keep = [crossing](int64_t value) {
    // A crossing length contains the step between two staff frames, far more than ClampLength
    // allows; LengthToEnd has already limited its height.
    return crossing ? static_cast<int32_t>(value) : ClampLength(static_cast<int32_t>(value));
  };
  m_beamLength = keep(length);
  // A stem that meets the beam from the other side than the group's first stem runs on
  // through the strokes, which stack from the line toward the first stem's notes.
  const CDurationChunk* first = GetBeam() ? GetBeam()->GetFirstMember() : nullptr;
  const int32_t code = GetDurationCode();
  // IsStemDown reads the beam length, so this comparison already sees the direction that the new
  // length gives.
  if (first && first != this && code > 2 && first->IsStemDown() != IsStemDown()) {
    // Code 5 gives 375 - 188 = 187 and code 6 gives 562, which lengthens the stem. Below code 5
    // the value is -188, which shortens it. Grace notes take half.
    int32_t through = (code < 5 ? 0 : code - 4) * 375 - 188;
    if (IsInGraceEvent()) through /= 2;
    m_beamLength = keep(IsStemDown() ? int64_t{m_beamLength} - through : int64_t{m_beamLength} + through);
  }
  // The new length may have turned the stem round, and the direction decides on which side the
  // heads stand.
  RecalcNoteExtents();
}

int32_t CStemChunk::LengthForDrag(int32_t y) const {
  const int32_t top = static_cast<int32_t>(GetPositionWord()) * 256;
  const int32_t bottom = static_cast<int32_t>(GetPositionWord2()) * 256;
  // Between the outer notes a drag has no direction, so the length stays as it is. Above the top
  // note the distance is positive and gives an upward stem; below the bottom note it is negative.
  // A drag to 1024 below the lowest note gives -1024.
  if (y >= bottom && y <= top) return m_length;
  return y < top ? y - bottom : y - top;
}

void CStemChunk::SetHeightUndoable(CUndoTransaction* transaction, int32_t length) {
  // A true answer means the change was taken over as an operation. The direct path must then be
  // skipped, or the change would be made twice. The other edits of the stem follow the same
  // pattern.
  if (score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.StemHeight(*this, length); }))
    return;
  DoSetStemHeight(this, length);
}

void CStemChunk::FlipStemUndoable(CUndoTransaction* transaction, bool alone) {
  if (alone || !HasBeam()) SetHeightUndoable(transaction, -m_length);
  else if (IsBeamStart()) GetBeam()->Flip(transaction);
}

std::vector<int32_t> CStemChunk::GetDotPositions() const {
  std::vector<int32_t> positions;
  for (CNoteChunk* note : m_notes) {
    int32_t position = CNoteChunk::StaffPosition(note->GetPitchWord());
    // Even positions are lines, where a dot would be hard to see, so it moves up into the space:
    // heads at 4 and 5 both want 5 and share one dot. Comparing with the last entry is enough
    // because the notes are sorted.
    if (position % 2 == 0) ++position;
    if (positions.empty() || positions.back() != position) positions.push_back(position);
  }
  return positions;
}

int32_t CStemChunk::GetDotOffset() const {
  int32_t offset = GetHorizontalOffset();
  // Offsets count quarters of a head width, so 4 is one head. A chord with heads on both sides
  // gets 8 on top of its own offset; a flag takes up the right side like a head.
  if (HasHeadOnLeft()) offset += 4;
  if (HasHeadOnRight() || HasFlag()) offset += 4;
  return offset;
}

int32_t CStemChunk::GetLeftOverhang() const {
  int32_t best = 0;
  for (CNoteChunk* note : m_notes) {
    if (!note->GetAccidental()) continue;
    int32_t above = 0, below = 0, width = 0;
    note->GetAccidentalBox(&above, &below, &width);
    best = std::max(best, width - note->GetAccidentalOffset());
  }
  return best;
}

int32_t CStemChunk::GetHeadX() const {
  const CVerticalEventChunk* event = GetVerticalEvent();
  if (!event) return 0;
  const IChunkMeasure* bar = event->GetMeasure();
  const int32_t unit = bar ? bar->GetBarLineDistance() : 0;
  const int32_t w = IsInGraceEvent() ? unit * 9 / 16 : unit * 9 / 8;
  // The head width is 9/8 of the line distance, half that in a grace event. With a distance of 16
  // a head is 18 wide, and an offset of 2 moves the stem 9 to the right. Heads on the left push
  // the stem one more head width over.
  return event->GetX() + (HasHeadOnLeft() ? w : 0) + w * GetHorizontalOffset() / 4;
}

// Notes on page -1 are not placed and are passed over. If none is placed, the left edge is
// INT32_MAX while GetRight gives 0, so an empty extent can be told by its left lying beyond its
// right.
int32_t CStemChunk::GetLeft() const {
  int32_t best = INT32_MAX;
  for (CNoteChunk* n : m_notes)
    if (n->GetPage() != -1) best = std::min(best, n->GetPageLeft());
  return best;
}

int32_t CStemChunk::GetRight() const {
  int32_t best = 0;
  for (CNoteChunk* n : m_notes)
    if (n->GetPage() != -1) best = std::max(best, n->GetPageRight());
  return best;
}

int32_t CStemChunk::GetTop() const {
  int32_t best = INT32_MAX;
  for (CNoteChunk* n : m_notes)
    if (n->GetPage() != -1) best = std::min(best, n->GetPageTop());
  return best;
}

int32_t CStemChunk::GetBottom() const {
  int32_t best = 0;
  for (CNoteChunk* n : m_notes)
    if (n->GetPage() != -1) best = std::max(best, n->GetPageBottom());
  return best;
}

bool CStemChunk::IsInGraceEvent() const {
  const CVerticalEventChunk* event = GetVerticalEvent();
  return event && event->IsGrace();
}

bool CStemChunk::IsUpFlagSet() const {
  return std::all_of(m_notes.begin(), m_notes.end(),
                     [](const CNoteChunk* n) { return CNoteChunk::Selector(n->GetPitchWord()) == CNoteChunk::kStaffAbove; }) &&
         !m_notes.empty();
}

bool CStemChunk::IsFlag2Set() const {
  return std::all_of(m_notes.begin(), m_notes.end(),
                     [](const CNoteChunk* n) { return CNoteChunk::Selector(n->GetPitchWord()) == CNoteChunk::kStaffBelow; }) &&
         !m_notes.empty();
}

bool CStemChunk::IsFlag3Set() const { return !IsUpFlagSet() && !IsFlag2Set(); }

void CStemChunk::AddHitRects(CHitPool& pool, int32_t lineRectIndex, int32_t unit, int32_t xOffset,
                             std::vector<int32_t>& list) {
  CVerticalEventChunk* event = GetVerticalEvent();
  if (!event) return;
  const int32_t w = IsInGraceEvent() ? unit * 9 / 16 : unit * 9 / 8;
  int32_t x = event->GetX() + xOffset + w * GetHorizontalOffset() / 4;
  if (HasHeadOnLeft()) x += w;
  // With a head width of 18 and the event at 100, heads on the left put the stem at 118 and the
  // rectangle from 100 to 118; heads on both sides widen it to 136. The stem's x goes along as the
  // rectangle's value, which Draw, DrawStem and AddHandles use again.
  const int32_t left = HasHeadOnLeft() ? x - w : x;
  const int32_t right = (HasHeadOnRight() || HasFlag()) ? x + w : x;
  const int32_t index = pool.NewRect();
  pool.Get(index)->Set(this, left, GetLowerY(false), right, GetUpperY(false), x);
  list.push_back(index);
  if (CHitRect* line = pool.Get(lineRectIndex); line && lineRectIndex != index) {
    CHitRect* own = pool.Get(index);
    // The line's rectangle grows to cover this one. Low is the smaller y, since y grows upward
    // here.
    line->left = std::min(line->left, own->left);
    line->right = std::max(line->right, own->right);
    line->low = std::min(line->low, own->low);
    line->high = std::max(line->high, own->high);
  }
  if (GetFermata() < 0 || m_articulations.HasMarksAbove()) {
    const int32_t above = pool.NewRect();
    // The marks get their own area from two to six steps above the chord, so that they can be
    // picked apart from the notes. A negative fermata belongs to it, a positive one to the area
    // below.
    pool.Get(above)->Set(this, left, GetUpperY(false) + 512, right, GetUpperY(false) + 1536, x);
    // The flag travels with the rectangle: Draw skips it, and DeleteUndoable and GetToolIdFor take
    // the same bit to mean the marks instead of the chord.
    pool.Get(above)->flags |= kMarksAbove;
    list.push_back(above);
  }
  if (GetFermata() > 0 || m_articulations.HasMarksBelow()) {
    const int32_t below = pool.NewRect();
    pool.Get(below)->Set(this, left, GetLowerY(false) - 1280, right, GetLowerY(false) - 256, x);
    pool.Get(below)->flags |= kMarksBelow;
    list.push_back(below);
  }
}

void CStemChunk::AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {
  // A beam sets the length of its stems, and codes below 3 have none, so there is nothing to drag.
  // The 5 given to the handle is the kind that DragEdit looks for.
  if (HasBeam() || GetDurationCode() < 3) return;
  const int32_t index = pool.NewHandle();
  pool.Get(index)->Set(rect.value, static_cast<int32_t>(GetStemEndY()), 0, this, 5);
  handleList.push_back(index);
}

void CStemChunk::DragEdit(CEditHandle& dragState, int32_t, int32_t y, CUndoTransaction* transaction) {
  if (dragState.kind != 5) return;
  const int32_t length = LengthForDrag(y);
  // An unchanged length makes no operation, so a drag that ends where it began leaves nothing to
  // undo.
  if (length != m_length) SetHeightUndoable(transaction, length);
}

void CStemChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) {
  // The mark areas belong to the same stem; drawing for them too would put the whole chord on the
  // page again.
  if (!rect || (rect->flags & (kMarksAbove | kMarksBelow)) || m_notes.empty()) return;
  painter.BeginObject(flags, GetVoice(), 0);
  const int32_t code = GetDurationCode();
  const bool beamed = HasBeam();
  // Flags begin at code 5, so a beamed stem is drawn as code 4: a stem with a filled place for the
  // beam but no flags of its own.
  const int32_t flagCode = beamed ? 4 : code;
  const int32_t length = code <= 2 ? 0 : GetEffectiveLength();
  const auto low = static_cast<int32_t>(m_lowWord);
  const auto high = static_cast<int32_t>(m_highWord);
  const int32_t x = rect->value;
  const bool grace = IsInGraceEvent();
  painter.DrawStem(x, flagCode, low, high, length, grace, m_articulations.bytes[CStemArticulations::kTremolo],
                   beamed);
  // Marks centre on the heads: half a head beside the stem, on the heads' side.
  const int32_t unit = rect->GetUnitSize();
  int32_t h = unit * 9 / 16;
  if (HasHeadOnLeft()) h = -h;
  int8_t record[CScorePainter::kArticulationBytes + 1] = {};
  for (size_t i = 0; i < sizeof record; ++i) record[i] = static_cast<int8_t>(m_articulations.bytes[i]);
  painter.DrawArticulations(x + h, GetMarksAboveStep(), GetMarksBelowStep(), record, GetFermata());
  if (extra)
    for (CNoteChunk* note : m_notes) note->Draw(painter, nullptr, flags, 0);
  if (GetDots() != 0) {
    const std::vector<int32_t> positions = GetDotPositions();
    // The dots start three quarters of a line distance past the stem, and one distance further
    // when heads stand to its right.
    const int32_t dotX = x + unit * 3 / 4 + (HasHeadOnRight() ? unit : 0);
    painter.DrawDurationGlyphs(dotX, GetDots(), static_cast<int32_t>(positions.size()), positions.data());
  }
  DrawCrossStaffLines(painter, *rect, flags);
  painter.EndObject(1);
}

namespace {

constexpr uint32_t kSettingCrossStaffLine = 8248;  // 0 "Solid", 1 "Dotted"
constexpr int32_t kWordStaffMask = 0x2F000000;
constexpr int32_t kWordOwnStaff = 0x8000000;
constexpr int32_t kWordStaffAbove = 0x20000000;
constexpr int32_t kWordStaffBelow = 0x1000000;

// The staff a duration chunk stands on when all of it stands on one (0 otherwise), from the
// staff bits of its upper and lower placement words.
int32_t WhollyOnStaff(const CDurationChunk& chunk) {
  const int32_t upper = chunk.GetUpperY(false) & kWordStaffMask;
  const int32_t lower = chunk.GetLowerY(false) & kWordStaffMask;
  // A chunk whose two ends lie in different frames gives 0, which matches none of the staves. The
  // ends include the stem, not just the heads.
  return upper == lower ? upper : 0;
}

// The nearest chunk of the voice in the events before (after) the event in its measure.
CDurationChunk* NeighbourInVoice(const CVerticalEventChunk* event, int32_t voice, bool next) {
  IChunkMeasure* measure = event ? event->GetMeasure() : nullptr;
  if (!measure) return nullptr;
  for (CMeasureChunk* c = next ? measure->FindNextChunk(event, CVerticalEventChunk::kTag)
                               : measure->FindPrevChunk(event, CVerticalEventChunk::kTag);
       c; c = next ? measure->FindNextChunk(c, CVerticalEventChunk::kTag)
                   : measure->FindPrevChunk(c, CVerticalEventChunk::kTag)) {
    const auto* other = static_cast<const CVerticalEventChunk*>(c);
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
      if (CDurationChunk* chunk = other->GetVoiceChunk(slot); chunk && chunk->GetVoice() == voice) return chunk;
  }
  return nullptr;
}

}  // namespace

void CStemChunk::DrawCrossStaffLines(CScorePainter& painter, const CHitRect& rect, int32_t flags) {
  if (HasBeam()) return;
  const int32_t staff = WhollyOnStaff(*this);
  // Chords on the own staff or spread over staves get no line. A beamed stem was left out before,
  // since the beam already joins the notes.
  if (staff != kWordStaffAbove && staff != kWordStaffBelow) return;
  const CVerticalEventChunk* event = GetVerticalEvent();
  IPropertiesOwner* settings = event ? event->GetProperties() : nullptr;
  const bool dashed = settings && settings->GetPrefInt(kSettingCrossStaffLine) == 1;
  const bool above = staff == kWordStaffAbove;
  // The line leaves the neighbour on its own staff at the side facing this stem's staff and
  // meets this stem at the side facing the neighbour.
  auto near = [&](const CDurationChunk& c) { return above ? c.GetUpperY(false) + 512 : c.GetLowerY(false) - 512; };
  const int32_t mine = above ? GetLowerY(false) - 512 : GetUpperY(false) + 512;
  for (bool next : {false, true}) {
    CDurationChunk* other = NeighbourInVoice(event, GetVoice(), next);
    const CHitRect* otherRect = other ? other->GetFirstHitRect() : nullptr;
    // A neighbour that has no rectangle yet, or is not wholly on the own staff, gets no line. The
    // search does not go on to a farther chunk, as the line shows the step between direct
    // neighbours.
    if (!otherRect || WhollyOnStaff(*other) != kWordOwnStaff) continue;
    if (next)
      painter.DrawStemSegment(rect.right, mine, otherRect->left, near(*other), dashed, GetVoice(), flags);
    else
      painter.DrawStemSegment(otherRect->right, near(*other), rect.left, mine, dashed, GetVoice(), flags);
  }
}

// Draws the ledger lines that the chord needs on one staff. An offset of -1 is the staff above, 0
// the own staff and 1 the staff below, matching the first index of the extent tables.
void CStemChunk::DrawStem(CScorePainter& painter, int32_t staffOffset) {
  // The extents may still be waiting in the deferred layout, and the lines would then be drawn for
  // the old chord.
  score_model::SettleLayout();
  CHitRect* rect = GetFirstHitRect();
  if (!rect || m_notes.empty()) return;
  const int32_t s = std::clamp(staffOffset + 1, 0, 2);
  const uint32_t selector = s == 0 ? 0x200000u : s == 2 ? 0x10000u : 0x80000u;
  const auto bottom = static_cast<int32_t>(selector | 0x8000u);
  int32_t lines = 5;
  if (IChunkMeasure* measure = GetMeasure()) lines = std::clamp(measure->GetLineCount(), 1, 32);
  // Lines are two steps apart, so five lines put the top at 0x8008 when the bottom is 0x8000.
  const int32_t top = bottom + 2 * (lines - 1);
  // A side without heads takes the staff's own extent: it adds no long ledger lines.
  auto lowOf = [&](int32_t side) {
    // The tables hold positions without a staff, so the selector is put back to make full words
    // the painter can compare with bottom and top.
    return m_extentLow[s][side] == INT32_MAX ? bottom : static_cast<int32_t>(selector | (m_extentLow[s][side] & 0xFFFF));
  };
  auto highOf = [&](int32_t side) {
    return m_extentHigh[s][side] == 0 ? top : static_cast<int32_t>(selector | (m_extentHigh[s][side] & 0xFFFF));
  };
  const int32_t code = GetDurationCode();
  const int32_t widthClass = IsInGraceEvent() ? 1 : (code > 2 ? 0 : 2);
  painter.DrawLedgerLines(rect->value, lowOf(0), highOf(0), lowOf(1), highOf(1), widthClass, bottom, top);
}

// ---- Editing -----------------------------------------------------------------------------------------------

int32_t CStemChunk::GetProperty(int32_t index) const {
  switch (index) {
    case 5: return GetStemProperty5();
    case 6: return m_articulations.bytes[CStemArticulations::kStaccatoPercent];
    case 7: return m_articulations.bytes[CStemArticulations::kTenutoPercent];
    case 8: return m_articulations.bytes[CStemArticulations::kAccentPercent];
    default: return CDurationChunk::GetProperty(index);
  }
}

// The percentages are stored in one byte, so 300 would come back as 44. MIDI is queued for each
// property set here, also when the value stays the same.
void CStemChunk::SetProperty(int32_t index, int32_t value) {
  switch (index) {
    case 5: SetStemProperty5(value); break;
    case 6: m_articulations.bytes[CStemArticulations::kStaccatoPercent] = static_cast<uint8_t>(value); break;
    case 7: m_articulations.bytes[CStemArticulations::kTenutoPercent] = static_cast<uint8_t>(value); break;
    case 8: m_articulations.bytes[CStemArticulations::kAccentPercent] = static_cast<uint8_t>(value); break;
    default: CDurationChunk::SetProperty(index, value); break;
  }
  QueueMidiUpdate();
}

void CStemChunk::MovePositionUndoable(CUndoTransaction* transaction, int32_t stepDelta) {
  // A copy is walked because changing a pitch may re-sort m_notes, and the loop could then skip a
  // note or move one twice.
  const NoteList notes = m_notes;
  for (CNoteChunk* note : notes) {
    // A note moved through the tie chain of a selected note before it is left to that note.
    bool movedByChain = false;
    const CNoteChunk* walk = note;
    // The count stops the walk in a damaged chain that loops without passing the starting note
    // again.
    for (int32_t guard = 0; guard < CNoteChunk::kMaxTieChain && walk->GetTie(0); ++guard) {
      walk = walk->GetTie(0)->GetStartNote();
      if (!walk || walk == note) break;
      if (walk->IsSelected()) {
        movedByChain = true;
        break;
      }
    }
    if (movedByChain) continue;
    const uint32_t word = note->GetPitchWord();
    // The selector is carried over, so a note stays on its staff while its position changes:
    // 0x88004 moved by -2 becomes 0x88002.
    const uint32_t moved = CNoteChunk::Selector(word) |
                           static_cast<uint32_t>(CNoteChunk::StaffPosition(word) + stepDelta);
    note->SetPitchWordUndoable(transaction, moved, false);
  }
}

CDurationChunk* CStemChunk::GetTiedChunk(int32_t direction) const {
  CDurationChunk* found = nullptr;
  for (CNoteChunk* note : m_notes) {
    INoteLink* tie = note->GetTie(direction == 0 ? 0 : 1);
    if (!tie) continue;
    CNoteChunk* far = direction == 0 ? tie->GetStartNote() : tie->GetEndNote();
    // One loose tie end, or ties that lead to different stems, make the whole answer null. Notes
    // without a tie in this direction have no say, so a chord with one tied note still finds its
    // partner.
    if (!far || !far->GetStem()) return nullptr;
    if (found && found != far->GetStem()) return nullptr;
    found = far->GetStem();
  }
  return found;
}

int32_t CStemChunk::GetOctaveShift() const {
  int32_t shift = 0;
  // Several ottavas add up: two of kind 5 and one of another kind give a shift of 1.
  for (const IStemOttava* ottava : m_ottavas) shift += ottava->GetKind() == 5 ? 1 : -1;
  return shift;
}

void CStemChunk::AddOttava(IStemOttava* ottava) {
  if (ottava) m_ottavas.push_back(ottava);
}

void CStemChunk::AddCoveringSlur(IStemSlur* slur) {
  if (slur && std::find(m_slurs.begin(), m_slurs.end(), slur) == m_slurs.end()) m_slurs.push_back(slur);
}

void CStemChunk::RemoveCoveringSlur(IStemSlur* slur) {
  m_slurs.erase(std::remove(m_slurs.begin(), m_slurs.end(), slur), m_slurs.end());
}

void CStemChunk::AddCoveringMark(IStemSlur* mark) {
  if (mark && std::find(m_marks.begin(), m_marks.end(), mark) == m_marks.end()) m_marks.push_back(mark);
}

void CStemChunk::RemoveCoveringMark(IStemSlur* mark) {
  m_marks.erase(std::remove(m_marks.begin(), m_marks.end(), mark), m_marks.end());
}

void CStemChunk::RemoveOttava(IStemOttava* ottava) {
  m_ottavas.erase(std::remove(m_ottavas.begin(), m_ottavas.end(), ottava), m_ottavas.end());
}

void CStemChunk::SetArticulations(const CStemArticulations& record) {
  // The first 15 bytes are taken over, the number the file format holds. The groups are built anew
  // afterwards because they are derived from these bytes.
  std::copy(record.bytes.begin(), record.bytes.begin() + 15, m_articulations.bytes.begin());
  RebuildArticulationGroups();
}

void CStemChunk::SetArticulationsUndoable(CUndoTransaction* transaction, const CStemArticulations& record) {
  if (score_model::AddChunkOperation(transaction,
                                     [&](IChunkOperationFactory& f) { return f.StemArticulationChg(*this, record); }))
    return;
  SetArticulations(record);
}

void CStemChunk::SetArticulationUndoable(CUndoTransaction* transaction, int32_t kind, bool above) {
  using A = CStemArticulations;
  if (transaction) transaction->Begin(kStepChangeArticulation);
  // The change is made on a copy, so that the old and the new record go into one operation and the
  // stem itself is not touched before that.
  A copy = m_articulations;
  // 0xFF reads as -1, which places the mark above; 1 places it below.
  const uint8_t m = above ? 0xFF : 1;
  // Turn and the two mordents exclude one another, so setting one clears the rest. The ornament
  // accidentals are cleared too, because they belonged to the ornament that was there before.
  auto clearOrnaments = [&copy](int32_t keep) {
    for (int32_t b : {A::kTurn, A::kMordent, A::kInvertedMordent})
      if (b != keep) copy.bytes[size_t(b)] = 0;
    copy.bytes[A::kUpperAccidental] = 0;
    copy.bytes[A::kLowerAccidental] = 0;
  };
  switch (kind) {
    case 1: copy.bytes[A::kStaccato] = m; break;
    case 2: copy.bytes[A::kTenuto] = m; break;
    case 3: copy.bytes[A::kAccent] = m; break;
    case 4: copy.bytes[A::kSoftAccent] = m; break;
    // Kinds 5 to 8 become tremolo values 1 to 4. Tremolo, bowing and sforzato take no notice of
    // the requested side.
    case 5: case 6: case 7: case 8: copy.bytes[A::kTremolo] = static_cast<uint8_t>(kind - 4); break;
    case 9: copy.bytes[A::kBowing] = 255; break;
    case 10: copy.bytes[A::kBowing] = 254; break;
    case 11: copy.bytes[A::kSforzato] = 2; break;
    case 12: copy.bytes[A::kSforzato] = 1; break;
    case 13: clearOrnaments(A::kTurn); copy.bytes[A::kTurn] = m; break;
    case 14: clearOrnaments(A::kMordent); copy.bytes[A::kMordent] = m; break;
    case 15: clearOrnaments(A::kInvertedMordent); copy.bytes[A::kInvertedMordent] = m; break;
    default: break;
  }
  SetArticulationsUndoable(transaction, copy);
  if (transaction) transaction->End();
}

void CStemChunk::RebuildArticulationGroups() {
  // The old groups go first, or each rebuild would add a second set. Without a bridge the stem
  // ends up with no groups, and a null group from the bridge is skipped.
  RemoveAllArticulationGroups();
  IChunkMidiBridge* bridge = GetChunkMidiBridge();
  if (bridge) {
    for (ArticulationGroupKind kind : ArticulationGroupsOf(m_articulations))
      if (IChunkNoteGroup* group = bridge->CreateArticulationGroup(*this, static_cast<int32_t>(kind)))
        AddArticulationGroup(group);
  }
  QueueMidiUpdate();
}

int32_t CStemChunk::GetToolIdFor(int32_t area) const {
  using A = CStemArticulations;
  const A& r = m_articulations;
  // A mark area answers with the first mark in the order below, so staccato and accent on the same
  // side give 16434. Any other area answers with the note tool of the duration.
  if (area & (kMarksAbove | kMarksBelow)) {
    const bool above = (area & kMarksAbove) != 0;
    auto on = [&](int32_t b) { return above ? r.Mark(b) < 0 : r.Mark(b) > 0; };
    if (on(A::kStaccato)) return 16434;
    if (on(A::kTenuto)) return 16435;
    if (on(A::kAccent)) return 16437;
    if (on(A::kSoftAccent)) return 16438;
    if (on(A::kMordent)) return 16441;
    if (on(A::kInvertedMordent)) return 16442;
    if (on(A::kTurn)) return 16548;
    if (above) {
      if (r.bytes[A::kBowing] == 255) return 16549;
      if (r.bytes[A::kBowing] == 254) return 16550;
      if (GetFermata() < 0) return 16439;
      if (r.bytes[A::kSforzato] == 1) return 16516;
      if (r.bytes[A::kSforzato] == 2) return 16517;
      return 0;
    }
    return GetFermata() > 0 ? 16439 : 0;
  }
  return NoteToolIdOf(GetDurationCode());
}

int32_t CStemChunk::GetAttributeToolId1(const CHitRect* rect) const {
  if (rect && (rect->flags & kMarksAbove)) return 0;
  return GetBeamToolId();
}

int32_t CStemChunk::GetAttributeToolId2(const CHitRect* rect) const {
  if (rect && (rect->flags & kMarksAbove)) return 0;
  return IsInGraceEvent() ? 16413 : 0;
}

int32_t CStemChunk::GetAttributeToolId3(const CHitRect* rect) const {
  if (rect && (rect->flags & kMarksAbove)) return 0;
  if (m_articulations.bytes[CStemArticulations::kMordent] || m_articulations.bytes[CStemArticulations::kInvertedMordent])
    return 0;
  const int32_t dots = GetDots();
  return dots == 0 ? 0 : (dots == 2 ? 16433 : 16432);
}

int32_t CStemChunk::GetAttributeToolId4(const CHitRect*) const {
  if (m_notes.size() != 1) return 0;
  const int32_t kind = m_notes.front()->GetHeadKind();
  // A head kind can be named for a single note alone, as the notes of a chord may differ. Kinds 0
  // to 5 give 16568 to 16573.
  return kind >= 0 && kind <= 5 ? 16568 + kind : 0;
}

bool CStemChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  using A = CStemArticulations;
  if (mode & 1) return true;
  if ((toolFlags & 0x10) && (toolFlags & 0x10000) && toolId == 0) return true;
  auto in = [toolId](int32_t a, int32_t b) { return toolId >= a && toolId <= b; };
  // With this bit the question is whether the tool can add something: a dot while there are fewer
  // than kMaxDots, a tie while some note can still take one. It is tested before 0x40, so it wins
  // when both are set.
  if (toolFlags & 0x10) {
    if (in(16400, 16409) || in(16434, 16446) || in(16498, 16507) || toolId == 16516 || toolId == 16517 ||
        in(16546, 16550) || toolId == 16561)
      return true;
    if (toolId == 16415) {
      for (CNoteChunk* note : m_notes)
        if (note->CanTieForward()) return true;
      return false;
    }
    if (toolId == 16432 || toolId == 16433) return GetDots() < kMaxDots;
    return false;
  }
  // With this bit the question is the reverse, whether there is something of the tool's kind to
  // take away. The side and the exact value are not compared: either bowing tool matches any
  // bowing mark.
  if (toolFlags & 0x40) {
    const A& r = m_articulations;
    if (toolId == 0 || in(16400, 16408)) return true;
    if (toolId == 16415) {
      for (CNoteChunk* note : m_notes)
        if (note->GetTie(1)) return true;
      return false;
    }
    if (toolId == 16432 || toolId == 16433) return GetDots() > 0;
    switch (toolId) {
      case 16434: return r.bytes[A::kStaccato] != 0;
      case 16435: return r.bytes[A::kTenuto] != 0;
      case 16437: return r.bytes[A::kAccent] != 0;
      case 16438: return r.bytes[A::kSoftAccent] != 0;
      case 16441: return r.bytes[A::kMordent] != 0;
      case 16442: return r.bytes[A::kInvertedMordent] != 0;
      case 16443: case 16444: case 16445: case 16446: return r.bytes[A::kTremolo] != 0;
      case 16516: case 16517: return r.bytes[A::kSforzato] != 0;
      case 16548: return r.bytes[A::kTurn] != 0;
      case 16549: case 16550: return r.bytes[A::kBowing] != 0;
      case 16439: return GetFermata() != 0;
      default: return false;
    }
  }
  if (toolFlags & 0x100) return true;
  return (toolFlags & 0x400) != 0;
}

bool CStemChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  if (extra & (kMarksAbove | kMarksBelow)) {
    if (transaction) transaction->Begin(kStepDeleteArticulation);
    CStemArticulations copy = m_articulations;
    if (extra & kMarksAbove) {
      // The fermata is kept outside the articulation record, so it is cleared by itself. The sign
      // test leaves alone one that stands on the other side.
      if (GetFermata() < 0) ClearFermata(*this, transaction);
      copy.ClearMarksAbove();
    } else {
      if (GetFermata() > 0) ClearFermata(*this, transaction);
      copy.ClearMarksBelow();
    }
    SetArticulationsUndoable(transaction, copy);
    if (transaction) transaction->End();
    return true;
  }
  if (transaction) transaction->Begin(kStepDeleteNote);
  // The stem leaves the beam while it still has its notes, so that the beam can settle its
  // remaining members before the chord is taken apart.
  if (IDurationBeam* beam = GetBeam()) beam->LeaveUndoable(transaction, this);
  // Each deletion may take its note out of m_notes, so a copy is walked.
  const NoteList notes = m_notes;
  for (CNoteChunk* note : notes) note->DeleteUndoable(transaction, 0);
  // The stem may be gone after this, so the lines below use nothing but the result and the
  // transaction.
  const bool result =
      score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.StemDel(*this); }) ||
      DoDeleteStem(this);
  if (transaction) transaction->End();
  return result;
}

// ---- Context, sharing, splitting ------------------------------------------------------------------------

namespace {

// The accidental pass of a stem's notes on one staff; `clefOf` answers the clef in force
// for a note there.
template <class ClefOf>
bool ApplyNoteAccidentals(const CStemChunk::NoteList& notes, const CVerticalEventChunk& event, int32_t* table77,
                          uint32_t selector, ClefOf clefOf) {
  CClefChunk* eventClef = event.GetClef();
  // A percussion clef at the event means that the table is left as it is.
  if (!eventClef || CClefChunk::NormalizeKind(eventClef->GetKind()) == CClefChunk::kPercussion) return false;
  bool changed = false;
  for (CNoteChunk* note : notes) {
    if (CNoteChunk::Selector(note->GetPitchWord()) != selector) continue;
    const int32_t code = note->GetAccidental();
    // A note without a sign follows the table rather than changing it, and a parenthesised sign is
    // a reminder that brings in nothing new.
    if (code == 0 || CNoteChunk::IsParenthesised(code)) continue;
    const CClefChunk* clef = clefOf(note);
    if (!clef || CClefChunk::NormalizeKind(clef->GetKind()) == CClefChunk::kTablature) continue;
    const int32_t s = ClefPositionToStep(clef->GetKind(), CNoteChunk::StaffPosition(note->GetPitchWord()));
    int32_t& entry = table77[AccidentalMapIndex(s)];
    // The new value is worked out from the sign and from the state before it. The entry is updated
    // at once, so a later note of the chord on the same entry starts from the result of the
    // earlier one.
    const int32_t value = CNoteChunk::AlterationOf(code, entry);
    changed |= value != entry;
    entry = value;
  }
  return changed;
}

}  // namespace

bool CStemChunk::ApplyAccidentals(int32_t* table77, uint32_t selector) const {
  CVerticalEventChunk* event = GetVerticalEvent();
  if (!event) return false;
  return ApplyNoteAccidentals(m_notes, *event, table77, selector,
                              [selector](const CNoteChunk* note) { return note->GetClefFor(selector); });
}

// The same pass with one clef for all the notes in place of a lookup for each, so the clef handed
// in must be the one in force on that staff at this event.
bool CStemChunk::ApplyAccidentals(int32_t* table77, uint32_t selector, const CClefChunk* staffClef) const {
  CVerticalEventChunk* event = GetVerticalEvent();
  if (!event) return false;
  return ApplyNoteAccidentals(m_notes, *event, table77, selector, [staffClef](const CNoteChunk*) { return staffClef; });
}

void CStemChunk::RefreshDiatonicSteps(uint32_t selector) {
  for (CNoteChunk* note : m_notes)
    if (CNoteChunk::Selector(note->GetPitchWord()) == selector) {
      note->RefreshDiatonicStep();
      note->RefreshAlteration();
    }
}

void CStemChunk::RefreshDiatonicSteps(uint32_t selector, const CClefChunk* staffClef, const int32_t* stateAfter77) {
  if (!GetVerticalEvent()) {
    RefreshDiatonicSteps(selector);
    return;
  }
  for (CNoteChunk* note : m_notes)
    if (CNoteChunk::Selector(note->GetPitchWord()) == selector) note->RefreshStepAndAlteration(staffClef, stateAfter77);
}

StemClefReading::StemClefReading(const CClefChunk* clef) : clef(clef) {
  if (!clef) return;
  // Percussion and tablature clefs take no accidentals; the steps still follow the clef.
  const int32_t kind = CClefChunk::NormalizeKind(clef->GetKind());
  accidentals = kind != CClefChunk::kPercussion && kind != CClefChunk::kTablature;
  // Worked out once per clef, so that a pass over many notes need not ask the clef for each of
  // them.
  stepOffset = ClefPositionToStep(clef->GetKind(), 0);
}

// Joins ApplyAccidentals and the refresh in one pass: each note puts its own sign into the table
// and takes its step and alteration on the way. Without a clef the notes are refreshed from the
// table, which is not changed.
bool CStemChunk::ApplyAccidentalsAndRefresh(int32_t* table77, uint32_t selector, const StemClefReading& staffClef) {
  if (!staffClef.clef) {
    for (CNoteChunk* note : m_notes)
      if (CNoteChunk::Selector(note->GetPitchWord()) == selector) note->RefreshStepAndAlteration(nullptr, table77);
    return false;
  }
  bool changed = false;
  for (CNoteChunk* note : m_notes)
    if (CNoteChunk::Selector(note->GetPitchWord()) == selector)
      changed |= note->TakeStepAccidentalAndAlteration(staffClef.stepOffset, table77, staffClef.accidentals);
  return changed;
}

void CStemChunk::RefreshAlterations(uint32_t selector, const CClefChunk* staffClef, const int32_t* stateAfter77) {
  for (CNoteChunk* note : m_notes)
    if (CNoteChunk::Selector(note->GetPitchWord()) == selector) {
      // With a clef the steps are taken to be right and just the alteration is read from the
      // table. Without one both are refreshed.
      if (staffClef)
        note->RefreshAlterationFrom(stateAfter77);
      else
        note->RefreshStepAndAlteration(nullptr, stateAfter77);
    }
}

bool CStemChunk::CanShareHeadsWith(const CStemChunk& other) const {
  if (IsStemDown() == other.IsStemDown()) return false;
  // Keeps the notes no higher than the other stem's top note, then compares the two lists pairwise
  // from the bottom. For heads 4 and 9 against 4 and 6 the first list keeps 4 and the second both,
  // so 4 is compared with 4 and the 6 is left without a partner and is not tested.
  auto remaining = [](const CStemChunk& stem, uint32_t limit) {
    std::vector<CNoteChunk*> notes;
    for (CNoteChunk* n : stem.m_notes)
      if (static_cast<int32_t>(n->GetPitchWord()) <= static_cast<int32_t>(limit)) notes.push_back(n);
    return notes;
  };
  const auto mine = remaining(*this, other.GetPositionWord());
  const auto theirs = remaining(other, GetPositionWord());
  if (mine.empty() || theirs.empty()) return false;
  for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i)
    if (!mine[i]->CanShareHead(*theirs[i])) return false;
  return true;
}

bool CStemChunk::SplitChordUndoable(CUndoTransaction* transaction) {
  CVerticalEventChunk* event = GetVerticalEvent();
  const size_t n = m_notes.size();
  // Tested before anything changes: halving needs an even number of notes, and the second stem
  // needs a free voice slot in the event.
  if (!event || n == 0 || n % 2 != 0 || event->GetFirstFreeSlot() < 0) return false;
  if (IsStemDown()) FlipStemUndoable(transaction, true);
  CStemChunk* lower = CreateStemUndoable(transaction, event, -1, GetDurationCode());
  if (!lower || lower == this) return false;
  lower->SetDots(GetDots());
  if (!lower->IsStemDown()) lower->FlipStemUndoable(transaction, true);
  // The front note is the lowest one left, because each move takes it off this stem. Of four notes
  // the lower two go to the new downward stem and the upper two stay on this one, which now points
  // up.
  for (size_t k = 0; k < n / 2 && !m_notes.empty(); ++k) DoMoveNoteToStem(m_notes.front(), lower);
  return true;
}

CNoteChunk* CStemChunk::FindNearestNote(int32_t x, int32_t y, int32_t side, int32_t kind, int64_t* distance) const {
  CNoteChunk* best = nullptr;
  int64_t bestDistance = 0x7FFFFFFF;
  for (CNoteChunk* note : m_notes) {
    if (note->GetPage() == -1) continue;
    const int64_t L = note->GetPageLeft(), T = note->GetPageTop(), R = note->GetPageRight(), B = note->GetPageBottom();
    // Page coordinates. Side 0 accepts x up to three head widths right of the head, the other side
    // up to three widths left of it: for a head from 100 to 110 the limits are 140 and 70.
    if (side == 0 ? x > 4 * R - 3 * L : x < 4 * L - 3 * R) continue;
    const int64_t g = (B - T) / 2, c = (B - T) * 6 / 5;
    // The reach is longer on one side, 6/5 of the head's height against 1/2. For a head from 100
    // to 110 a kind other than 1 accepts y from 88 to 115, and kind 1 from 95 to 122.
    if (kind != 1 ? (y < T - c || y > B + g) : (y < T - g || y > B + c)) continue;
    const int64_t o = (T + B) / 2;
    int64_t r = y - o;
    // Distance on the side with the longer reach counts double, so of two heads equally far away
    // the one on the other side wins.
    if ((kind == 1 && y > o) || (kind != 1 && y < o)) r *= 2;
    const int64_t e = x - (L + R) / 2;
    const int64_t d = r * r + e * e;
    // Compares squares, so 25 stands for five diagonals of the head. Farther heads are no match at
    // all.
    if (d >= 25 * ((B - T) * (B - T) + (R - L) * (R - L))) continue;
    if (!best || d < bestDistance) {
      best = note;
      bestDistance = d;
    }
  }
  if (distance) *distance = best ? bestDistance : 0x7FFFFFFF;
  return best;
}

void CStemChunk::CopyTo(CVerticalEventChunk* target, int32_t slot, CUndoTransaction* transaction,
                        CPasteAssociationsMap*, int32_t options) {
  CStemChunk* copy = CreateStemUndoable(transaction, target, slot, GetDurationCode());
  // An occupied slot gives back the stem that is there, which can be this very one. Copying onto
  // itself would add notes to the list while it is being walked.
  if (!copy || copy == this) return;
  CopyDurationParams(*this, *copy);
  // The stored length is copied, not the one the beam has set, since the copy does not stand under
  // that beam.
  copy->SetStoredLength(m_length);
  copy->SetArticulations(m_articulations);
  for (CNoteChunk* note : m_notes) note->CopyTo(copy, transaction, options);
  copy->RecalcNoteExtents();
}

CStemChunk* CreateStemUndoable(CUndoTransaction* transaction, CVerticalEventChunk* event, int32_t slot,
                               int32_t durationCode) {
  if (!event) return nullptr;
  if (CDurationChunk* present = event->GetVoiceChunk(slot)) {
    // A slot that already holds a stem returns it as it is, with its own duration code, and the
    // caller adds to it. A rest makes way for the new stem; another kind of chunk gives null.
    if (present->GetTag() != CRestChunk::kTag) return dynamic_cast<CStemChunk*>(present);
    present->DeleteUndoable(transaction, 0);
  }
  const uint32_t id = score_model::NewChunkId(transaction, event->GetMeasure());
  // Recorded, so that redoing the step finds the stem its notes go on.
  if (score_model::AddChunkOperation(
          transaction, [&](IChunkOperationFactory& f) { return f.StemIns(*event, slot, CStemChunk::kTag, durationCode, id); }))
    return dynamic_cast<CStemChunk*>(event->FindChildById(id));
  return ClassCast<CStemChunk>(DoInsertDurationChunk(event, slot, CStemChunk::kTag, durationCode, id));
}

// ---- Ties of the whole stem -----------------------------------------------------------------------

bool CStemChunk::HasTieableNote() const {
  return std::any_of(m_notes.begin(), m_notes.end(), [](const CNoteChunk* n) { return n->CanTieForward(); });
}

bool CStemChunk::HasTiedNote() const {
  return std::any_of(m_notes.begin(), m_notes.end(), [](const CNoteChunk* n) { return n->GetTie(1) != nullptr; });
}

void CStemChunk::TieAllNotesUndoable(CUndoTransaction* transaction, bool flip) {
  if (transaction) transaction->Begin(kStepInsertMultipleTie);
  const std::vector<CNoteChunk*> notes(m_notes.begin(), m_notes.end());
  for (CNoteChunk* note : notes)
    if (note->CanTieForward()) note->CreateLinkToNextUndoable(transaction, false, note->DefaultTieBelow() != flip);
  if (transaction) transaction->End();
}

void CStemChunk::DeleteAllTiesUndoable(CUndoTransaction* transaction) {
  if (transaction) transaction->Begin(kStepDeleteMultipleTie);
  const std::vector<CNoteChunk*> notes(m_notes.begin(), m_notes.end());
  for (CNoteChunk* note : notes) note->DeleteOutgoingTieUndoable(transaction);
  if (transaction) transaction->End();
}

void CStemChunk::RelinkTiesUndoable(CUndoTransaction* transaction) {
  std::vector<CStemChunk*> touched;
  const std::vector<CNoteChunk*> notes(m_notes.begin(), m_notes.end());
  for (CNoteChunk* note : notes) {
    // Treats a tie that has lost one of its ends. It is joined to the nearest earlier note of the
    // same pitch if there is one that accepts it, and deleted otherwise, so that no half tie
    // remains.
    if (INoteLink* in = note->GetTie(0); in && (!in->GetStartNote() || !in->GetEndNote())) {
      CNoteChunk* previous = note->FindPrevSamePitchNote();
      if (previous && in->JoinNoteUndoable(transaction, *previous)) {
        // Ties run forward, so the stem before is the one from which the chord's other ties would
        // start. It is remembered for the pass at the end; outgoing ties need no such entry, as
        // they start at this stem.
        if (previous->GetStem()) touched.push_back(previous->GetStem());
      } else {
        in->DeleteUndoable(transaction);
      }
    }
    if (INoteLink* out = note->GetTie(1); out && (!out->GetStartNote() || !out->GetEndNote())) {
      CNoteChunk* next = note->FindNextSamePitchNote();
      if (!next || !out->JoinNoteUndoable(transaction, *next)) out->DeleteUndoable(transaction);
    }
  }
  touched.push_back(this);
  for (CStemChunk* stem : touched)
    if (std::any_of(stem->m_notes.begin(), stem->m_notes.end(),
                    [](const CNoteChunk* n) { return n->GetTie(0) || n->GetTie(1); }))
      stem->TieAllNotesUndoable(transaction, false);
}
