/*
 * Implements the fretted notes of tablature staves and the stems that own them: storage, pitch,
 * editing, hit testing, drawing, copying and deletion. A note stores string and fret, and its
 * pitch is worked out from the open string of the clef in force, so moves across strings recompute
 * the fret to keep the pitch. Edits try a recorded operation first and fall back to a direct
 * change of the objects. When a file is read, both kinds first hold plain ids, and the stem then
 * links its notes through its own list. The free functions at the end create and move chunks for
 * both kinds, and registration ties them to file reading and to the operation catalogue.
 */
#include "score/model/TabulatureChunks.h"

#include <algorithm>

#include "base/ClassCast.h"
#include "base/PropertiesOwner.h"
#include "files/RuzChunkFactory.h"
#include "render/ScorePainter.h"
#include "score/model/ChunkOperations.h"
#include "score/model/ClefChunk.h"
#include "score/model/HitPool.h"
#include "score/model/RestChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/ScoreOperationCatalogue.h"
#include "undo/UndoTransaction.h"

namespace {

// This bit lies above the 16-bit line position in a line word. Code that compares positions or
// turns them into strings has to mask with 0xFFFF first, as DragEdit and CreateTabNoteAtUndoable
// do.
constexpr uint32_t kOwnStaffFlag = 0x80000;

// True only when a step is open and an operation factory exists. The delete methods use it to
// decide whether to reset values through recorded changes before the object goes.
bool Records(const CUndoTransaction* transaction) {
  return score_model::HasOpenStep(transaction) && GetChunkOperationFactory();
}

// The measure's MIDI measure queues an update and the bridge builds the event's notes again.
void RefreshEventMidi(CVerticalEventChunk* event) {
  // Each link may be missing, for example for an event outside a measure; the call then does
  // nothing.
  IChunkMeasure* measure = event ? event->GetMeasure() : nullptr;
  CMidiMeasure* midi = measure ? measure->GetMidiMeasure() : nullptr;
  if (IChunkMidiBridge* bridge = midi ? GetChunkMidiBridge() : nullptr) bridge->AttachChunk(*event, *midi);
}

}  // namespace

// ---- Strings -------------------------------------------------------------------------------------

int32_t TabLineCount(const IChunkMeasure* measure) { return measure ? measure->GetLineCount() : 6; }

// Neighbouring strings lie two line units apart and the staff is centred on 32772 whatever its
// size. Six lines run from 32767 to 32767 + 10 = 32777, four lines from 32769 to 32775.
int32_t TabBottomLine(const IChunkMeasure* measure) { return 32773 - TabLineCount(measure); }

// A tablature clef's own tuning wins for each string it lists. Strings beyond that list, negative
// numbers, and staves with another clef or none take the default tuning for the line count.
int32_t TabStringPitch(const IChunkMeasure* measure, const CClefChunk* clef, int32_t string) {
  if (clef && CClefChunk::NormalizeKind(clef->GetKind()) == CClefChunk::kTablature) {
    const std::vector<int32_t>& own = clef->GetStringPitches();
    if (string >= 0 && size_t(string) < own.size()) return own[size_t(string)];
  }
  return DefaultStringPitch(TabLineCount(measure), string);
}

// ---- CTabulatureNoteChunk ---------------------------------------------------------------------------

CTabulatureNoteChunk::CTabulatureNoteChunk(uint32_t id) : CNoteBaseChunk(kTag, id) { ResetLinkIds(); }

// Row 0 always holds exactly one id, that of the stem, because ReadBody writes straight into its
// first element. The other two rows stay empty for a note.
void CTabulatureNoteChunk::ResetLinkIds() {
  m_linkIds.resize(3);
  m_linkIds[0].assign(1, 0);
  m_linkIds[1].clear();
  m_linkIds[2].clear();
}

// The field order mirrors WriteBody. Velocity and key are read only from versions that have them;
// for older data both members keep the values they had before the call.
void CTabulatureNoteChunk::ReadBody(RuzStreamReader& reader) {
  ResetLinkIds();
  m_linkIds[0][0] = reader.ReadU32();
  m_string = reader.ReadU8();
  // Frets outside the neck come from damaged files: kept on it.
  m_fret = std::clamp<int32_t>(reader.ReadU8(), 0, kMaxFret);
  if (reader.Version() >= kFirstVersionWithKey) {
    m_velocity = reader.ReadU8();
    SetStoredMidiKey(reader.ReadI8());
  }
}

void CTabulatureNoteChunk::WriteBody(RuzStreamWriter& writer, bool) {
  // The stored key is brought up to date before it is written, since tuning or clef may have
  // changed since the last edit. A note without a stem writes the key it has, and 0 as its stem
  // id.
  if (m_stem) RefreshMidiKey();
  writer.WriteU32(m_stem ? m_stem->GetObjectId() : 0);
  writer.WriteU8(static_cast<uint8_t>(std::clamp(m_string, 0, 255)));
  writer.WriteU8(static_cast<uint8_t>(std::clamp(m_fret, 0, kMaxFret)));
  writer.WriteU8(static_cast<uint8_t>(std::clamp(m_velocity, 0, 255)));
  writer.WriteU8(static_cast<uint8_t>(m_midiKey));
}

void CTabulatureNoteChunk::ResolveLink(CScoreObject*) {
  // The stem takes its notes through its own list (a stem that does not list the note
  // leaves it without stem).
}

// On a stem, the stem's hidden state replaces the note's own, whereas highlighting is the union of
// both.
bool CTabulatureNoteChunk::IsHidden() const { return m_stem ? m_stem->IsHidden() : CChunk::IsHidden(); }
bool CTabulatureNoteChunk::IsHighlighted() const {
  return CChunk::IsHighlighted() || (m_stem && m_stem->IsHighlighted());
}
int32_t CTabulatureNoteChunk::GetVoice() const { return m_stem ? m_stem->GetVoice() : -1; }
CDurationChunk* CTabulatureNoteChunk::GetStemChunk() const { return m_stem; }
// Sets only the note's side of the link; the stem's list is untouched, so callers have to keep the
// two in step. A chunk that is not a tablature stem casts to null and leaves the note without a
// stem.
void CTabulatureNoteChunk::SetStemRaw(CDurationChunk* stem) { m_stem = dynamic_cast<CTabulatureStemChunk*>(stem); }
bool CTabulatureNoteChunk::IsGraceNote() const { return m_stem && m_stem->IsInGraceEvent(); }

int32_t CTabulatureNoteChunk::GetStringCount() const { return TabLineCount(GetMeasure()); }

int32_t CTabulatureNoteChunk::GetStringPitch(int32_t string) const {
  CVerticalEventChunk* event = GetVerticalEvent();
  return TabStringPitch(GetMeasure(), event ? event->GetClef() : nullptr, string);
}

// The staff flag is set on the bottom line first and the string offset added after. On six lines
// string 2 has the position 32767 + 4 = 32771.
uint32_t CTabulatureNoteChunk::GetLineWord() const {
  return (static_cast<uint32_t>(TabBottomLine(GetMeasure())) | kOwnStaffFlag) + static_cast<uint32_t>(2 * m_string);
}

// Computed afresh from tuning and fret rather than taken from the stored key: an open string of 45
// with fret 2 gives 47.
int32_t CTabulatureNoteChunk::GetMidiKey(bool) const { return GetStringPitch(m_string) + m_fret; }

int32_t CTabulatureNoteChunk::GetProperty(int32_t index) const {
  if (index == kFret) return m_fret;
  if (index == kString) return m_string;
  return CNoteBaseChunk::GetProperty(index);
}

// Stores string or fret without a range check, so callers choose valid values. With a stem, the
// event is laid out again, the stored key is refreshed and a MIDI update is queued; without one
// only the value changes.
void CTabulatureNoteChunk::SetProperty(int32_t index, int32_t value) {
  if (index != kFret && index != kString) {
    CNoteBaseChunk::SetProperty(index, value);
    return;
  }
  if (index == kFret) m_fret = value;
  else m_string = value;
  if (!m_stem) return;
  m_stem->OnMoved();
  RefreshMidiKey();
  m_stem->QueueMidiUpdate();
  // A note with a sync partner also has the MIDI notes of its whole event built again, beyond the
  // queued update.
  if (GetSyncPartner()) RefreshEventMidi(GetVerticalEvent());
}

// Looks for a string that can sound the key, starting from the present one, and records only the
// values that differ. A negative search result leaves the note untouched and returns false.
bool CTabulatureNoteChunk::ApplyStringSearchUndoable(int32_t key, CUndoTransaction* transaction) {
  const int32_t string = FindTabString(m_string, key, GetStringCount(),
                                       [this](int32_t s) { return GetStringPitch(s); });
  if (string < 0) return false;
  // The fret is worked out for the string found, before either value changes. For key 47 on a
  // string open at 45 it is 2.
  const int32_t fret = key - GetStringPitch(string);
  if (string != m_string) SetParamUndoable(transaction, kString, string);
  if (fret != m_fret) SetParamUndoable(transaction, kFret, fret);
  return true;
}

// The search result is not looked at: the event gets its frets assigned again even when no string
// was found for this note, because the other notes of the chord may have to make room.
void CTabulatureNoteChunk::UpdateMidiNote(int32_t key, CUndoTransaction* transaction) {
  ApplyStringSearchUndoable(key, transaction);
  if (CVerticalEventChunk* event = GetVerticalEvent()) event->ReassignTabFretsUndoable(transaction);
}

void CTabulatureNoteChunk::TypeFretDigitUndoable(CUndoTransaction* transaction, int32_t digit) {
  if (digit < 0 || digit > 9) return;
  if (transaction) transaction->Begin(0);
  // The first digit after selecting replaces the fret, later ones are appended and only the last
  // two digits are kept. Typing 1, 2, 5 gives 1, then 12, then 125 % 100 = 25.
  const int32_t fret = m_entryState == kJustSelected ? digit : (m_fret * 10 + digit) % 100;
  SetParamUndoable(transaction, kFret, fret);
  // Only the just-selected state moves on to typing. Without this change the second digit would
  // replace the first instead of extending it.
  if (m_entryState == kJustSelected) m_entryState = kTyping;
  if (transaction) transaction->End();
}

void CTabulatureNoteChunk::EraseFretDigitUndoable(CUndoTransaction* transaction) {
  if (transaction) transaction->Begin(0);
  // Integer division drops the last digit: 12 becomes 1, and 1 becomes 0, the open string. The
  // entry state stays as it is.
  SetParamUndoable(transaction, kFret, m_fret / 10);
  if (transaction) transaction->End();
}

void CTabulatureNoteChunk::AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {
  const int32_t index = pool.NewHandle();
  // The handle sits at the middle of the hit rectangle on the note's own string, with positions
  // scaled by 256. DragEdit accepts only kind 6, the number passed here.
  pool.Get(index)->Set((rect.left + rect.right) / 2, static_cast<int32_t>(GetLineWord()) * 256, 0, this, 6);
  handleList.push_back(index);
}

// Moves the note to a neighbouring string at the same pitch, by at most one string per call. A
// note already there on the same stem changes places with it and keeps its pitch too.
void CTabulatureNoteChunk::DragEdit(CEditHandle& dragState, int32_t, int32_t y, CUndoTransaction* transaction) {
  if (dragState.kind != 6 || !m_stem) return;
  // Both sides are cut to the 16-bit line position, which drops the staff flag. A string is two
  // units high, so the pointer must travel a full string before anything happens; a negative
  // difference means the pointer is at a higher line number.
  const int32_t d = static_cast<int32_t>(GetLineWord() & 0xFFFF) - static_cast<int32_t>((y / 256) & 0xFFFF);
  int32_t target = -1;
  if (d <= -2 && m_string < GetStringCount() - 1) target = m_string + 1;
  else if (d >= 2 && m_string > 0) target = m_string - 1;
  if (target < 0) return;
  // The key has to be read before any string changes, since it depends on the current one. For
  // example fret 7 on a string open at 40 is key 47, which becomes fret 2 on a neighbour open at
  // 45.
  const int32_t key = GetMidiKey(false);
  const int32_t fret = key - GetStringPitch(target);
  if (fret < 0 || fret > kMaxFret) return;
  if (CTabulatureNoteChunk* other = m_stem->FindNoteOnString(target)) {
    // The displaced note is checked against this note's old string before the first change, so a
    // drag refused because either fret would leave the neck alters neither note.
    const int32_t otherFret = other->GetMidiKey(false) - GetStringPitch(m_string);
    if (otherFret < 0 || otherFret > kMaxFret) return;
    other->SetParamUndoable(transaction, kString, m_string);
    other->SetParamUndoable(transaction, kFret, otherFret);
  }
  SetParamUndoable(transaction, kString, target);
  SetParamUndoable(transaction, kFret, fret);
}

void CTabulatureNoteChunk::ChangeVoice(CUndoTransaction* transaction, int32_t voice) {
  // A negative voice names no slot.
  if (voice < 0 || !m_stem) return;
  // Voices wrap to the two slots, so 3 means 1. A request for the voice the note already has ends
  // without a step.
  voice %= 2;
  if (voice == GetVoice()) return;
  CVerticalEventChunk* event = m_stem->GetVerticalEvent();
  if (!event) return;
  CDurationChunk* present = event->GetVoiceChunk(voice);
  // The other slot must be empty or hold a tablature stem; a rest or an ordinary stem there
  // refuses the change.
  if (present && present->GetTag() != CTabulatureStemChunk::kTag) return;
  if (transaction) transaction->Begin(kStepChangeVoice);
  CTabulatureStemChunk* old = m_stem;
  auto* target = static_cast<CTabulatureStemChunk*>(present);
  if (!target) {
    // A note alone on its stem takes the stem along, which keeps the stem's other properties.
    // Otherwise the new stem receives just duration and dots from the old one.
    if (old->GetNotes().size() == 1) {
      old->ChangeVoice(transaction, voice);
      if (transaction) transaction->End();
      return;
    }
    target = CreateTabStemUndoable(transaction, event, voice, old->GetDurationCode());
    if (target) target->SetDotsUndoable(transaction, old->GetDots(), false);
  }
  if (target) ChangeStemUndoable(transaction, target);
  // Moving the note has redirected its stem pointer, which is why the former stem was kept in a
  // local. It is removed once its last note has left, so no empty stem stays in the event.
  if (old->GetNotes().empty()) old->DeleteUndoable(transaction, 0);
  if (transaction) transaction->End();
}

// Moves the note to another stem, recorded if possible. After a recorded operation success is
// judged by where the note now hangs, not by the return of the call; a null or unchanged stem
// returns false.
bool CTabulatureNoteChunk::ChangeStemUndoable(CUndoTransaction* transaction, CTabulatureStemChunk* stem) {
  if (!stem || stem == m_stem) return false;
  if (score_model::AddChunkOperation(transaction,
                                     [&](IChunkOperationFactory& f) { return f.TabNoteChangeStem(*this, *stem); }))
    return m_stem == stem;
  return DoMoveTabNoteToStem(this, stem);
}

// Deletes the note, or more than the note when it was hit directly and is the last one on its
// stem: then the stem goes, or the whole event if that was its only voice.
bool CTabulatureNoteChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  if (transaction) transaction->Begin(kStepDeleteNotehead);
  const std::vector<int32_t>& rects = GetHitRectRefs();
  // The extra value is a hit rectangle index plus one, so 5 means rectangle 4 and 0 means no
  // rectangle. It counts only if it names this note's first rectangle.
  const bool ownRect = extra > 0 && !rects.empty() && rects.front() == extra - 1;
  if (ownRect && m_stem && m_stem->GetNotes().size() == 1) {
    CTabulatureStemChunk* stem = m_stem;
    CVerticalEventChunk* event = stem->GetVerticalEvent();
    // The stem's deletion calls back into this method with 0, so this branch is not entered twice.
    // The note may be gone when the call returns, hence only locals are used afterwards.
    const bool result = event && event->CountVoices() == 1 ? event->DeleteUndoable(transaction, 0)
                                                           : stem->DeleteUndoable(transaction, 0);
    if (transaction) transaction->End();
    return result;
  }
  bool result;
  if (Records(transaction)) {
    // Undoing the deletion gives string and fret back through these changes.
    SetParamUndoable(transaction, kString, 0);
    SetParamUndoable(transaction, kFret, 0);
    result = score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.NoteDel(*this); });
  } else {
    DeleteFromStem();
    result = true;
  }
  if (transaction) transaction->End();
  return result;
}

// The tests run on one after another: a tool refused under 0x10 or 0x40 is still accepted when
// 0x100000 is set. Tool 0 needs 0x10000 beside 0x10, but passes under 0x40 alone.
bool CTabulatureNoteChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  const bool noteTool = toolId >= 16400 && toolId <= 16409;
  if (toolFlags & 0x10) {
    if (noteTool) return true;
    if ((toolFlags & 0x10000) && toolId == 0) return true;
  }
  if ((toolFlags & 0x40) && (toolId == 0 || noteTool)) return true;
  (void)mode;
  return (toolFlags & 0x100000) != 0;
}

void CTabulatureNoteChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  if (!rect) return;
  if (IsSelected()) flags += 1;
  if (IsHidden()) flags += 0x10;
  const auto word = static_cast<int32_t>(GetLineWord());
  // While the note is being edited a mark is drawn behind it, 170 units taller than the hit
  // rectangle at both ends.
  if (m_entryState != kNotEdited)
    painter.DrawTablatureNoteMark(rect->left, rect->low - 170, rect->right, rect->high + 170);
  painter.BeginObject(flags, GetVoice(), 0);
  painter.DrawTablatureNote(rect->value, word, m_fret);
  painter.EndObject(1);
}

// Keeps string and fret rather than pitch, so the copy sounds different under another tuning.
// CopyToStaff does the reverse and carries the pitch over.
CTabulatureNoteChunk* CTabulatureNoteChunk::CopyTo(CTabulatureStemChunk* target, CUndoTransaction* transaction,
                                                   int32_t) {
  CTabulatureNoteChunk* copy = CreateTabNoteUndoable(transaction, target, m_string);
  if (!copy) return nullptr;
  copy->SetParamUndoable(transaction, kVelocity, m_velocity);
  copy->SetParamUndoable(transaction, kFret, m_fret);
  return copy;
}

CNoteChunk* CTabulatureNoteChunk::CopyToStaff(CStemChunk* target, CUndoTransaction* transaction, int32_t) {
  // The note is created at a default position and then moved to the right pitch by UpdateMidiNote,
  // which needs the finished note on its stem.
  CNoteChunk* copy = CreateNoteUndoable(transaction, target, CNoteChunk::kDefaultWord);
  if (!copy) return nullptr;
  copy->SetParamUndoable(transaction, kVelocity, m_velocity);
  copy->UpdateMidiNote(GetMidiKey(false), transaction);
  return copy;
}

// ---- CTabulatureStemChunk ---------------------------------------------------------------------------

CTabulatureStemChunk::CTabulatureStemChunk(uint32_t id, int32_t durationCode, int32_t dots)
    : CDurationChunk(kTag, id, durationCode, dots) {
  ResetLinkIds();
}

// The stem owns its notes. The list is emptied and each link cleared before the delete, so a note
// being destroyed finds no stem to turn to.
CTabulatureStemChunk::~CTabulatureStemChunk() {
  std::vector<CTabulatureNoteChunk*> notes;
  notes.swap(m_notes);
  for (CTabulatureNoteChunk* note : notes) {
    note->SetStemRaw(nullptr);
    delete note;
  }
}

void CTabulatureStemChunk::ResetLinkIds() {
  CDurationChunk::ResetLinkIds();
  if (m_linkIds.size() < 3) m_linkIds.resize(3);
  m_linkIds[1].clear();
  m_linkIds[2].clear();
}

void CTabulatureStemChunk::ReadBody(RuzStreamReader& reader) {
  CDurationChunk::ReadBody(reader);
  if (m_linkIds.size() < 3) m_linkIds.resize(3);
  m_linkIds[1].clear();
  m_linkIds[2].clear();
  // The note ids come before the beam link, in the order WriteBody writes them. Files older than
  // the beam version end after the notes.
  ReadIdRow(reader, 2);
  if (reader.Version() >= kFirstVersionWithBeam) ReadIdRow(reader, 1);
}

void CTabulatureStemChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CDurationChunk::WriteBody(writer, selectionOnly);
  writer.WriteU16(static_cast<uint16_t>(m_notes.size()));
  for (CTabulatureNoteChunk* note : m_notes) writer.WriteU32(note->GetObjectId());
  WriteBeamLink(writer);
}

void CTabulatureStemChunk::WriteSubRecords(RuzStreamWriter& writer, bool selectionOnly) {
  for (CTabulatureNoteChunk* note : m_notes) note->WriteRecord(writer, selectionOnly);
}

void CTabulatureStemChunk::ResolveLink(CScoreObject* object) {
  if (!object) return;
  if (object->GetTag() == CTabulatureNoteChunk::kTag) {
    auto* note = static_cast<CTabulatureNoteChunk*>(object);
    // Only notes whose id the stem lists are taken, and a note offered twice is linked once.
    // Unlike TakeNote, this neither refreshes articulations nor queues MIDI.
    if (!ListsNote(*note) || std::find(m_notes.begin(), m_notes.end(), note) != m_notes.end()) return;
    note->SetStemRaw(this);
    m_notes.push_back(note);
    return;
  }
  if (ResolveBeamLink(object)) return;
  CDurationChunk::ResolveLink(object);
}

void CTabulatureStemChunk::CollectInto(CScoreObjectList& list) {
  for (CTabulatureNoteChunk* note : m_notes) note->CollectInto(list);
  list.push_back(this);
}

CChunk* CTabulatureStemChunk::FindChildById(uint32_t id) {
  for (CTabulatureNoteChunk* note : m_notes)
    if (note->GetObjectId() == id) return note;
  return nullptr;
}

void CTabulatureStemChunk::UnhighlightAll() {
  Unhighlight();
  for (CTabulatureNoteChunk* note : m_notes) note->Unhighlight();
}

// Adds the note and takes over its ownership; a note already present is a success without any
// change. It does not remove the note from a former stem, which the caller must have done.
bool CTabulatureStemChunk::TakeNote(CTabulatureNoteChunk* note) {
  if (!note) return false;
  if (std::find(m_notes.begin(), m_notes.end(), note) != m_notes.end()) return true;
  note->SetStemRaw(this);
  m_notes.push_back(note);
  RefreshArticulationGroups();
  QueueMidiUpdate();
  return true;
}

bool CTabulatureStemChunk::AddNote(CNoteBaseChunk* chunk) {
  if (!chunk || chunk->GetTag() != CTabulatureNoteChunk::kTag) return false;
  return TakeNote(static_cast<CTabulatureNoteChunk*>(chunk));
}

// Takes the note off the list without deleting it or clearing its stem pointer. The caller owns it
// from here and has to set a new stem or null, as DoMoveTabNoteToStem does.
void CTabulatureStemChunk::RemoveNote(CNoteBaseChunk* chunk) {
  if (!chunk || chunk->GetTag() != CTabulatureNoteChunk::kTag) return;
  const auto end = std::remove(m_notes.begin(), m_notes.end(), chunk);
  if (end == m_notes.end()) return;
  m_notes.erase(end, m_notes.end());
  RefreshArticulationGroups();
  QueueMidiUpdate();
}

CNoteBaseChunk* CTabulatureStemChunk::CreateNote(uint32_t id) {
  auto* note = new CTabulatureNoteChunk(id);
  // The note joins the list before the bridge attaches the event, so that it is there when the
  // event's MIDI notes are built. Outside an event or without a MIDI measure the attaching is
  // skipped.
  TakeNote(note);
  IChunkMeasure* measure = GetMeasure();
  CMidiMeasure* midi = measure ? measure->GetMidiMeasure() : nullptr;
  IChunkMidiBridge* bridge = midi ? GetChunkMidiBridge() : nullptr;
  if (bridge && GetVerticalEvent()) {
    bridge->AttachChunk(*GetVerticalEvent(), *midi);
    RefreshArticulationGroups();
    bridge->QueueUpdate(*midi);
  }
  return note;
}

CNoteBaseChunk* CTabulatureStemChunk::GetNextNote(const CNoteBaseChunk* note) const {
  auto it = std::find(m_notes.begin(), m_notes.end(), note);
  if (it == m_notes.end() || ++it == m_notes.end()) return nullptr;
  return *it;
}

void CTabulatureStemChunk::CollectMidiKeys(std::vector<int32_t>& keys) const {
  for (CTabulatureNoteChunk* note : m_notes) keys.push_back(note->GetMidiKey(false));
}

void CTabulatureStemChunk::CollectNotes(std::vector<CNoteBaseChunk*>& notes) const {
  notes.insert(notes.end(), m_notes.begin(), m_notes.end());
}

void CTabulatureStemChunk::AppendNotes(std::vector<CTabulatureNoteChunk*>& list) const {
  list.insert(list.end(), m_notes.begin(), m_notes.end());
}

void CTabulatureStemChunk::RefreshNotesMidi() {
  for (CTabulatureNoteChunk* note : m_notes) note->RefreshMidiKey();
}

CTabulatureNoteChunk* CTabulatureStemChunk::FindNoteOnString(int32_t string) const {
  for (CTabulatureNoteChunk* note : m_notes)
    if (note->GetString() == string) return note;
  return nullptr;
}

// Open strings do not count, as they say nothing about the hand position: frets 0, 3 and 5 give 3.
// With no fretted note the result is 0x7FFFFFFF, which loses every minimum.
int32_t CTabulatureStemChunk::GetLowestFret() const {
  int32_t lowest = 0x7FFFFFFF;
  for (CTabulatureNoteChunk* note : m_notes)
    if (note->GetFret() > 0) lowest = std::min(lowest, note->GetFret());
  return lowest;
}

void CTabulatureStemChunk::MergeFromUndoable(CUndoTransaction* transaction, CTabulatureStemChunk* other) {
  if (!other || other == this) return;
  // A copy of the list is needed because each move takes a note out of the other stem's own list.
  const std::vector<CTabulatureNoteChunk*> notes = other->GetNotes();
  for (CTabulatureNoteChunk* note : notes)
    if (!HasNoteOnString(note->GetString())) note->ChangeStemUndoable(transaction, this);
  if (GetDurationCode() < other->GetDurationCode()) SetDurationCodeUndoable(transaction, other->GetDurationCode());
  if (!HasBeam() && other->GetBeam()) other->GetBeam()->AddMember(this);
}

bool CTabulatureStemChunk::IsInGraceEvent() const {
  const CVerticalEventChunk* event = GetVerticalEvent();
  return event && event->IsGrace();
}

void CTabulatureStemChunk::OnMoved() {
  if (CVerticalEventChunk* event = GetVerticalEvent()) event->Relayout();
}

int32_t CTabulatureStemChunk::GetUpperY(bool) const {
  return static_cast<int32_t>(GetPositionWord()) * 256;
}

int32_t CTabulatureStemChunk::GetLowerY(bool) const { return static_cast<int32_t>(GetPositionWord2()) * 256; }

uint32_t CTabulatureStemChunk::GetPositionWord() const {
  IChunkMeasure* measure = GetMeasure();
  // The top string, two units per string above the bottom one: 32767 + 2 * 5 = 32777 on six lines.
  // Upper and lower y are these words times 256, flag included.
  return (static_cast<uint32_t>(TabBottomLine(measure) + 2 * (TabLineCount(measure) - 1))) | kOwnStaffFlag;
}

uint32_t CTabulatureStemChunk::GetPositionWord2() const {
  return static_cast<uint32_t>(TabBottomLine(GetMeasure())) | kOwnStaffFlag;
}

int32_t CTabulatureStemChunk::GetHeadXAt(int32_t unit) const {
  const CVerticalEventChunk* event = GetVerticalEvent();
  const int32_t x = event ? event->GetX() : 0;
  return IsStemDown() ? x : x + unit / 2;
}

int32_t CTabulatureStemChunk::GetHeadX() const {
  IChunkMeasure* measure = GetMeasure();
  return GetHeadXAt(measure ? measure->GetBarLineDistance() : 0);
}

// Registers one rectangle for the rhythm sign and one for each note, then widens the line's
// rectangle to enclose the rhythm sign.
void CTabulatureStemChunk::AddHitRects(CHitPool& pool, int32_t lineRectIndex, int32_t unit, int32_t xOffset,
                                       std::vector<int32_t>& list) {
  CVerticalEventChunk* event = GetVerticalEvent();
  if (!event) return;
  const int32_t x = event->GetX() + xOffset;
  const int32_t half = unit * 9 / 16;
  const int32_t top = static_cast<int32_t>(GetPositionWord());
  const int32_t bottom = static_cast<int32_t>(GetPositionWord2());
  int32_t low, high;
  // Voice 0 has its rhythm sign above the top string and the other voice below the bottom one, so
  // the two never overlap. On six lines voice 0 covers the positions 32778 to 32782.
  if (GetVoice() == 0) {
    low = (top + 1) * 256;
    high = (top + 5) * 256;
  } else {
    low = (bottom - 5) * 256;
    high = (bottom - 1) * 256;
  }
  const int32_t index = pool.NewRect();
  pool.Get(index)->Set(this, x - half, low, x + half, high, x);
  list.push_back(index);
  // Evaluated left to right in integers, so the order matters for small units. A unit of 256 gives
  // 288 and then 216, against 144 for half the stem's width.
  const int32_t noteHalf = unit * 9 / 8 * 3 / 4;
  for (CTabulatureNoteChunk* note : m_notes) {
    const auto line = static_cast<int32_t>(note->GetLineWord());
    const int32_t n = pool.NewRect();
    pool.Get(n)->Set(note, x - noteHalf, (line - 1) * 256, x + noteHalf, (line + 1) * 256, x);
    list.push_back(n);
  }
  if (CHitRect* line = pool.Get(lineRectIndex); line && lineRectIndex != index) {
    const CHitRect* own = pool.Get(index);
    line->left = std::min(line->left, own->left);
    line->right = std::max(line->right, own->right);
    line->low = std::min(line->low, own->low);
    line->high = std::max(line->high, own->high);
  }
}

// Chooses the code for the rhythm sign: the stem's own duration without a beam, and 4 for members
// of a beam after the first.
int32_t CTabulatureStemChunk::GetRhythmFlagCode() const {
  IDurationBeam* beam = GetBeam();
  if (!beam) return GetDurationCode();
  if (beam->GetFirstMember() != this) return 4;
  // The first stem: another member follows in the next event holding this voice.
  const CVerticalEventChunk* event = GetVerticalEvent();
  for (CVerticalEventChunk* e = event ? event->GetNextEvent(false, false) : nullptr; e; e = e->GetNextEvent(false, false)) {
    const CDurationChunk* next = e->GetVoiceChunk(GetVoice());
    // Events without this voice are skipped, and the first one that has it decides. If its chunk
    // is not in the same beam, the first stem stands alone and shows its own duration.
    if (next) return next->GetBeam() == beam ? 4 : GetDurationCode();
  }
  return GetDurationCode();
}

// Returns the flags for drawing the rhythm sign, or -1 for not drawing it. With note values
// switched off the sign appears only on screen and in the current staff, and then as hidden.
int32_t CTabulatureStemChunk::RhythmDrawFlags(bool printNoteValues, bool printing, int32_t flags) {
  if (printNoteValues) return flags;
  if (printing || !(flags & kDrawCurrentStaff)) return -1;
  return flags + kDrawHidden;
}

void CTabulatureStemChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) {
  if (!rect) return;
  if (IsSelected()) flags += 1;
  if (IsHidden()) flags += 0x10;
  if (extra) {
    painter.BeginObject(flags, GetVoice(), 0);
    for (CTabulatureNoteChunk* note : m_notes) note->Draw(painter, note->GetFirstHitRect(), flags, 0);
    painter.EndObject(1);
  }
  const CVerticalEventChunk* event = GetVerticalEvent();
  IPropertiesOwner* settings = event ? event->GetProperties() : nullptr;
  // An event without settings counts as having note values switched on.
  const bool printValues = !settings || settings->GetPrefInt(kPrintNoteValues) != 0;
  const int32_t rhythmFlags = RhythmDrawFlags(printValues, painter.IsPrinting(), flags);
  if (rhythmFlags < 0) return;
  painter.BeginObject(rhythmFlags, GetVoice(), 0);
  painter.DrawTablatureStem(rect->value, GetRhythmFlagCode(), GetDots(), GetVoice() == 0);
  painter.EndObject(1);
}

// Deletes the stem with its notes. When it was hit directly and the event has a single note in
// all, the event is deleted instead.
bool CTabulatureStemChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  CVerticalEventChunk* event = GetVerticalEvent();
  const std::vector<int32_t>& rects = GetHitRectRefs();
  const bool ownRect = extra > 0 && !rects.empty() && rects.front() == extra - 1;
  if (ownRect && event && event->CountNotes() == 1) return event->DeleteUndoable(transaction, 0);
  if (transaction) transaction->Begin(kStepDeleteNote);
  if (IDurationBeam* beam = GetBeam()) {
    // The beam is left first, while the stem is still whole; if the recorded way fails, the member
    // is removed directly so that the beam keeps no pointer to a deleted stem.
    if (!beam->LeaveUndoable(transaction, this)) beam->RemoveMember(this);
  }
  if (Records(transaction)) {
    // Dots, order key and hidden state are reset by recorded changes, so that undo gives them
    // back. Values already at their default need no change.
    if (GetDots() != 0) SetDotsUndoable(transaction, 0, false);
    if (GetOrderKey() != 0) SetParamUndoable(transaction, kOrderKey, 0);
    if (IsHidden()) SetHiddenUndoable(transaction, false);
  }
  // The last note first: undo puts them back first to last, in the stem's own order.
  const std::vector<CTabulatureNoteChunk*> notes(m_notes.rbegin(), m_notes.rend());
  for (CTabulatureNoteChunk* note : notes) note->DeleteUndoable(transaction, 0);
  // The direct deletion runs only if the operation was not carried out. The stem may no longer
  // exist after this, so just locals are used below.
  const bool result =
      score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.StemDel(*this); }) ||
      DoDeleteStem(this);
  if (transaction) transaction->End();
  return result;
}

int32_t CTabulatureStemChunk::GetToolId() const { return NoteToolIdOf(GetDurationCode()); }

int32_t CTabulatureStemChunk::GetAttributeToolId1(const CHitRect*) const { return GetBeamToolId(); }

int32_t CTabulatureStemChunk::GetAttributeToolId2(const CHitRect*) const {
  const int32_t dots = GetDots();
  return dots == 0 ? 0 : (dots == 2 ? 16433 : 16432);
}

// Mode bit 0 accepts everything. Otherwise the first matching flag group decides alone: with 0x10
// set, 0x40 and 0x100 are not consulted, unlike in the note's filter.
bool CTabulatureStemChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  if (mode & 1) return true;
  auto in = [toolId](int32_t a, int32_t b) { return toolId >= a && toolId <= b; };
  if (toolFlags & 0x10) {
    if (in(16400, 16408)) return true;
    if (toolId == 16409 || toolId == 16432 || toolId == 16433 || toolId == 16436 || in(16498, 16507) ||
        toolId == 16561)
      return GetDots() < kMaxDots;
    return false;
  }
  if (toolFlags & 0x40) {
    if (toolId == 0 || in(16400, 16408)) return true;
    if (toolId == 16432 || toolId == 16433) return GetDots() > 0;
    return false;
  }
  return (toolFlags & 0x100) != 0;
}

// The clef at the target decides the kind of copy: under a tablature clef notes keep string and
// fret, under another or none they become ordinary notes of the same pitch.
void CTabulatureStemChunk::CopyTo(CVerticalEventChunk* target, int32_t slot, CUndoTransaction* transaction,
                                  CPasteAssociationsMap*, int32_t options) {
  if (!target) return;
  IChunkMeasure* measure = target->GetMeasure();
  CClefChunk* clef = target->GetClef();
  const bool tablature = clef && CClefChunk::NormalizeKind(clef->GetKind()) == CClefChunk::kTablature;
  CDurationChunk* copy = nullptr;
  if (tablature) {
    auto* stem = CreateTabStemUndoable(transaction, target, slot, GetDurationCode());
    // The conditional yields a temporary copy of the list, empty if no stem was made. The loop
    // therefore stays valid even if the target slot returns this very stem and its list grows.
    for (CTabulatureNoteChunk* note : (stem ? m_notes : std::vector<CTabulatureNoteChunk*>{}))
      note->CopyTo(stem, transaction, options);
    copy = stem;
  } else {
    CStemChunk* stem = CreateStemUndoable(transaction, target, slot, GetDurationCode());
    for (CTabulatureNoteChunk* note : (stem ? m_notes : std::vector<CTabulatureNoteChunk*>{}))
      note->CopyToStaff(stem, transaction, options);
    copy = stem;
  }
  (void)measure;
  if (!copy) return;
  copy->SetParamUndoable(transaction, kOrderKey, GetOrderKey());
  copy->SetDotsUndoable(transaction, GetDots(), false);
}

// ---- Creation and direct paths ------------------------------------------------------------------------

CTabulatureStemChunk* CreateTabStemUndoable(CUndoTransaction* transaction, CVerticalEventChunk* event, int32_t slot,
                                            int32_t durationCode) {
  if (!event) return nullptr;
  if (CDurationChunk* present = event->GetVoiceChunk(slot)) {
    if (present->GetTag() != CRestChunk::kTag) return dynamic_cast<CTabulatureStemChunk*>(present);
    present->DeleteUndoable(transaction, 0);
  }
  // The id is fixed before the insertion, so the recorded path can find the new stem by it and the
  // direct path uses the same one.
  const uint32_t id = score_model::NewChunkId(transaction, event->GetMeasure());
  if (score_model::AddChunkOperation(
          transaction, [&](IChunkOperationFactory& f) { return f.TabStemIns(*event, slot, durationCode, id); }))
    return dynamic_cast<CTabulatureStemChunk*>(event->FindChildById(id));
  return dynamic_cast<CTabulatureStemChunk*>(
      DoInsertDurationChunk(event, slot, CTabulatureStemChunk::kTag, durationCode, id));
}

CTabulatureNoteChunk* CreateTabNoteUndoable(CUndoTransaction* transaction, CTabulatureStemChunk* stem,
                                            int32_t string) {
  if (!stem) return nullptr;
  const uint32_t id = score_model::NewChunkId(transaction, stem->GetMeasure());
  CTabulatureNoteChunk* note = nullptr;
  if (score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.NoteIns(*stem, id); }))
    note = dynamic_cast<CTabulatureNoteChunk*>(stem->FindChildById(id));
  else
    note = dynamic_cast<CTabulatureNoteChunk*>(stem->CreateNote(id));
  // The insertion carries no string, so it is set as a change of its own, which also triggers
  // layout and MIDI through SetProperty.
  if (note) note->SetParamUndoable(transaction, CTabulatureNoteChunk::kString, string);
  return note;
}

CTabulatureNoteChunk* CreateTabNoteAtUndoable(CUndoTransaction* transaction, CTabulatureStemChunk* stem,
                                              uint32_t word) {
  if (!stem) return nullptr;
  const int32_t bottom = TabBottomLine(stem->GetMeasure());
  const int32_t string = (static_cast<int32_t>(word & 0xFFFF) - (bottom & 0xFFFF)) / 2;
  return CreateTabNoteUndoable(transaction, stem, string);
}

// The direct move behind ChangeStemUndoable. It returns false without changes when either pointer
// is null or the note is already on that stem.
bool DoMoveTabNoteToStem(CTabulatureNoteChunk* note, CTabulatureStemChunk* stem) {
  if (!note || !stem || note->GetStem() == stem) return false;
  if (CTabulatureStemChunk* old = note->GetStem()) old->RemoveNote(note);
  // RemoveNote leaves the note's pointer on the old stem, so it is cleared before the new stem
  // takes over. The MIDI notes are rebuilt last, when the new list is complete.
  note->SetStemRaw(nullptr);
  const bool moved = stem->TakeNote(note);
  if (CVerticalEventChunk* event = stem->GetVerticalEvent()) RefreshEventMidi(event);
  return moved;
}

// Picks the move by the kind of note. A fretted note offered to an ordinary stem reaches the
// tablature move with a null stem and stays where it is.
bool DoMoveNoteBaseToStem(CNoteBaseChunk* note, CDurationChunk* stem) {
  if (auto* tab = dynamic_cast<CTabulatureNoteChunk*>(note))
    return DoMoveTabNoteToStem(tab, dynamic_cast<CTabulatureStemChunk*>(stem));
  return DoMoveNoteToStem(dynamic_cast<CNoteChunk*>(note), dynamic_cast<CStemChunk*>(stem));
}

// ---- Registration ---------------------------------------------------------------------------------------

void RegisterTabulatureChunkClasses() {
  RuzObjectTable& table = RuzObjectTable::Global();
  // A chunk read from a file holds only ids for its links after ReadBody; the pointers follow
  // through ResolveLink once the other objects exist.
  table.Register(CTabulatureStemChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) -> CScoreObject* {
    auto* stem = new CTabulatureStemChunk(h.id, 4, 0);
    stem->ReadBody(r);
    return stem;
  });
  table.Register(CTabulatureNoteChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) -> CScoreObject* {
    auto* note = new CTabulatureNoteChunk(h.id);
    note->ReadBody(r);
    return note;
  });
  ScoreOperationCatalogue::RegisterChunkCreator(CTabulatureStemChunk::kTag, [](uint32_t id, int32_t code) -> CScoreObject* {
    return new CTabulatureStemChunk(id, code);
  });
  // The second argument is unused because a note has no duration of its own; it follows its stem.
  ScoreOperationCatalogue::RegisterChunkCreator(CTabulatureNoteChunk::kTag, [](uint32_t id, int32_t) -> CScoreObject* {
    return new CTabulatureNoteChunk(id);
  });
}
