/*
 * Turns a notehead's staff position, clef and accidental into a MIDI key and back, and stores,
 * edits, ties, draws and copies noteheads. A note reaches its event, measure and clef through its
 * stem, so without a stem those lookups come back empty. Undoable setters first offer an operation
 * to the chunk operation layer and otherwise change the note directly through SetProperty. Notes
 * joined by ties form a chain whose first note decides the sounding key. Reading a record keeps
 * link ids, which ResolveLink later turns into pointers. The makers of ties and glissandos, the
 * pitch previewer and the speller are hooks shared by the whole process.
 */
#include "score/model/NoteChunk.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>

#include "base/ClassCast.h"
#include "render/ScorePainter.h"
#include "score/model/ChunkOperations.h"
#include "score/model/MarkChunks.h"
#include "score/model/ClefChunk.h"
#include "score/model/HitPool.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/StemChunk.h"
#include "score/model/StemNotes.h"
#include "score/model/VerticalEventChunk.h"
#include "render/VerticalSkyline.h"
#include "undo/UndoTransaction.h"

namespace {

constexpr uint32_t kStepDeleteNotehead = 44045;
constexpr uint32_t kStepInsertAccidental = 44046;
constexpr uint32_t kStepInsertTie = 44050;
constexpr uint32_t kStepInsertGlissando = 44079;
constexpr uint32_t kStemTag = ruz::MakeTag("stem");
constexpr uint32_t kTieTag = ruz::MakeTag("tie-");
constexpr uint32_t kGlissTag = ruz::MakeTag("gli-");

// Each hook may be null. Without a tie or glissando maker no such link is created, without a
// previewer PreviewPitch is silent, and without a speller SpellPitchDefault is used.
std::atomic<NoteTieMaker> g_tieMaker{nullptr};
std::atomic<NoteGlissandoMaker> g_glissandoMaker{nullptr};
std::atomic<PitchPreviewer> g_pitchPreviewer{nullptr};
std::atomic<PitchSpeller> g_speller{nullptr};

// Spelling of each pitch class in each key column (7 flats .. none .. 7 sharps): letter
// and accidental (bb, b, natural, #, ##).
const char* const kSpelling[12] = {
    "Dbb C C C C C C C C C C B# C B# B#",          "Db Db Db Db Db Db C# Db C# C# C# C# C# C# C#",
    "Ebb D Ebb D D D D D D D D D D C## D",         "Eb Eb Eb Eb Eb Eb Eb Eb D# Eb D# D# D# D# D#",
    "Fb Fb Fb E Fb E E E E E E E E E E",           "F F F F F F F F F F E# F E# E# E#",
    "Gb Gb Gb Gb Gb F# Gb F# F# F# F# F# F# F# F#", "G Abb G G G G G G G G G G F## G F##",
    "Ab Ab Ab Ab Ab Ab Ab G# Ab G# G# G# G# G# G#", "Bbb Bbb A Bbb A A A A A A A A A A G##",
    "Bb Bb Bb Bb Bb Bb Bb Bb Bb A# Bb A# A# A# A#", "Cb Cb Cb Cb B Cb B B B B B B B B B"};

// Letter counts 0..6 from C to B; alteration counts semitones, -2 for a double flat to 2 for a
// double sharp.
struct Spelled {
  int32_t letter;
  int32_t alteration;
};

// Looks up the parsed form of kSpelling, which is built once on the first call. There is no range
// check: the pitch class must be 0..11 and the column 0..14, with column 7 standing for no
// accidentals.
const Spelled& SpellingAt(int32_t pitchClass, int32_t column) {
  static const auto table = [] {
    std::array<std::array<Spelled, 15>, 12> t{};
    for (int32_t pc = 0; pc < 12; ++pc) {
      std::istringstream in(kSpelling[pc]);
      std::string name;
      for (int32_t col = 0; col < 15 && in >> name; ++col) {
        static const std::string letters = "CDEFGAB";
        const int32_t letter = static_cast<int32_t>(letters.find(name[0]));
        int32_t alteration = 0;
        // Starts at the second character, so the letter B is not mixed up with the flat sign b:
        // "Bbb" gives letter 6 and alteration -2.
        for (size_t k = 1; k < name.size(); ++k) alteration += name[k] == '#' ? 1 : -1;
        t[size_t(pc)][size_t(col)] = {letter, alteration};
      }
    }
    return t;
  }();
  return table[size_t(pitchClass)][size_t(column)];
}

// An unaltered pitch gives 0, no sign at all, and not the natural sign 8. Whether a natural must
// be written depends on the accidentals in force, which SetPitchFromMidiKey checks.
int32_t CodeOfAlteration(int32_t alteration) {
  switch (alteration) {
    case -2: return 48;
    case -1: return 32;
    case 1: return 128;
    case 2: return 192;
    default: return 0;
  }
}

}  // namespace

// Takes letters outside 0..6 as well: 7 wraps to C and gives 0, and -1 wraps to B and gives 11.
int32_t LetterSemitone(int32_t letter) {
  static constexpr int32_t kSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
  int32_t l = letter % 7;
  if (l < 0) l += 7;
  return kSemitones[l];
}

void SetNoteTieMaker(NoteTieMaker maker) { g_tieMaker.store(maker); }
void SetNoteGlissandoMaker(NoteGlissandoMaker maker) { g_glissandoMaker.store(maker); }
void SetPitchPreviewer(PitchPreviewer previewer) { g_pitchPreviewer.store(previewer); }

// The hook is loaded once into a local, so the pointer tested is the pointer called even if
// another thread replaces it. A note without a MIDI partner is not previewed.
void CNoteBaseChunk::PreviewPitch() const {
  if (PitchPreviewer previewer = g_pitchPreviewer.load(); previewer && GetSyncPartner()) previewer(*this);
}
void SetPitchSpeller(PitchSpeller speller) { g_speller.store(speller); }

// Spells a key by the key signature. With two sharps the column is 9, so key 61 becomes C#: octave
// (61 - 1) / 12 = 5, letter 0, code 128. With seven sharps key 60 becomes B#: octave (60 - 1) / 12
// = 4, letter 6, and 4 * 12 + 11 + 1 is 60 again. A signature kind that is neither flats nor
// sharps uses the middle column whatever its count.
void SpellPitchDefault(int32_t key, int32_t keyKind, int32_t keyCount, int32_t* octave, int32_t* letter,
                       int32_t* code) {
  keyCount = std::clamp(keyCount, 0, 7);
  const int32_t column = keyKind == CKeySignatureChunk::kFlats ? 7 - keyCount
                         : keyKind == CKeySignatureChunk::kSharps ? 7 + keyCount
                                                                   : 7;
  key = std::max(key, 0);
  const Spelled& s = SpellingAt(key % 12, column);
  // The octave comes from the key less the alteration, so B# and Cb sound the key.
  *octave = (key - s.alteration) / 12;
  *letter = s.letter;
  *code = CodeOfAlteration(s.alteration);
}

// ---- CNoteBaseChunk ---------------------------------------------------------------------------------

int32_t CNoteBaseChunk::GetProperty(int32_t index) const { return index == kVelocity ? GetEffectiveVelocity() : 0; }

void CNoteBaseChunk::SetProperty(int32_t index, int32_t value) {
  if (index == kVelocity) SetVelocityRaw(value);
}

// The MIDI bridge is told first, while the note still hangs on its stem and its measure can be
// reached. The note then leaves the stem's list and deletes itself, so it must have been allocated
// with new and the caller must not touch it afterwards.
void CNoteBaseChunk::DeleteFromStem() {
  if (GetSyncPartner())
    if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) bridge->ReleaseNote(*this);
  if (CDurationChunk* stem = GetStemChunk()) stem->RemoveNote(this);
  SetStemRaw(nullptr);
  delete this;
}

// When the operation layer takes the change, nothing more is done here. When it does not, the
// property is set at once and no undo record is made by this function.
void CNoteBaseChunk::SetParamUndoable(CUndoTransaction* transaction, int32_t index, int32_t value) {
  if (score_model::AddChunkOperation(transaction,
                                     [&](IChunkOperationFactory& f) { return f.NoteParam(*this, index, value); }))
    return;
  DoSetNoteParam(this, index, value);
}

namespace {
// The volume percentage of the dynamics mark governing the note's vertical event, or -1.
int32_t GoverningVolume(const CNoteBaseChunk& note) {
  // -1 covers a note without an event, an event without governing dynamics, and dynamics that are
  // not a CDynaSymbolChunk. It is kept apart from 0, which is a real volume.
  CVerticalEventChunk* event = note.GetVerticalEvent();
  const auto* mark = event ? dynamic_cast<const CDynaSymbolChunk*>(event->GetGoverningDynamics()) : nullptr;
  return mark ? mark->GetVolume() : -1;
}
}  // namespace

// Scales the stored velocity by the governing dynamics: 80 under a volume of 50 sounds as 40.
// Without dynamics the stored value is used as it is. The product is formed in 64 bits so that
// large values cannot overflow.
int32_t CNoteBaseChunk::GetEffectiveVelocity() const {
  const int32_t volume = GoverningVolume(*this);
  if (volume < 0) return m_velocity;
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t(m_velocity) * volume / 100, INT32_MIN, INT32_MAX));
}

// Stores the key taken from the start of the tie chain, and queues a MIDI update for the measure
// only when the key has changed and the note has a partner. Notes without a partner still get
// their stored key refreshed.
void CNoteBaseChunk::RefreshMidiKey() {
  const int32_t before = m_midiKey;
  SetStoredMidiKey(GetMidiKey(false));
  if (m_midiKey == before || !GetSyncPartner()) return;
  IChunkMeasure* measure = GetMeasure();
  CMidiMeasure* midi = measure ? measure->GetMidiMeasure() : nullptr;
  if (IChunkMidiBridge* bridge = midi ? GetChunkMidiBridge() : nullptr) bridge->QueueUpdate(*midi);
}

void CNoteBaseChunk::SetVelocityRaw(int32_t velocity) {
  m_velocity = velocity;
  // The MIDI note plays the effective velocity.
  RebuildEventMidi();
}

void CNoteBaseChunk::RebuildEventMidi() {
  // The bridge builds the MIDI notes of the note's event again.
  if (!GetSyncPartner()) return;
  CVerticalEventChunk* event = GetVerticalEvent();
  IChunkMeasure* measure = event ? event->GetMeasure() : nullptr;
  CMidiMeasure* midi = measure ? measure->GetMidiMeasure() : nullptr;
  if (IChunkMidiBridge* bridge = midi ? GetChunkMidiBridge() : nullptr) bridge->AttachChunk(*event, *midi);
}

// Works back from the wanted effective velocity to the stored one: 40 under a volume of 50 stores
// 80, which GetEffectiveVelocity turns into 40 again. Both divisions truncate. A volume of 0
// cannot be divided by, so the value is then stored unscaled, as it is without dynamics.
void CNoteBaseChunk::SetEffectiveVelocityUndoable(CUndoTransaction* transaction, int32_t velocity) {
  const int32_t volume = GoverningVolume(*this);
  if (volume > 0)
    velocity = static_cast<int32_t>(std::clamp<int64_t>(int64_t(velocity) * 100 / volume, INT32_MIN, INT32_MAX));
  SetParamUndoable(transaction, kVelocity, velocity);
}

// The note keeps no pointer to its event or measure; both are asked of the stem, so they stay
// right when the stem moves. Callers must expect null for a note that has no stem yet.
CVerticalEventChunk* CNoteBaseChunk::GetVerticalEvent() const {
  CDurationChunk* stem = GetStemChunk();
  return stem ? stem->GetVerticalEvent() : nullptr;
}

IChunkMeasure* CNoteBaseChunk::GetMeasure() const {
  CDurationChunk* stem = GetStemChunk();
  return stem ? stem->GetMeasure() : nullptr;
}

// A note outside an event also reports 0, so 0 alone does not prove that the note stands at the
// start of the bar.
int32_t CNoteBaseChunk::GetTimeOffset() const {
  CVerticalEventChunk* event = GetVerticalEvent();
  return event ? event->GetTime() : 0;
}

int32_t CNoteBaseChunk::GetStemDurationCode() const {
  CDurationChunk* stem = GetStemChunk();
  return stem ? stem->GetDurationCode() : 0;
}

int32_t CNoteBaseChunk::GetStemDots() const {
  CDurationChunk* stem = GetStemChunk();
  return stem ? stem->GetDots() : 0;
}

void CNoteBaseChunk::SetPageRect(int32_t page, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  m_page = page;
  m_left = left;
  m_top = top;
  m_right = right;
  m_bottom = bottom;
}

// The stream order is left, right, top, bottom, unlike the parameter order of SetPageRect, and
// WritePageRect must keep to it. A page of -1 means that no rectangle follows; the four sides then
// keep the values they had.
void CNoteBaseChunk::ReadPageRect(RuzStreamReader& reader) {
  m_page = reader.ReadI16();
  if (m_page == -1) return;
  m_left = reader.ReadI32();
  m_right = reader.ReadI32();
  m_top = reader.ReadI32();
  m_bottom = reader.ReadI32();
}

void CNoteBaseChunk::WritePageRect(RuzStreamWriter& writer) const {
  writer.WriteI16(static_cast<int16_t>(m_page));
  if (m_page == -1) return;
  writer.WriteI32(m_left);
  writer.WriteI32(m_right);
  writer.WriteI32(m_top);
  writer.WriteI32(m_bottom);
}

// ---- CNoteChunk: basics -----------------------------------------------------------------------------

CNoteChunk::CNoteChunk(uint32_t id, uint32_t pitchWord, int32_t accidental)
    : CNoteBaseChunk(kTag, id), m_word(ClampWord(pitchWord)), m_accidental(accidental & 0xFF) {}

// The note does not own its links; it asks each one to forget it, so that none keeps a pointer to
// a dead note. The braced list copies the four pointers first, so changes to the fields during the
// loop do not disturb it.
CNoteChunk::~CNoteChunk() {
  for (INoteLink* link : {m_tieIn, m_tieOut, m_glissIn, m_glissOut})
    if (link) link->RemoveNote(this);
  m_tieIn = m_tieOut = m_glissIn = m_glissOut = nullptr;
}

// Holds the position inside 0x7F00..0x80FF and leaves the staff selector bits alone: a position of
// 0x8100 becomes 0x80FF. The constructor, ReadBody and SetPitchWordRaw all pass their words
// through here.
uint32_t CNoteChunk::ClampWord(uint32_t word) {
  const int32_t position = std::clamp(StaffPosition(word), 0x7F00, 0x80FF);
  return (word & kSelectorMask) | static_cast<uint32_t>(position);
}

// Code 8 is a written natural and truly means 0. For a code outside the list, including 0 for no
// sign, the caller chooses the answer through the second argument.
int32_t CNoteChunk::AlterationOf(int32_t code, int32_t none) {
  switch (code) {
    case 8: return 0;
    case 32: return -1;
    case 48: return -2;
    case 128: return 1;
    case 192: return 2;
    default: return none;
  }
}

bool CNoteChunk::IsHighlighted() const { return CChunk::IsHighlighted() || (m_stem && m_stem->IsHighlighted()); }
// A note on a stem is hidden exactly when its stem is; its own flag counts only while it has none.
// Highlighting differs: there either of the two is enough.
bool CNoteChunk::IsHidden() const { return m_stem ? m_stem->IsHidden() : CChunk::IsHidden(); }
int32_t CNoteChunk::GetVoice() const { return m_stem ? m_stem->GetVoice() : -1; }
CDurationChunk* CNoteChunk::GetStemChunk() const { return m_stem; }
// Only sets the pointer and does not enter the note in the stem's list, which SetStem does. A
// duration chunk that is not a CStemChunk leaves the note without a stem.
void CNoteChunk::SetStemRaw(CDurationChunk* stem) { m_stem = dynamic_cast<CStemChunk*>(stem); }
bool CNoteChunk::IsGraceNote() const { return m_stem && m_stem->IsInGraceEvent(); }

// The pointer is set before AddNote is called. The old stem is not told, so a caller moving a note
// must first take it out of that stem's list, as DoMoveNoteToStem does.
bool CNoteChunk::SetStem(CStemChunk* stem) {
  if (stem == m_stem) return false;
  m_stem = stem;
  if (stem) stem->AddNote(this);
  return true;
}

// Both pitch indices read the same word; they differ only when set, where one carries the pitch
// along the ties and the other does not.
int32_t CNoteChunk::GetProperty(int32_t index) const {
  switch (index) {
    case kAccidental: return m_accidental;
    case kPitchFollowTies:
    case kPitchAlone: return static_cast<int32_t>(m_word);
    case kHeadKind: return m_headKind;
    case kDrumKey: return GetKeptDrumKey();
    default: return CNoteBaseChunk::GetProperty(index);
  }
}

// Cases that end with break go on to have the measure apply its clef and key context again. The
// head kind and the properties of the base class return early, since they change no accidentals.
void CNoteChunk::SetProperty(int32_t index, int32_t value) {
  switch (index) {
    case kAccidental: SetAccidentalRaw(value); break;
    case kPitchFollowTies: SetPitchWordRaw(static_cast<uint32_t>(value), false); break;
    case kPitchAlone: SetPitchWordRaw(static_cast<uint32_t>(value), true); break;
    case kHeadKind: m_headKind = value; return;
    case kDrumKey:
      m_drumKey = static_cast<uint8_t>(std::clamp(value, 0, 127));
      m_drumKeyUnsettled = false;
      // Binds the kept key to the present place on the staff. Once the pitch word changes,
      // WithDrumKey no longer applies the key.
      m_drumWord = m_word;
      // The MIDI note sounds the key (also when undo or redo sets it after the note is made).
      RebuildEventMidi();
      break;
    default: CNoteBaseChunk::SetProperty(index, value); return;
  }
  // A new pitch or accidental changes the accidentals in force for the notes after it.
  if (IChunkMeasure* measure = GetMeasure()) measure->ApplyClefAndKeyContext();
}

// ---- Records ------------------------------------------------------------------------------------------

void CNoteChunk::ResetLinkIds() {
  // Row 0 holds the stem id. Row 1 holds the arriving tie, the leaving tie, the arriving glissando
  // and the leaving glissando, in that order. An id of 0 stands for no link.
  m_linkIds.resize(3);
  m_linkIds[0].assign(1, 0);
  m_linkIds[1].assign(4, 0);
}

void CNoteChunk::ReadBody(RuzStreamReader& reader) {
  ResetLinkIds();
  m_linkIds[0][0] = reader.ReadU32();
  m_word = ClampWord(reader.ReadU32());
  m_accidental = reader.ReadU8();
  m_step = reader.ReadU8();
  m_alteration = std::clamp<int32_t>(reader.ReadI8(), -2, 2);
  // Older records have no key byte, and reading one there would shift every field after it.
  if (reader.Version() >= kFirstVersionWithMidiKey) {
    SetStoredMidiKey(reader.ReadU8());
    // Whether it is a drum key of the note's own is settled once the staff is known.
    m_drumKey = static_cast<uint8_t>(m_midiKey);
    m_drumKeyUnsettled = true;
    m_drumWord = m_word;
  }
  // Ids beyond the fourth are read and dropped, so that the velocity after them is found at the
  // right place. The loop also ends when the stream fails, so a damaged count does not keep it
  // running.
  const int32_t links = reader.ReadU16();
  for (int32_t i = 0; i < links && !reader.Failed(); ++i) {
    const uint32_t id = reader.ReadU32();
    if (i < 4) m_linkIds[1][size_t(i)] = id;
  }
  m_velocity = reader.ReadU8();
  m_headKind = reader.ReadU8();
  ReadPageRect(reader);
}

// Writes the fields in the order in which ReadBody takes them; a change to one needs the same
// change in the other. Writing can alter the note, because the derived values are brought up to
// date first and a changed key may queue a MIDI update.
void CNoteChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  if (selectionOnly) {
    RefreshDiatonicStep();
    RefreshAlteration();
  }
  RefreshMidiKey();
  writer.WriteU32(m_stem ? m_stem->GetObjectId() : 0);
  writer.WriteU32(m_word);
  writer.WriteU8(static_cast<uint8_t>(m_accidental));
  writer.WriteU8(static_cast<uint8_t>(std::clamp(m_step, 0, 255)));
  // The alteration is stored as a signed byte: -1 goes out as 0xFF and is read back as -1.
  writer.WriteU8(static_cast<uint8_t>(static_cast<int8_t>(m_alteration)));
  writer.WriteU8(static_cast<uint8_t>(m_midiKey));
  writer.WriteU16(4);
  // The order must match row 1 of the link ids. An absent link still writes an id of 0, because
  // the count before it is fixed at four.
  for (INoteLink* link : {m_tieIn, m_tieOut, m_glissIn, m_glissOut}) {
    auto* object = dynamic_cast<CScoreObject*>(link);
    writer.WriteU32(object ? object->GetObjectId() : 0);
  }
  writer.WriteU8(static_cast<uint8_t>(std::clamp(m_velocity, 0, 255)));
  writer.WriteU8(static_cast<uint8_t>(m_headKind));
  WritePageRect(writer);
}

void CNoteChunk::ResolveLink(CScoreObject* object) {
  // A note that was not read from a record has no id rows and so nothing to resolve.
  if (!object || m_linkIds.size() < 2) return;
  const uint32_t id = object->GetObjectId();
  if (object->GetTag() == kStemTag && !m_linkIds[0].empty() && id == m_linkIds[0][0]) {
    // The stem takes its notes through its own list and links them then: a stem that does
    // not list the note leaves it without stem.
    return;
  }
  const auto& row = m_linkIds[1];
  if (row.size() < 4) return;
  if (object->GetTag() == kTieTag) {
    if (auto* link = dynamic_cast<INoteLink*>(object)) {
      // SetTie may still refuse the tie when it would close a ring; the record's id alone does not
      // force the link.
      if (id == row[0]) SetTie(link, true);
      if (id == row[1]) SetTie(link, false);
    }
  } else if (object->GetTag() == kGlissTag) {
    // Only a glissando whose record names this note as its end (arriving) or start (leaving):
    // a glissando that does not know the note would not let go of it when it goes.
    if (auto* link = dynamic_cast<INoteLink*>(object)) {
      if (id == row[2] && link->GetNoteLinkId(false) == GetObjectId()) m_glissIn = link;
      if (id == row[3] && link->GetNoteLinkId(true) == GetObjectId()) m_glissOut = link;
    }
  }
}

// Gives the id from the record even when ResolveLink did not accept the glissando, and 0 for a
// note that was not read from a record.
uint32_t CNoteChunk::GetGlissandoLinkId(bool incoming) const {
  return m_linkIds.size() >= 2 && m_linkIds[1].size() >= 4 ? m_linkIds[1][incoming ? 2 : 3] : 0;
}

// ---- Pitch ----------------------------------------------------------------------------------------------

CClefChunk* CNoteChunk::GetClefFor(uint32_t selector) const {
  CVerticalEventChunk* event = GetVerticalEvent();
  if (!event) return nullptr;
  return event->GetClefForStaff(Selector(selector));
}

// Computes the key from clef, position and accidental. A step of 35 is octave 5, letter C; with a
// sharp it gives 1 + 0 + 5 * 12 = 61, and an octave shift of 1 on the stem makes that 73. Without
// a clef the bare staff position comes back. Tablature, and steps below 0, give 0.
int32_t CNoteChunk::GetMidiKeyAt(uint32_t word, int32_t code) const {
  const uint32_t selector = Selector(word);
  const int32_t position = StaffPosition(word);
  CClefChunk* clef = GetClefFor(selector);
  if (!clef) return position;
  const int32_t kind = CClefChunk::NormalizeKind(clef->GetKind());
  if (kind == CClefChunk::kPercussion) {
    const int64_t code64 = int64_t(m_word);
    // Only words in this window are looked up in the measure's percussion map; others give 0.
    // Accidentals and octave shifts play no part for drums.
    if (code64 < 0x87FF8 || code64 > 0x88010) return 0;
    IChunkMeasure* measure = GetMeasure();
    return measure ? measure->GetPercussionKey(static_cast<int32_t>(m_word)) : 0;
  }
  if (kind == CClefChunk::kTablature) return 0;
  const int32_t s = ClefPositionToStep(kind, position);
  if (s < 0) return 0;
  int32_t alteration;
  // With no sign of its own the note takes the accidental in force at its event on the selected
  // staff. A written sign overrides that state, and a code AlterationOf does not know counts as no
  // alteration.
  if (code == 0) {
    CVerticalEventChunk* event = GetVerticalEvent();
    alteration = event ? event->GetAccidentalStateForStaff(selector)[size_t(AccidentalMapIndex(s))] : 0;
  } else {
    alteration = AlterationOf(code, 0);
  }
  const int32_t shift = m_stem ? m_stem->GetOctaveShift() : 0;
  return alteration + LetterSemitone(s % 7) + (s / 7 + shift) * 12;
}

// Walks back over the arriving ties. It stops at a tie without a start note, when it meets this
// note again, or after kMaxTieChain steps, so a damaged ring cannot hang it. An untied note is its
// own start.
const CNoteChunk* CNoteChunk::GetChainStart() const {
  const CNoteChunk* note = this;
  for (int32_t guard = 0; guard < kMaxTieChain && note->m_tieIn; ++guard) {
    const CNoteChunk* previous = note->m_tieIn->GetStartNote();
    if (!previous || previous == note || previous == this) break;
    note = previous;
  }
  return note;
}

int32_t CNoteChunk::GetPlaceMidiKey(bool own) const {
  const CNoteChunk* note = own ? this : GetChainStart();
  const int32_t code = IsParenthesised(note->m_accidental) ? 0 : note->m_accidental;
  return note->GetMidiKeyAt(note->m_word, code);
}

// Unless the own key is asked for, the answer comes from the first note of the tie chain, so a
// tied note sounds like the note it continues even where its own bar has other accidentals in
// force. A parenthesised accidental is taken as code 0, which leaves the pitch to the state in
// force. A drum key kept by that note then replaces the key of its place.
int32_t CNoteChunk::GetMidiKey(bool own) const {
  const CNoteChunk* note = own ? this : GetChainStart();
  const int32_t code = IsParenthesised(note->m_accidental) ? 0 : note->m_accidental;
  return note->WithDrumKey(note->GetMidiKeyAt(note->m_word, code));
}

bool CNoteChunk::HasPercussionClef() const {
  CClefChunk* clef = GetClefFor(Selector(m_word));
  return clef && CClefChunk::NormalizeKind(clef->GetKind()) == CClefChunk::kPercussion;
}

// Lets a drum note sound a key that its place on the staff does not give. If the place gives 38
// and the note keeps 40, the result is 40, but only under a percussion clef and while the pitch
// word is the one the key was stored with. A kept key of 0 means none.
int32_t CNoteChunk::WithDrumKey(int32_t placeKey) const {
  if (m_drumKey == 0 || m_drumKey == placeKey || m_drumWord != m_word || !HasPercussionClef()) return placeKey;
  if (m_drumKeyUnsettled) {
    // The key the note was saved with: its own only when the map has no place for it.
    IChunkMeasure* measure = GetMeasure();
    if (!measure || measure->FindPercussionPosition(m_drumKey) >= 0) return placeKey;
  }
  return m_drumKey;
}

// Reports a key only when it differs from the key of the place; 0 tells the caller that there is
// nothing special to keep.
int32_t CNoteChunk::GetKeptDrumKey() const {
  const int32_t place = GetPlaceMidiKey(true);
  const int32_t key = WithDrumKey(place);
  return key != place ? key : 0;
}

// Tests a key from another note's record against this note's own staff. It is kept only when the
// percussion map has no position for it; otherwise, and under other clefs, the result is 0.
int32_t CNoteChunk::KeyToKeepFromRecord(int32_t key) const {
  if (key <= 0 || key == GetPlaceMidiKey(true) || !HasPercussionClef()) return 0;
  IChunkMeasure* measure = GetMeasure();
  return measure && measure->FindPercussionPosition(key) < 0 ? key : 0;
}

// Waits until a clef can be found, since the staff kind is unknown before that. Afterwards
// m_drumKey is either a key of the note's own or 0, and WithDrumKey no longer asks the map, so a
// later change to the map does not reopen the decision.
void CNoteChunk::SettleDrumKey() {
  if (!m_drumKeyUnsettled || !GetClefFor(Selector(m_word))) return;
  m_drumKey = static_cast<uint8_t>(GetKeptDrumKey());
  m_drumKeyUnsettled = false;
}

CNoteBaseChunk* CNoteChunk::GetTiedNextNote() const { return m_tieOut ? m_tieOut->GetEndNote() : nullptr; }
CNoteBaseChunk* CNoteChunk::GetTiedPrevNote() const { return m_tieIn ? m_tieIn->GetStartNote() : nullptr; }

// Without a clef the old step is kept and returned, so a detached note still has the last known
// value to write.
int32_t CNoteChunk::RefreshDiatonicStep() {
  CClefChunk* clef = GetClefFor(Selector(m_word));
  if (clef) m_step = ClefPositionToStep(clef->GetKind(), StaffPosition(m_word));
  return m_step;
}

void CNoteChunk::RefreshAlteration() {
  CClefChunk* clef = GetClefFor(Selector(m_word));
  CVerticalEventChunk* event = GetVerticalEvent();
  if (!clef || !event) {
    m_alteration = 0;
    return;
  }
  const int32_t s = ClefPositionToStep(clef->GetKind(), StaffPosition(m_word));
  m_alteration =
      std::clamp(event->GetAccidentalStateForStaff(Selector(m_word))[size_t(AccidentalMapIndex(s))], -2, 2);
  // An accidental carries through a tie across the bar line.
  if (m_alteration == 0 && !(m_accidental & 8) && m_tieIn) {
    // Copies the stored alteration of the previous note and does not work it out again, so that
    // note must have been refreshed first. A natural sign on this note stops the carry.
    if (const CNoteChunk* previous = m_tieIn->GetStartNote(); previous && previous != this)
      m_alteration = previous->m_alteration;
  }
}

// Does the work with a clef and an accidental state handed in by the caller instead of looking
// them up through the event. Without a clef only the alteration is reset and the step stays.
void CNoteChunk::RefreshStepAndAlteration(const CClefChunk* clef, const int32_t* stateAfter77) {
  if (!clef) {
    m_alteration = 0;
    return;
  }
  m_step = ClefPositionToStep(clef->GetKind(), StaffPosition(m_word));
  SetAlterationFrom(stateAfter77[AccidentalMapIndex(m_step)]);
}

// The caller must make sure that the note has an arriving tie; the pointer is used without a
// check.
void CNoteChunk::CarryTiedAlteration() {
  if (const CNoteChunk* previous = m_tieIn->GetStartNote(); previous && previous != this)
    m_alteration = previous->m_alteration;
}

// Sets the pitch without making an undo record. When alone is false the word is also given to the
// notes before and after in the tie chain, since tied notes must share one pitch.
void CNoteChunk::SetPitchWordRaw(uint32_t word, bool alone) {
  m_word = ClampWord(word);
  // A note written on another staff needs the event's stand-in there.
  if (Selector(m_word) != kOwnStaff)
    if (CVerticalEventChunk* event = GetVerticalEvent()) event->GetVisitingEvent(Selector(m_word));
  // The stem's notes are kept in order of pitch, and OuterWord and FindGlissandoTarget rely on
  // that order.
  if (m_stem) m_stem->ResortNotes();
  if (alone) return;
  // Every note of the tie chain follows (bounded, so a damaged ring cannot loop).
  CNoteChunk* note = this;
  for (int32_t guard = 0; guard < kMaxTieChain && note->m_tieOut; ++guard) {
    CNoteChunk* next = note->m_tieOut->GetEndNote();
    if (!next || next == this) break;
    // The neighbour is set alone, because this loop already visits the rest of the chain. Notes
    // that have the word already are left untouched.
    if (next->m_word != m_word) next->SetPitchWordRaw(m_word, true);
    note = next;
  }
  note = this;
  for (int32_t guard = 0; guard < kMaxTieChain && note->m_tieIn; ++guard) {
    CNoteChunk* previous = note->m_tieIn->GetStartNote();
    if (!previous || previous == this) break;
    if (previous->m_word != m_word) previous->SetPitchWordRaw(m_word, true);
    note = previous;
  }
}

namespace {
// The word of the note at the stem's free end side: the highest for a stem pointing up, the
// lowest for one pointing down; 0 without notes.
uint32_t OuterWord(const CStemChunk& stem) {
  // A clamped word has a position of at least 0x7F00 and so is not 0, which leaves 0 free to mean
  // that the stem has no notes.
  const auto& notes = stem.GetNotes();
  if (notes.empty()) return 0;
  return (stem.IsStemDown() ? *notes.begin() : *(notes.end() - 1))->GetPitchWord();
}
}  // namespace

void CNoteChunk::SetPitchWordUndoable(CUndoTransaction* transaction, uint32_t word, bool alone) {
  CStemChunk* stem = m_stem;
  // Must be read before the pitch changes, as the beam is moved by the difference between the
  // outer notes before and after.
  const uint32_t outerBefore = stem ? OuterWord(*stem) : 0;
  SetParamUndoable(transaction, alone ? kPitchAlone : kPitchFollowTies, static_cast<int32_t>(word));
  // The beam's end at this stem follows the stem's outer note on its own staff, whatever moved
  // the note (a drag, a nudge of the selection, a key written from the MIDI side, transposing).
  if (!stem || stem != m_stem || !stem->GetBeam()) return;
  // If the outer note goes from position 0x8002 to 0x8005, the beam end follows by 3. When the
  // outer notes lie on different staves their positions cannot be compared, and the beam stays.
  // Moving an inner note leaves the outer word, and so the beam, unchanged.
  const uint32_t outerAfter = OuterWord(*stem);
  if (outerAfter != outerBefore && outerBefore && Selector(outerAfter) == Selector(outerBefore))
    stem->GetBeam()->FollowOuterNoteUndoable(transaction, stem, StaffPosition(outerAfter) - StaffPosition(outerBefore));
}

void CNoteChunk::SetAccidentalRaw(int32_t code) {
  // Only the low eight bits are kept, which is also what the record can hold.
  m_accidental = code & 0xFF;
  if (m_stem) m_stem->ResortNotes();
}

void CNoteChunk::SetAccidentalUndoable(CUndoTransaction* transaction, int32_t code) {
  if (transaction) transaction->Begin(kStepInsertAccidental);
  SetParamUndoable(transaction, kAccidental, code & 0xFF);
  // Every later note of the tie chain records a change and is refreshed.
  CNoteChunk* note = this;
  for (int32_t guard = 0; guard < kMaxTieChain && note->m_tieOut; ++guard) {
    CNoteChunk* next = note->m_tieOut->GetEndNote();
    if (!next || next == this) break;
    // Sets the note's own accidental again, so its sign does not change. On the direct path this
    // still goes through SetProperty, which makes the measure of that note apply its context anew.
    next->SetParamUndoable(transaction, kAccidental, next->m_accidental);
    note = next;
  }
  if (transaction) transaction->End();
}

// Rewrites the note so that it sounds the key under the present clef and signature; it is the
// counterpart of GetMidiKeyAt. A drum key without a position in the map changes nothing, and
// neither does a missing clef or a tablature clef.
void CNoteChunk::SetPitchFromMidiKey(int32_t key, CUndoTransaction* transaction) {
  CClefChunk* clef = GetClefFor(Selector(m_word));
  const int32_t kind = clef ? CClefChunk::NormalizeKind(clef->GetKind()) : 0;
  IChunkMeasure* measure = GetMeasure();
  if (kind == CClefChunk::kPercussion) {
    const int32_t code = measure ? measure->FindPercussionPosition(key) : -1;
    // A percussion position is put on the note's own staff whatever selector it had, whereas the
    // path for pitched clefs keeps the selector.
    if (code >= 0) SetPitchWordUndoable(transaction, static_cast<uint32_t>(code) | kOwnStaff, false);
    return;
  }
  if (!clef || kind == CClefChunk::kTablature) return;
  const int32_t shift = m_stem ? m_stem->GetOctaveShift() : 0;
  int32_t keyKind = 0, keyCount = 0;
  if (measure)
    if (CKeySignatureChunk* signature = measure->GetKeySignature()) {
      keyKind = signature->GetAccidentalKind();
      keyCount = signature->GetCount();
    }
  int32_t octave = 0, letter = 0, code = 0;
  // The octave shift is taken off the key before spelling, because GetMidiKeyAt adds it again: key
  // 72 under a shift of 1 is spelled as 60.
  PitchSpeller speller = g_speller.load();
  (speller ? speller : SpellPitchDefault)(key - 12 * shift, keyKind, keyCount, &octave, &letter, &code);
  const int32_t position = ClefStepToPosition(kind, letter, octave);
  CVerticalEventChunk* event = GetVerticalEvent();
  // Uses the state before the event, so that a sign already standing at this event does not make
  // the note's own sign look unnecessary.
  const int32_t g = event ? event->GetStateBefore()[size_t(AccidentalMapIndex(octave * 7 + letter))] : 0;
  // Picks the smallest sign that gives the spelled pitch. With a sharp in force (g is 1), F# needs
  // no sign, a plain F needs the natural 8, and Fb gets its flat 32. With nothing in force the
  // code is written as it is. Under a double accidental a sign is written in every case.
  int32_t accidental;
  if (g == 1) accidental = code == 128 ? 0 : (code ? code : 8);
  else if (g == -1) accidental = code == 32 ? 0 : (code ? code : 8);
  else if (g == 0) accidental = code;
  else accidental = code ? code : 8;
  SetPitchWordUndoable(transaction, static_cast<uint32_t>(position) | Selector(m_word), false);
  SetAccidentalUndoable(transaction, accidental);
}

// Applies a key chosen on the MIDI side. Giving one note a new accidental can alter later notes
// that rely on the state in force, so their keys are noted first and restored afterwards by
// respelling.
void CNoteChunk::UpdateMidiNote(int32_t pitch, CUndoTransaction* transaction) {
  const int32_t key = std::clamp(pitch, 0, 127);
  // The measures the change can reach: the note's own and those its tie chain runs through.
  std::vector<IChunkMeasure*> measures;
  auto addMeasure = [&measures](IChunkMeasure* m) {
    if (m && std::find(measures.begin(), measures.end(), m) == measures.end()) measures.push_back(m);
  };
  std::vector<CNoteChunk*> chain;
  // The change is made at the start of the chain, because that note decides the key of all notes
  // tied to it.
  const CNoteChunk* start = GetChainStart();
  for (CNoteChunk* n = const_cast<CNoteChunk*>(start); n && chain.size() < size_t(kMaxTieChain);) {
    chain.push_back(n);
    addMeasure(n->GetMeasure());
    CNoteChunk* next = n->m_tieOut ? n->m_tieOut->GetEndNote() : nullptr;
    if (next == start) break;
    n = next;
  }
  // Every other note there keeps sounding what it sounds now.
  std::vector<std::pair<CNoteChunk*, int32_t>> others;
  for (IChunkMeasure* m : measures)
    ForEachStemNote(*m, [&](CNoteChunk* n) {
      if (std::find(chain.begin(), chain.end(), n) == chain.end()) others.emplace_back(n, n->GetMidiKey(true));
    });
  const_cast<CNoteChunk*>(start)->SetPitchFromMidiKey(key, transaction);
  // Without a signature, turning an F of key 65 into F# makes a later plain F of the bar sound 66.
  // It no longer matches its noted 65, so it is spelled again and receives a natural.
  for (auto& [note, before] : others)
    if (note->GetMidiKey(true) != before) note->SetPitchFromMidiKey(before, transaction);
  // Stores the new key at once, so that RefreshMidiKey sees no difference and queues no update
  // when the notation yields the same key.
  for (CNoteChunk* n : chain) n->SetStoredMidiKey(key);
}

// Works through the whole tie chain, because each note may stand under different dynamics. For a
// wanted 40, a note under volume 50 stores 80 and one under volume 100 stores 40.
void CNoteChunk::SetScaledVelocityUndoable(CUndoTransaction* transaction, int32_t velocity) {
  CNoteChunk* note = const_cast<CNoteChunk*>(GetChainStart());
  for (int32_t guard = 0; note && guard < kMaxTieChain; ++guard) {
    note->SetEffectiveVelocityUndoable(transaction, velocity);
    CNoteChunk* next = note->m_tieOut ? note->m_tieOut->GetEndNote() : nullptr;
    if (next == note || next == GetChainStart()) break;
    note = next;
  }
}

void CNoteChunk::GetAccidentalBox(int32_t* above, int32_t* below, int32_t* width) const {
  cant::render::GetAccidentalExtents(m_accidental, above, below, width);
}

// Shared heads need equal dots and duration codes of at least 3, and code 3 goes only with itself:
// 4 and 5 can share, 3 and 4 cannot. The measure's setting can forbid sharing altogether; without
// a measure it is not asked.
bool CNoteChunk::CanShareHead(const CNoteChunk& other) const {
  IChunkMeasure* measure = GetMeasure();
  if (measure && !measure->GetShareHeadsSetting()) return false;
  const int32_t a = GetStemDurationCode(), b = other.GetStemDurationCode();
  if (a < 3 || b < 3) return false;
  if ((a == 3 || b == 3) && a != b) return false;
  return GetStemDots() == other.GetStemDots();
}

int32_t CNoteChunk::GetHeadOffset() const {
  if (!m_stem) return 0;
  // Layout is settled before the offset is read, since the stem's offset and head sides may still
  // be out of date.
  score_model::SettleLayout();
  const int32_t offset = m_stem->GetHorizontalOffset();
  if (m_headLeft || !m_stem->HasHeadOnLeft()) return offset;
  // Offsets are in quarter head widths, so 4 is one full head: the other heads stand that far to
  // the right when the stem has heads on its left.
  return offset + 4;
}

// ---- Ties -----------------------------------------------------------------------------------------------

bool CNoteChunk::SetTie(INoteLink* tie, bool incoming) {
  // A null tie is accepted and clears the field; a refused tie leaves the old one in place. With A
  // tied to B and B to C, a tie from C to A is refused: walking on from A reaches C, the note that
  // asks.
  if (tie) {
    // A tie that would close a ring of notes is refused.
    CNoteChunk* far = incoming ? tie->GetStartNote() : tie->GetEndNote();
    CNoteChunk* walk = far;
    for (int32_t guard = 0; walk && guard < kMaxTieChain; ++guard) {
      if (walk == this) return false;
      INoteLink* next = incoming ? walk->m_tieIn : walk->m_tieOut;
      walk = next ? (incoming ? next->GetStartNote() : next->GetEndNote()) : nullptr;
    }
  }
  (incoming ? m_tieIn : m_tieOut) = tie;
  return true;
}

void CNoteChunk::SetGlissando(INoteLink* glissando, bool incoming) { (incoming ? m_glissIn : m_glissOut) = glissando; }

namespace {

// Bar column in the high half, position in the low half.
int64_t TimeKey(const CVerticalEventChunk& event) {
  IChunkMeasure* measure = event.GetMeasure();
  const int64_t column = measure ? measure->GetSystemIndex() : 0;
  return (column << 32) + event.GetPosition();
}

// The next (direction +1) or previous duration chunk of the voice after/before `from`,
// across measures of the staff.
CDurationChunk* NeighbourInVoice(const CDurationChunk& from, int32_t voice, int32_t direction) {
  // Passes over events that have nothing in this voice and returns the first chunk found, which
  // may be something other than a stem. Callers cast it, so such a chunk ends their search instead
  // of being skipped.
  CVerticalEventChunk* event = from.GetVerticalEvent();
  for (int32_t guard = 0; event && guard < 100000; ++guard) {
    event = direction > 0 ? event->GetNextEvent(false, false) : event->GetPrevEvent(false, false);
    if (!event) return nullptr;
    if (CDurationChunk* chunk = event->GetVoiceChunk(voice)) return chunk;
  }
  return nullptr;
}

}  // namespace

CNoteChunk* CNoteChunk::FindNextSamePitchNote() const {
  CVerticalEventChunk* own = GetVerticalEvent();
  if (!own || !m_stem) return nullptr;
  if (!own->GetNextEvent(false, true)) return nullptr;
  CNoteChunk* best = nullptr;
  int64_t bestKey = 0;
  // The note's own voice is tried first, and a later voice wins only with a strictly earlier note,
  // so at equal times the own voice is preferred. Trying that voice a second time does no harm.
  const int32_t voices[5] = {GetVoice(), 0, 1, 2, 3};
  for (int32_t voice : voices) {
    if (voice < 0 || voice > 3) continue;
    // Only the very next chunk of each voice is looked at; if it lacks the pitch, the search does
    // not go further along that voice.
    CDurationChunk* next = NeighbourInVoice(*m_stem, voice, +1);
    auto* stem = dynamic_cast<CStemChunk*>(next);
    if (!stem) continue;
    CNoteChunk* note = stem->FindNoteByPitch(m_word);
    if (!note || !stem->GetVerticalEvent()) continue;
    const int64_t key = TimeKey(*stem->GetVerticalEvent());
    if (!best || key < bestKey) {
      best = note;
      bestKey = key;
    }
  }
  // When the nearest match already has an arriving tie the answer is null, and no more distant
  // match is offered.
  if (!best || best->m_tieIn) return nullptr;
  // The match may lie at most two bar columns ahead. From column 3, position 100, a note at column
  // 5, position 100 is accepted and one at position 101 is not.
  if (bestKey - TimeKey(*own) > (int64_t(2) << 32)) return nullptr;
  return best;
}

CNoteChunk* CNoteChunk::FindPrevSamePitchNote() const {
  CVerticalEventChunk* own = GetVerticalEvent();
  if (!own || !m_stem) return nullptr;
  CVerticalEventChunk* previous = own->GetPrevEvent(false, true);
  if (!previous) return nullptr;
  for (int32_t voice = 0; voice < 4; ++voice) {
    auto* stem = dynamic_cast<CStemChunk*>(NeighbourInVoice(*m_stem, voice, -1));
    // Looks back more strictly than the forward search: the note must stand in the event directly
    // before this one.
    if (!stem || stem->GetVerticalEvent() != previous) continue;
    // The first voice that holds the pitch decides; if its note already has a leaving tie, other
    // voices are not tried.
    if (CNoteChunk* note = stem->FindNoteByPitch(m_word)) return note->m_tieOut ? nullptr : note;
  }
  return nullptr;
}

INoteLink* CNoteChunk::CreateLinkUndoable(CUndoTransaction* transaction, CScoreObject* other, bool hidden,
                                          bool below) {
  if (!other || other->GetTag() != kTag) return nullptr;
  auto* target = static_cast<CNoteChunk*>(other);
  // One note can have one tie on each side. A tie object that lacks its far note does not count as
  // taken, so a new tie may replace it. The pitches are not compared here; choosing a fitting note
  // is up to the caller.
  if ((m_tieOut && m_tieOut->GetEndNote()) || (target->m_tieIn && target->m_tieIn->GetStartNote())) return nullptr;
  NoteTieMaker maker = g_tieMaker.load();
  if (!maker) return nullptr;
  if (transaction) transaction->Begin(kStepInsertTie);
  INoteLink* tie = maker(transaction, *this, *target, hidden, below);
  if (transaction) transaction->End();
  return tie;
}

INoteLink* CNoteChunk::CreateLinkDefault(CUndoTransaction* transaction, CScoreObject* other, bool hidden) {
  return CreateLinkUndoable(transaction, other, hidden, DefaultTieBelow());
}

INoteLink* CNoteChunk::CreateLinkToNextUndoable(CUndoTransaction* transaction, bool hidden, bool below) {
  CNoteChunk* next = FindNextSamePitchNote();
  return next ? CreateLinkUndoable(transaction, next, hidden, below) : nullptr;
}

INoteLink* CNoteChunk::CreateLinkToNextDefault(CUndoTransaction* transaction, bool hidden) {
  return CreateLinkToNextUndoable(transaction, hidden, DefaultTieBelow());
}

void CNoteChunk::DeleteOutgoingTieUndoable(CUndoTransaction* transaction) {
  if (m_tieOut) m_tieOut->DeleteUndoable(transaction);
}

void CNoteChunk::DeleteOutgoingGlissandoUndoable(CUndoTransaction* transaction) {
  if (m_glissOut) m_glissOut->DeleteUndoable(transaction);
}

// Pairs notes by their rank in the chord: the second note of this stem goes to the second note of
// the next stem in the same voice. If that chord has fewer notes, or the next chunk is not a stem,
// there is no target.
CNoteChunk* CNoteChunk::FindGlissandoTarget() const {
  if (!m_stem) return nullptr;
  auto* next = dynamic_cast<CStemChunk*>(NeighbourInVoice(*m_stem, GetVoice(), +1));
  if (!next) return nullptr;
  const auto& own = m_stem->GetNotes();
  const auto at = std::find(own.begin(), own.end(), this);
  if (at == own.end()) return nullptr;
  const auto index = static_cast<size_t>(at - own.begin());
  const auto& theirs = next->GetNotes();
  return index < theirs.size() ? theirs.data()[index] : nullptr;
}

INoteLink* CNoteChunk::CreateGlissandoUndoable(CUndoTransaction* transaction) {
  CNoteChunk* target = FindGlissandoTarget();
  NoteGlissandoMaker maker = g_glissandoMaker.load();
  // Stricter than for ties: a glissando object on either side blocks a new one, even when its far
  // note is missing.
  if (!target || !maker || m_glissOut || target->m_glissIn) return nullptr;
  if (transaction) transaction->Begin(kStepInsertGlissando);
  INoteLink* glissando = maker(transaction, *this, *target);
  if (transaction) transaction->End();
  return glissando;
}

// ---- Editing ------------------------------------------------------------------------------------------

void CNoteChunk::AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {
  // The handle carries the pitch word times 256 as its y value, and DragEdit shifts it back by
  // eight bits. The two must change together, as must the kind number 6.
  const int32_t index = pool.NewHandle();
  pool.Get(index)->Set((rect.left + rect.right) / 2, static_cast<int32_t>(m_word) * 256, 0, this, 6);
  handleList.push_back(index);
}

void CNoteChunk::DragEdit(CEditHandle& dragState, int32_t, int32_t y, CUndoTransaction* transaction) {
  if (dragState.kind != 6) return;
  const auto word = static_cast<uint32_t>(y >> 8);
  // Small movements that stay on the same staff position end here, so they record nothing and play
  // nothing.
  if (word == m_word) return;
  SetPitchWordUndoable(transaction, word, false);
  // If the word was limited to the allowed range the note did not land where it was dragged, and
  // no preview is played.
  if (m_word != word) return;
  PreviewPitch();

}

void CNoteChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  if (rect && (rect->flags & 0x100)) return;  // the head's rectangle draws the accidental too
  score_model::SettleLayout();
  // Without a rectangle of its own (drawn by its stem) the head stands at its stem's x.
  CHitRect* head = rect;
  CHitRect* accidentalArea = nullptr;
  // Sorts the note's rectangles into the accidental's, marked 0x100, and the head's. A rectangle
  // passed in by the caller takes precedence for the head.
  if (CHitPool* pool = GetHitPool())
    for (int32_t index : GetHitRectRefs())
      if (CHitRect* r = pool->Get(index)) {
        if (r->flags & 0x100) accidentalArea = r;
        else if (!head) head = r;
      }
  // A note drawn through its stem borrows the stem's first rectangle; when there is none either,
  // nothing is drawn.
  if (!head && m_stem) head = m_stem->GetFirstHitRect();
  if (!head) return;
  // A head drawn by its stem takes the stem's flags: its own selection and play light too.
  if (IsSelected()) flags |= kDrawSelected;
  if (IsHighlighted()) flags |= kDrawHighlighted;
  if (IsHidden()) flags |= kDrawHidden;
  painter.BeginObject(flags, GetVoice(), 0);
  const int32_t x = head->value;
  const auto word = static_cast<int32_t>(m_word);
  // The accidental stands left of the heads by its own offset (in quarter head widths).
  int32_t accidentalX = x;
  if (accidentalArea) {
    accidentalX = accidentalArea->value;
  } else {
    // Goes back from the head to the stem's base x and then applies the accidental's own offset.
    // With a unit of 16 a head is 18 wide; a stem offset of 2 takes off 9, heads on the left take
    // off 18 more, and an accidental offset of -4 another 18, which gives x - 45. Grace notes use
    // half the width.
    const int32_t unit = head->GetUnitSize();
    const int32_t w = IsGraceNote() ? unit * 9 / 16 : unit * 9 / 8;
    const int32_t stemOffset = m_stem ? w * m_stem->GetHorizontalOffset() / 4 + (m_stem->HasHeadOnLeft() ? w : 0) : 0;
    accidentalX = x - stemOffset + w * m_accidentalOffset / 4;
  }
  if (IsGraceNote()) {
    painter.DrawNoteMark(x, word, m_headLeft);
    if (m_accidental) painter.DrawAccidentalVariant(accidentalX, word, m_accidental);
  } else {
    painter.DrawNoteHead(x, GetStemDurationCode(), word, m_headLeft, m_headKind);
    if (m_accidental) painter.DrawAccidental(accidentalX, word, m_accidental);
  }
  painter.EndObject(1);
}

bool CNoteChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  // The flag 0x100 means that the accidental's area was chosen: only the sign is removed and the
  // note stays.
  if (extra & 0x100) {
    SetAccidentalUndoable(transaction, 0);
    return true;
  }
  if (transaction) transaction->Begin(kStepDeleteNotehead);
  // The glissandos go with the note, so that undoing the deletion brings them back.
  if (transaction && transaction->GetHistory()) {
    // Links are deleted while the note still exists, as they refer to it. Without an undo history
    // the glissandos are not deleted here; the destructor detaches the note from them instead.
    if (m_glissOut) m_glissOut->DeleteUndoable(transaction);
    if (m_glissIn) m_glissIn->DeleteUndoable(transaction);
  }
  if (m_tieIn) m_tieIn->DeleteUndoable(transaction);
  if (m_tieOut) m_tieOut->DeleteUndoable(transaction);
  // On the direct path DoDeleteNote destroys this object, so after this statement only locals and
  // the parameter may be used, not members.
  const bool result =
      score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.NoteDel(*this); }) ||
      DoDeleteNote(this);
  if (transaction) transaction->End();
  return result;
}

int32_t CNoteChunk::GetToolId() const { return m_stem ? m_stem->GetToolId() : 16403; }

bool CNoteChunk::MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  const bool accidentalArea = rect && (rect->flags & 0x100);
  if (mode & 1) return true;
  // The same tool asks opposite questions under the two flags: with 0x10, tool 16414 matches a
  // note that can still take a tie, and with 0x40 one that already has a leaving tie. Tools not
  // decided in one block fall through to the next test.
  if (toolFlags & 0x10) {
    if (toolId >= 16416 && toolId <= 16420) return true;
    if (toolId == 16414) return CanTieForward();
    if (toolId == 16557) return CanGlissForward();
    if (toolId == 16556) return GetVerticalEvent() && !GetVerticalEvent()->GetArpeggio();
  }
  if (toolFlags & 0x40) {
    if (toolId == 0 && accidentalArea) return true;
    if (toolId == 16409 || (toolId >= 16416 && toolId <= 16420)) return true;
    if (toolId == 16414) return m_tieOut != nullptr;
    if (toolId == 16557) return m_glissOut != nullptr;
  }
  if (toolFlags & 0x100000) return true;
  return (toolFlags & 0x10) && (toolFlags & 0x10000) && toolId == 0;
}

CNoteChunk* CNoteChunk::CopyTo(CStemChunk* target, CUndoTransaction* transaction, int32_t) {
  if (!target) return nullptr;
  uint32_t word = m_word;
  IChunkMeasure* measure = target->GetMeasure();
  const uint32_t selector = Selector(word);
  // A note written on a neighbouring staff returns to its own staff when the target measure has no
  // such neighbour.
  if ((selector == kStaffAbove && !(measure && measure->GetMeasureAbove())) ||
      (selector == kStaffBelow && !(measure && measure->GetMeasureBelow())))
    word = (word & ~kSelectorMask) | kOwnStaff;
  CNoteChunk* copy = CreateNoteUndoable(transaction, target, word);
  if (!copy) return nullptr;
  // Copies the stored velocity and not the effective one, so that the dynamics at the target are
  // applied once and those of the source do not get baked in. Ties and glissandos are not copied
  // here.
  copy->SetParamUndoable(transaction, kVelocity, m_velocity);
  copy->SetParamUndoable(transaction, kHeadKind, m_headKind);
  if (m_accidental) copy->SetAccidentalUndoable(transaction, m_accidental);
  // A drum note sharing another key's place: the copy keeps its key too. A note of the
  // clipboard stands in no drum staff (its bar went there without its clef): the key its
  // record carries is kept as a note read from a file keeps it, in the copy's own staff.
  int32_t kept = GetKeptDrumKey();
  if (kept == 0 && m_drumKeyUnsettled && m_drumWord == m_word) kept = copy->KeyToKeepFromRecord(m_drumKey);
  // The kept key belongs to the source's place on the staff, so it is dropped when the word had to
  // be changed above.
  if (kept != 0 && word == m_word) copy->SetParamUndoable(transaction, kDrumKey, kept);
  return copy;
}

// ---- Direct paths --------------------------------------------------------------------------------------

CNoteChunk* DoInsertNote(CStemChunk* stem, uint32_t id) {
  if (!stem) return nullptr;
  return ClassCast<CNoteChunk>(stem->CreateNote(id));
}

// After a true result the pointer is dead, because DeleteFromStem deletes the note.
bool DoDeleteNote(CNoteChunk* note) {
  if (!note) return false;
  note->DeleteFromStem();
  return true;
}

void DoSetNoteParam(CNoteBaseChunk* note, int32_t index, int32_t value) {
  if (note) note->SetProperty(index, value);
}

bool DoMoveNoteToStem(CNoteChunk* note, CStemChunk* stem) {
  if (!note || !stem || note->GetStem() == stem) return false;
  // The note leaves the old stem's list before it joins the new one, so that it is not listed by
  // two stems at once.
  if (CStemChunk* old = note->GetStem()) old->RemoveNote(note);
  note->SetStemRaw(nullptr);
  return note->SetStem(stem);
}

CNoteChunk* CreateNoteUndoable(CUndoTransaction* transaction, CStemChunk* stem, uint32_t word) {
  if (!stem) return nullptr;
  // The id is fixed before the operation runs, since the operation returns no note and the new one
  // is then found in the stem by this id.
  const uint32_t id = score_model::NewChunkId(transaction, stem->GetMeasure());
  CNoteChunk* note = nullptr;
  if (score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.NoteIns(*stem, id); }))
    note = dynamic_cast<CNoteChunk*>(stem->FindChildById(id));
  else
    note = DoInsertNote(stem, id);
  // The note is made without its pitch, which follows as a separate undoable change. Setting it
  // this way also lets the beam follow when the new note becomes the outer one of a stem that
  // already had notes.
  if (note) note->SetPitchWordUndoable(transaction, word, false);
  return note;
}
