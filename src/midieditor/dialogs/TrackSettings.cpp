/*
 * Turns the text and values of the track and song settings dialogs into undoable changes of the
 * MIDI model. The field functions judge a text or read a number from it without touching the song.
 * Song values travel in CSongSettings, which the Load functions fill and the Apply functions write
 * back. An Apply function opens an undo step, makes its changes inside it, closes it and refreshes
 * the views last. ChangeSystemSettings opens no step, because the system and the file settings
 * both call it inside their own.
 */
#include "midieditor/dialogs/TrackSettings.h"

#include <algorithm>
#include <vector>

#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiModelOperations.h"
#include "midi/events/MidiNote.h"
#include "midi/file/MidiClipboard.h"
#include "midi/model/EventAccess.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ModelSeams.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/commands/MidiDocuments.h"

namespace cant::midiedit {
namespace {

// No number these fields take is longer; longer texts are refused before they are read.
constexpr size_t kMaxDigits = 9;
constexpr int32_t kMaxTranspose = 64;
constexpr int32_t kMaxDivision = 32767;
// The largest value that the three data bytes of a MIDI tempo event can hold.
constexpr int32_t kMaxTempoMicroseconds = 0xFFFFFF;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the text's leading digits; false without any or with too many.
bool LeadingNumber(const std::string& text, int64_t& value) {
  size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  // Nine digits stay below 1,000,000,000, so std::stoll cannot overflow and the callers' casts to
  // int32_t lose nothing. "120 bpm" reads as 120; " 120" starts with a blank, has no leading
  // digits and fails. On failure the value is left untouched.
  if (n == 0 || n > kMaxDigits) return false;
  value = std::stoll(text.substr(0, n));
  return true;
}

// Every note of the track that starts a tie chain or stands alone (continuations follow).
std::vector<CMidiNote*> CollectNotes(CMidiTrack* track) {
  std::vector<CMidiNote*> notes;
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = track->GetNextMeasure(m))
    for (CMidiTrackEvent* e : m->GetEvents())
      if (auto* n = dynamic_cast<CMidiNote*>(e)) notes.push_back(n);
  return notes;
}

}  // namespace

// Does nothing for a null song or one without a document.
void UpdateSongViews(CMidi* song) {
  if (IMidiDocument* document = song ? song->GetDocument() : nullptr) document->UpdateMidiViews(nullptr, 0, nullptr);
}

bool UndoSongStep(CCantorelle4Doc* doc, bool redo) {
  if (!doc) return false;
  CUndoHistory& history = doc->GetUndoHistory();
  // A result of 0 means no step was taken, so neither layout nor views are touched.
  if ((redo ? history.Redo() : history.Undo()) == 0) return false;
  if (CMidi* midi = doc->GetMidi(); midi && doc->HasOwnScore()) {
    midi->RepaginateScore();
    // The bars the step gave back their notation take their MIDI form from it again.
    midi->FlushPendingUpdates(true);
  }
  // Comes last, so that the views draw the new layout and the flushed MIDI data.
  doc->UpdateAllViews(nullptr, 0);
  return true;
}

// ---- Fields ----------------------------------------------------------------------------------

bool IsTransposeTextAcceptable(const std::string& text) {
  if (text.empty() || text == "-") return true;
  const size_t start = text[0] == '-' ? 1 : 0;
  // Three digits at most, counted without the sign, keep std::stoi below from overflowing. "-64"
  // passes, "100" has the right length but fails the range check, and "1000" is refused here.
  if (text.size() - start > 3) return false;
  if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), IsDigit)) return false;
  return std::abs(std::stoi(text)) <= kMaxTranspose;
}

int32_t ReadTransposeText(const std::string& text) {
  // The check runs again because std::stoi throws on a text without digits. A text that fails it
  // reads as 0, which ApplyTrackProperties takes as no transposition.
  if (!IsTransposeTextAcceptable(text) || text.empty() || text == "-") return 0;
  return std::stoi(text);
}

bool IsTempoTextAcceptable(const std::string& text) {
  if (text.empty()) return true;
  // A lone "0" is refused, so a tempo cannot be started with a zero, while "102" passes.
  return text.size() <= kMaxDigits && std::all_of(text.begin(), text.end(), IsDigit) &&
         std::any_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

bool ReadTempoText(const std::string& text, int32_t& bpm) {
  int64_t value = 0;
  // No range is applied here: "0" gives 0 and succeeds. TempoToMicroseconds brings such values
  // into range later.
  if (!LeadingNumber(text, value)) return false;
  bpm = static_cast<int32_t>(value);
  return true;
}

bool ReadTimeBaseText(const std::string& text, int32_t& division) {
  int64_t value = 0;
  // The division is written only after the range check, so the caller's value survives a refused
  // text. "480 ticks" gives 480; "0" and "40000" fail.
  if (!LeadingNumber(text, value) || value < 1 || value > kMaxDivision) return false;
  division = static_cast<int32_t>(value);
  return true;
}

// ---- Tracks ----------------------------------------------------------------------------------

bool KeepsConductorApart(const CMidiPart* part) {
  // The conductor track is asked for only when the part has tracks at all.
  const CMidiTrack* first = part && part->GetTrackCount(false) > 0 ? part->GetConductorTrack() : nullptr;
  return first && first->IsConductor();
}

bool IsTrackEditable(const CMidiTrack* track) { return track && !track->IsAutoDrumTrack(); }

bool TransposeTrackUndoable(CUndoTransaction* transaction, CMidiTrack* track, int32_t halfTones) {
  if (!track || halfTones == 0) return false;
  const std::vector<CMidiNote*> notes = CollectNotes(track);
  if (notes.empty()) return false;
  if (transaction) transaction->Begin(kStrTranspose);
  for (CMidiNote* n : notes) {
    // The clamp loses the distance at the ends of the key range: pitch 120 moved up by 12 becomes
    // 127, and moving down by 12 afterwards gives 115. Undo, not the opposite transposition, is
    // the way back.
    const int32_t key = std::clamp(n->GetPitch() + halfTones, 0, 127);
    if (key != n->GetPitch()) n->ChangePitch(transaction, key);
  }
  if (transaction) transaction->End();
  // True says that the track has notes, even if each of them was already at the limit and kept its
  // pitch.
  return true;
}

bool DeleteTrackUndoable(CUndoTransaction* transaction, CMidiTrack* track) {
  CMidiPart* part = track ? track->GetPart() : nullptr;
  // All refusals come before Begin, so a failed call leaves no empty undo step behind.
  if (!transaction || !part || !part->CanDeleteTrack(track)) return false;
  // A staff-linked track goes with its staff: the score deletes the staff and the song
  // follows the score.
  if (IScoreStaffPartner* partner = track->GetScoreStaff()) {
    auto* staff = dynamic_cast<CStaff*>(partner);
    // Fetched before the staff is deleted; the track pointer is not used again after that, only
    // the song.
    CMidi* song = track->GetSong();
    if (!staff || !song) return false;
    transaction->Begin(kStrDeleteStaff);
    staff->DeleteUndoable(transaction);
    transaction->End();
    song->RepaginateScore();
    song->RepaginateScore();
    return true;
  }
  transaction->Begin(kStrRemoveMidiTrack);
  // The measures are listed first, since a walk with GetNextMeasure could not go on from a measure
  // just deleted.
  std::vector<CMidiMeasure*> measures;
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = track->GetNextMeasure(m)) measures.push_back(m);
  // From the end, so that no measure moves while the earlier ones go.
  for (auto it = measures.rbegin(); it != measures.rend(); ++it) (*it)->DeleteUndoable(transaction);
  // The track itself goes in the same step, after its measures.
  transaction->Add(std::make_unique<COpMidiTrackDel>(track));
  transaction->End();
  return true;
}

CMidiTrack* CreateTrackUndoable(CUndoTransaction* transaction, CMidiPart* part, int32_t index,
                                const std::string& name) {
  if (!part) return nullptr;
  // A part with a score partner needs a staff for each new track, so the view services create both
  // together. Without those services the result is null.
  if (!part->GetScorePart()) return CMidiPart::CreateTrackUndoable(transaction, part, index, name);
  view::IMidiViewServices* services = view::GetMidiViewServices();
  return services ? services->CreateTrackWithStaff(transaction, part, index, name.c_str()) : nullptr;
}

CMidiTrack* DuplicateTrackUndoable(CUndoTransaction* transaction, CMidiTrack* track, const std::string& name) {
  CMidiPart* part = track ? track->GetPart() : nullptr;
  // Parts with a score partner are refused, so CreateTrackUndoable below takes its plain branch
  // and makes no staff.
  if (!transaction || !part || track->IsConductor() || part->GetScorePart()) return nullptr;
  transaction->Begin(kStrAddMidiTrack);
  CMidiTrack* copy = CreateTrackUndoable(transaction, part, part->GetTrackCount(false), name);
  if (copy) {
    // Marks are cleared across the song and set on the source track alone for the copy, then
    // cleared on the source again after the paste.
    if (CMidi* song = part->GetSong()) song->SetOperationMarkAll(false, true);
    track->SetOperationMarkAll(true, true);
    CMidiClipboard clipboard;
    // Pasting at the clipboard's own start keeps the events at their original times. If there is
    // nothing to copy, the new track stays empty but is still returned.
    if (clipboard.CopyTrack(track))
      clipboard.Paste(part, 1, clipboard.GetStart(), part->GetTrackIndex(part, copy), CMidiClipboard::kAddToExisting,
                      false, false);
    track->SetOperationMarkAll(false, true);
  }
  transaction->End();
  return copy;
}

bool ApplyTrackProperties(CUndoTransaction* transaction, CMidiTrack* track, const std::string& name,
                          int32_t transpose) {
  if (!track) return false;
  bool changed = false;
  // Name and transposition get separate steps, so each can be undone without the other. An
  // unchanged name opens no step.
  if (name != track->GetName()) {
    if (transaction) transaction->Begin(kStrChangeStaffName);
    track->SetNameUndoable(transaction, name);
    if (transaction) transaction->End();
    changed = true;
  }
  if (transpose != 0 && IsTrackEditable(track) && TransposeTrackUndoable(transaction, track, transpose)) {
    if (CMidiPart* part = track->GetPart()) {
      part->RepaginateScorePart();
      part->RepaginateScorePart();
    }
    changed = true;
  }
  UpdateSongViews(track->GetSong());
  return changed;
}

// ---- System and file settings ----------------------------------------------------------------

int32_t DenominatorIndex(int32_t denominator) {
  // Compares with the powers of two from 1 to 64: 8 is 1 << 3 and gives 3, while 6 matches none
  // and gives -1.
  for (int32_t i = 0; i <= 6; ++i)
    if ((1 << i) == denominator) return i;
  return -1;
}

// 120 quarters per minute give 500000. Zero and negative tempos count as 1, whose 60,000,000
// microseconds are cut to 16777215; so are those of 2 and 3, and 4 is the slowest tempo that is
// kept, with 15,000,000.
int32_t TempoToMicroseconds(int32_t bpm) { return std::clamp(BpmToMicroseconds(std::max(bpm, 1)), 1, kMaxTempoMicroseconds); }

CMidiTempo* FindFirstTempoEvent(const CMidi* song, int32_t tick) {
  CMidiTrack* track = song ? song->GetTempoTrack() : nullptr;
  if (!track) return nullptr;
  // The search starts from the last tempo event before the tick, then walks forward past those
  // still too early. With events at 0, 480 and 960 and tick 480, the result is the one at 480.
  // Behind the last event it is null, and callers need their own fallback.
  CMidiTrackEvent* e = track->FindLastEventBefore(tick, midi_status::kMeta, kMetaTempo);
  if (e && e->GetAbsoluteTime() >= tick) return dynamic_cast<CMidiTempo*>(e);
  e = track->FindNextEvent(e, midi_status::kMeta, kMetaTempo);
  while (e && e->GetAbsoluteTime() < tick) e = track->FindNextEvent(e, midi_status::kMeta, kMetaTempo);
  return dynamic_cast<CMidiTempo*>(e);
}

namespace {

void LoadKey(const CMidiSystem* system, CSongSettings& s) {
  const auto* key = system ? dynamic_cast<const CMidiMetaKeySignature*>(system->GetFirstKeySignatureEvent()) : nullptr;
  // Without a key signature event the result is 0 sharps and major. A key of -3 with a mode other
  // than 0 is C minor.
  s.key = key ? std::clamp(key->GetKey(), -7, 7) : 0;
  s.minor = key && key->GetMode() != 0;
}

}  // namespace

CSongSettings LoadSystemSettings(const CMidiSystem* system) {
  CSongSettings s;
  if (!system) return s;
  s.numerator = system->GetNumerator();
  s.denominator = system->GetDenominator();
  const CMidi* song = system->GetSong();
  // The search has no upper end, so the tempo shown may come from an event in a later system. With
  // no event at all the tempo stays 0.
  if (const CMidiTempo* tempo = FindFirstTempoEvent(song, system->GetStartTicks())) s.tempo = tempo->GetBpm();
  else if (const CMidiTempo* own = song ? song->GetTempoEvent() : nullptr) s.tempo = own->GetBpm();
  if (song) s.division = song->GetDivision();
  LoadKey(system, s);
  return s;
}

// The instrument system is not filled in here and stays 0; ScoreInstrumentSystem supplies it
// separately.
CSongSettings LoadFileSettings(const CMidiPart* part) {
  CSongSettings s;
  const CMidi* song = part ? part->GetSong() : nullptr;
  if (!song) return s;
  // The song's tempo: the one it starts with (a file's first tempo event), else its own.
  if (const CMidiTempo* first = FindFirstTempoEvent(song, 0)) s.tempo = first->GetBpm();
  else s.tempo = song->GetTempoEvent() ? song->GetTempoEvent()->GetBpm() : 0;
  s.division = song->GetDivision();
  if (const CMidiSystem* first = part->GetFirstSystem()) {
    s.numerator = first->GetNumerator();
    s.denominator = first->GetDenominator();
    LoadKey(first, s);
  }
  return s;
}

void ChangeSystemSettings(CUndoTransaction* transaction, CMidiSystem* system, CMidiMeasure* measure,
                          const CSongSettings& values) {
  if (!system) return;
  system->SetMeterUndoable(transaction, values.numerator, values.denominator);
  const int32_t mode = values.minor ? 1 : 0;
  // With a measure only that measure takes the key, otherwise the whole system does.
  if (measure) measure->SetKeySignatureUndoable(transaction, values.key, mode);
  else system->SetKeySignatureUndoable(transaction, values.key, mode);
  const int32_t microseconds = TempoToMicroseconds(values.tempo);
  CMidi* song = system->GetSong();
  CMidiTrack* tempoTrack = song ? song->GetTempoTrack() : nullptr;
  auto* atStart = tempoTrack ? dynamic_cast<CMidiTempo*>(tempoTrack->FindEventAt(system->GetStartTicks(),
                                                                                  midi_status::kMeta, kMetaTempo))
                             : nullptr;
  // An event exactly at the system's start is changed in place, so no second one lands on the same
  // tick. A new event goes to offset 0 of the tempo track's measure if the system has no score
  // partner. These two take microseconds, but SetTempoUndoable takes quarters per minute.
  if (atStart) atStart->ChangeTempo(transaction, microseconds);
  else if (!system->GetScoreSystem() && system->GetMeasureOfTrack(tempoTrack))
    InsertTempoEvent(transaction, system->GetMeasureOfTrack(tempoTrack), 0, microseconds);
  else system->SetTempoUndoable(transaction, values.tempo);
}

bool ApplySystemSettings(CMidiSystem* system, CMidiMeasure* measure, bool reassign, const CSongSettings& values) {
  CMidi* song = system ? system->GetSong() : nullptr;
  CUndoTransaction* transaction = song ? song->GetUndoTransaction() : nullptr;
  if (!transaction) return false;
  transaction->Begin(kStrChangeKeySignature);
  ChangeSystemSettings(transaction, system, measure, values);
  if (reassign) system->GetPart()->ReassignInstruments(transaction);
  transaction->End();
  system->GetPart()->RepaginateScorePart();
  UpdateSongViews(song);
  return true;
}

namespace {

CScore* OwnScore(const CMidi* song) {
  auto* doc = song ? dynamic_cast<CCantorelle4Doc*>(song->GetDocument()) : nullptr;
  return doc && doc->HasOwnScore() ? doc->GetScore() : nullptr;
}

}  // namespace

int32_t ScoreInstrumentSystem(const CMidi* song) {
  const CScore* score = OwnScore(song);
  return score ? score->GetInstrumentSystem() : 0;
}

bool ApplyFileSettings(CMidiPart* part, CMidiTrack* track, const CSongSettings& values) {
  CMidi* song = part ? part->GetSong() : nullptr;
  CUndoTransaction* transaction = song ? song->GetUndoTransaction() : nullptr;
  CMidiSystem* first = part ? part->GetFirstSystem() : nullptr;
  // Checked before Begin, so a refused call changes nothing and opens no step.
  if (!transaction || !first || values.division < 1) return false;
  transaction->Begin(kStrChangeFileSettings);
  // If the first system has no measure for the track, this is null and the key goes to the whole
  // system.
  CMidiMeasure* measure = track ? first->GetMeasureOfTrack(track) : nullptr;
  ChangeSystemSettings(transaction, first, measure, values);
  song->ChangeDivisionUndoable(transaction, values.division);
  part->ReassignInstruments(transaction);
  transaction->End();
  part->RepaginateScorePart();
  part->RepaginateScorePart();
  // Set after End and without the transaction, so it is no part of the undo step. The clamp must
  // come before the cast, which could otherwise wrap a large number into the valid range.
  if (CScore* score = OwnScore(song)) score->SetInstrumentSystem(static_cast<int16_t>(std::clamp(values.instrumentSystem, 0, 3)));
  UpdateSongViews(song);
  return true;
}

}  // namespace cant::midiedit
