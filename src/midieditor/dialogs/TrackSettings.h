#pragma once
// What the track, record-track, system and file-settings dialogs change in the song, without
// their windows: the field checks, the track edits (name, transposition, new, duplicate and
// delete) and the song values the system and file dialogs exchange with their undo steps.
#include <cstdint>
#include <string>

class CCantorelle4Doc;
class CMidi;
class CMidiMeasure;
class CMidiPart;
class CMidiSystem;
class CMidiTempo;
class CMidiTrack;
class CUndoTransaction;

namespace cant::midiedit {

// Undo step names.
constexpr uint32_t kStrChangeKeySignature = 44069;
constexpr uint32_t kStrAddMidiTrack = 44170;
constexpr uint32_t kStrRemoveMidiTrack = 44171;
constexpr uint32_t kStrDeleteStaff = 44004;
constexpr uint32_t kStrChangeStaffName = 44133;
constexpr uint32_t kStrTranspose = 44184;
constexpr uint32_t kStrChangeFileSettings = 44201;
constexpr uint32_t kStrNewTrackName = 44187;

// ---- Fields ----
// Transposition while typing: a decimal number (leading minus allowed) within -64..64 and
// nothing after it; an empty field and a lone minus pass as the start of one.
bool IsTransposeTextAcceptable(const std::string& text);
// The transposition a field holds (0 for an empty field or a lone minus).
int32_t ReadTransposeText(const std::string& text);
// Tempo while typing: digits only with one other than 0 (an empty field passes).
bool IsTempoTextAcceptable(const std::string& text);
// Tempo when the field is left: the value of its leading digits; false without any.
bool ReadTempoText(const std::string& text, int32_t& bpm);
// Ticks per quarter note: the value of the leading digits within 1..32767; false (nothing
// read) for any other text.
bool ReadTimeBaseText(const std::string& text, int32_t& division);

// The document of the song updates all its views (hint 0).
void UpdateSongViews(CMidi* song);

// Undo (redo) of one step of a song's document from one of its song windows: a document with
// a score of its own lays the score out again and takes back the MIDI form of the bars the
// step changed; then every view is updated (hint 0). False when there was no step.
bool UndoSongStep(CCantorelle4Doc* doc, bool redo);

// ---- Tracks ----
// The part keeps its conductor (tempo) track in slot 0, apart from the tracks of notes.
bool KeepsConductorApart(const CMidiPart* part);
// A track the user may change (the generated automatic drum track is not).
bool IsTrackEditable(const CMidiTrack* track);
// Transposes every note of the track by the half-tones, keys kept within 0..127.
bool TransposeTrackUndoable(CUndoTransaction* transaction, CMidiTrack* track, int32_t halfTones);
// Deletes a track in one step: a staff-linked track with its staff ("Delete staff"), the
// score then laid out again; any other its measures, then the track ("Remove midi track").
// False (nothing done) for tracks the part may not lose.
bool DeleteTrackUndoable(CUndoTransaction* transaction, CMidiTrack* track);
// A new track at the index of the part, with a staff when the part has a score partner.
CMidiTrack* CreateTrackUndoable(CUndoTransaction* transaction, CMidiPart* part, int32_t index,
                                const std::string& name);
// A copy of the track's events on a new track after the part's last one, named `name`, in one
// step "Add midi track". Null when nothing could be made.
CMidiTrack* DuplicateTrackUndoable(CUndoTransaction* transaction, CMidiTrack* track, const std::string& name);
// The track dialog's OK: a changed name in a step "Change staff name", a transposition other
// than 0 in a step "Transpose" (the score part re-paginated). True when anything changed.
bool ApplyTrackProperties(CUndoTransaction* transaction, CMidiTrack* track, const std::string& name,
                          int32_t transpose);

// ---- System and file settings ----
struct CSongSettings {
  int32_t numerator = 4;
  int32_t denominator = 4;
  int32_t key = 0;  // sharps, negative for flats
  bool minor = false;
  int32_t tempo = 0;  // quarters per minute
  int32_t division = 120;
  int32_t instrumentSystem = 0;
};
// Index of the denominator's item ("1", "2", "4" ... "64"); -1 when it is none of them.
int32_t DenominatorIndex(int32_t denominator);
// Microseconds per quarter for a tempo, within what a tempo event holds (1..16777215).
int32_t TempoToMicroseconds(int32_t bpm);
// The first tempo event at or after the tick on the song's tempo track, or null.
CMidiTempo* FindFirstTempoEvent(const CMidi* song, int32_t tick);
// The system's time signature, tempo (at or after its start, else the song's) and key.
CSongSettings LoadSystemSettings(const CMidiSystem* system);
// The song's tempo and division, and the part's first system's meter and key.
CSongSettings LoadFileSettings(const CMidiPart* part);
// Time signature, key (on the measure when given, else on the whole system) and tempo of one
// system, without a step of their own.
void ChangeSystemSettings(CUndoTransaction* transaction, CMidiSystem* system, CMidiMeasure* measure,
                          const CSongSettings& values);
// The system dialog's OK: one step "Change key signature"; `reassign` reassigns the part's
// instruments (a view that shows a part).
bool ApplySystemSettings(CMidiSystem* system, CMidiMeasure* measure, bool reassign, const CSongSettings& values);
// The instrument identification system of the document's own score (0 without one).
int32_t ScoreInstrumentSystem(const CMidi* song);
// The file dialog's OK: one step "Chagne file settings" on the part's first system and the
// song's division. `track` names the track whose measure takes the key (null: all). The
// document's own score then takes the instrument identification system.
bool ApplyFileSettings(CMidiPart* part, CMidiTrack* track, const CSongSettings& values);

}  // namespace cant::midiedit
