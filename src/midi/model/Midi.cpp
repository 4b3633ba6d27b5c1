/*
 * Holds a song as an ordered list of parts, together with its tempo event, tick division, port
 * volumes and a player made on demand. Structural changes go through InsertPart and RemovePart,
 * which renumber parts and tracks and tell the document's views. AttachScore pairs the song with a
 * score: it takes over the score's document, which empties the song, and then has the bridge
 * rebuild it. Bar and beat conversions go by the first part, whose first track is also the one
 * searched for tempo events. The playback window is shared, so the song compares the attached
 * player with its own before starting or stopping playback there. Selection, marks and styles are
 * handed down to the parts.
 */
#include "midi/model/Midi.h"

#include <algorithm>

#include "midi/events/MidiTrackEvent.h"
#include "midi/model/EventAccess.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/TempoChunks.h"
#include "undo/UndoTransaction.h"

CMidi::CMidi() {
  m_leftVolume.fill(0xFFFF);
  m_rightVolume.fill(0xFFFF);
}

// Tears down from the outside in: player and preview first, while the parts still exist, then the
// parts, then the tempo event, and last the link from the document's instrument list.
CMidi::~CMidi() {
  if (IMidiPlayer* player = m_player) {
    // The pointer is cleared before Detach, so a call back into the song during Detach finds no
    // player. ReleasePlayer keeps the same order.
    m_player = nullptr;
    player->Detach();
  }
  if (IMidiPlayback* playback = GetMidiPlaybackWindow()) playback->StopPreviewOf(this);
  // The song's tempo event may stand in a measure of the first part: take it out before
  // the parts go, so that it is deleted exactly once, below.
  if (m_tempoEvent && m_tempoEvent->GetMeasure()) m_tempoEvent->GetMeasure()->RemoveEvent(m_tempoEvent, false);
  while (!m_parts.empty()) RemovePart(m_parts.front(), true);
  if (CMidiTempo* tempo = m_tempoEvent) {
    m_tempoEvent = nullptr;
    delete tempo;
  }
  LeaveDocumentList();
}

// Clears the list's song pointer only while it still names this song; another song may have been
// set on the same list since.
void CMidi::LeaveDocumentList() {
  CMidiInstrumentList* list = m_document ? m_document->GetInstrumentList() : nullptr;
  if (list && list->GetSong() == this) list->SetCMidi(nullptr);
}

// Stops playback before the model changes under it. A recording is left running. The window is
// stopped only when it is attached to this song's player, but the player is reset either way.
void CMidi::StopForModelChange() {
  if (!m_player || !m_player->IsPlaying() || m_player->IsRecording()) return;
  IMidiPlayback* playback = GetMidiPlaybackWindow();
  if (playback && playback->GetAttachedPlayer() == m_player) playback->Stop();
  m_player->Reset();
}

// Moves the song to a document and empties it, even when the document is the one it already has.
void CMidi::SetDocument(IMidiDocument* document) {
  StopForModelChange();
  // Must run before m_document is overwritten, because LeaveDocumentList finds the old list
  // through it.
  if (document != m_document) LeaveDocumentList();
  m_document = document;
  // The document's instruments find their song through their list.
  if (CMidiInstrumentList* list = m_document ? m_document->GetInstrumentList() : nullptr) list->SetCMidi(this);
  // The cached counter belongs to the former document. It is dropped before RemoveAllParts, whose
  // EnsureTempoEvent may need a new id.
  m_idCounter = nullptr;
  RemoveAllParts();
  // Assigned directly rather than through SetDivision: no parts are left whose ticks would have to
  // follow.
  m_division = kDefaultDivision;
}

// Pairs the song with a score, or unpairs it when given null. Pairing with a new score discards
// the present parts through SetDocument; pairing again with the current one returns early and
// keeps them.
void CMidi::AttachScore(CScoreSyncObject* score) {
  StopForModelChange();
  if (score && GetSyncPartner() == score) return;
  if (!score) {
    // Unpairing forgets both sides, so the score is never left pointing at this song.
    DetachSyncPartner();
    return;
  }
  // The partner is set before SetDocument runs, because EnsureTempoEvent asks GetScore for the
  // default tempo on the way. The volumes and the bridge's rebuild follow once the song is empty
  // and in the right document.
  SetSyncPartner(score);
  auto* partner = dynamic_cast<IScoreSongPartner*>(score);
  // A partner that is not an IScoreSongPartner stays paired, but the song keeps its document and
  // parts.
  if (!partner) return;
  SetDocument(partner->GetMidiDocument());
  partner->SetMidi(this);
  partner->CopyPortVolumesTo(this);
  IMidiScoreBridge* bridge = GetMidiScoreBridge();
  if (bridge) {
    bridge->EnableScoreMidiSync();
    bridge->BuildMidiFromScoreOrClear(partner, this);
  }
  SetInstrumentsLocked(bridge && bridge->IsNativeSoundsPlayerActive());
}

IScoreSongPartner* CMidi::GetScore() const { return dynamic_cast<IScoreSongPartner*>(GetSyncPartner()); }

// The document's list takes precedence; the song's own list serves only while there is no
// document.
CMidiInstrumentList* CMidi::GetInstrumentList() const {
  if (m_document) return m_document->GetInstrumentList();
  return m_ownInstruments;
}

CUndoTransaction* CMidi::GetUndoTransaction() const { return m_document ? m_document->GetUndoTransaction() : nullptr; }

std::atomic<uint32_t>* CMidi::GetObjectIdCounter() const {
  return m_document ? m_document->GetObjectIdCounter() : nullptr;
}

// Caches the document's counter and returns it. Without a document the cache stays null.
// SetDocument clears it, since the counter changes with the document.
std::atomic<uint32_t>* CMidi::LookUpIdCounter() {
  m_idCounter = GetObjectIdCounter();
  return m_idCounter;
}

bool CMidi::HasMidiView() const { return m_document && m_document->HasMidiView(); }

void CMidi::RepaginateScore() {
  if (IScoreSongPartner* score = GetScore()) score->RepaginateAll();
}

// ---- Parts and tracks ----------------------------------------------------------------------

int32_t CMidi::IndexOfPart(const CMidiPart* part) const {
  auto it = std::find(m_parts.begin(), m_parts.end(), part);
  return it == m_parts.end() ? -1 : static_cast<int32_t>(it - m_parts.begin());
}

CMidiPart* CMidi::FindPartById(int32_t id) const {
  for (CMidiPart* p : m_parts)
    if (p->GetObjectId() == id) return p;
  return nullptr;
}

// Null asks for the first part, so a loop can start from null and end on null. A part that is not
// in the song also gives null.
CMidiPart* CMidi::GetNextPart(const CMidiPart* part) const {
  if (m_parts.empty()) return nullptr;
  if (!part) return m_parts.front();
  int32_t i = IndexOfPart(part);
  if (i < 0 || i + 1 >= GetPartCount()) return nullptr;
  return m_parts[static_cast<size_t>(i + 1)];
}

CMidiPart* CMidi::GetPreviousPart(const CMidiPart* part) const {
  if (m_parts.empty()) return nullptr;
  if (!part) return m_parts.back();
  int32_t i = IndexOfPart(part);
  // Covers two cases at once: the first part (0) has no predecessor, and an unknown part (-1) has
  // no place in the order.
  if (i <= 0) return nullptr;
  return m_parts[static_cast<size_t>(i - 1)];
}

// Steps through the tracks of the song in part order. Null starts at the first track; at the end
// of a part the walk goes on to the next part that has tracks, skipping empty ones.
CMidiTrack* CMidi::GetNextTrack(const CMidiTrack* track) const {
  const CMidiPart* part = nullptr;
  if (track) {
    part = track->GetPart();
    int32_t i = track->GetTrackIndex();
    if (!part || IndexOfPart(part) < 0) return nullptr;
    if (i >= 0 && i + 1 < part->GetTrackCount(false)) return part->GetTrack(static_cast<size_t>(i + 1));
  }
  for (CMidiPart* p = GetNextPart(part); p; p = GetNextPart(p))
    if (p->GetTrackCount(false) > 0) return p->GetTrack(0);
  return nullptr;
}

CMidiTrack* CMidi::GetPreviousTrack(const CMidiTrack* track) const {
  const CMidiPart* part = nullptr;
  if (track) {
    part = track->GetPart();
    int32_t i = track->GetTrackIndex();
    // The stored index is checked against the part's own track list, so a track that no longer
    // stands at that place gives null instead of a neighbour of something else.
    if (!part || IndexOfPart(part) < 0 || i < 0 || i >= part->GetTrackCount(false) ||
        part->GetTrack(static_cast<size_t>(i)) != track)
      return nullptr;
    if (i > 0) return part->GetTrack(static_cast<size_t>(i - 1));
  }
  for (CMidiPart* p = GetPreviousPart(part); p; p = GetPreviousPart(p))
    if (p->GetTrackCount(false) > 0) return p->GetTrack(static_cast<size_t>(p->GetTrackCount(false) - 1));
  return nullptr;
}

// Gives each part its index and the song-wide number of its first track. Parts with 2, 0 and 3
// tracks get the first numbers 0, 2 and 2. It has to run again whenever parts or track counts
// change.
void CMidi::UpdateFirstTrackNumbers() {
  int32_t number = 0;
  for (size_t i = 0; i < m_parts.size(); ++i) {
    m_parts[i]->SetPartIndex(static_cast<int32_t>(i));
    m_parts[i]->SetFirstTrackNumber(number);
    number += m_parts[i]->GetTrackCount(false);
  }
}

// The index is clamped: a negative one inserts at the front, one past the end appends. The part
// must not be null, since renumbering calls it. Views are told only after the numbers are right.
bool CMidi::InsertPart(int32_t index, CMidiPart* part) {
  StopForModelChange();
  index = std::clamp(index, 0, GetPartCount());
  m_parts.insert(m_parts.begin() + index, part);
  UpdateFirstTrackNumbers();
  if (m_document) {
    CMidiPartInsertHint hint(part);
    m_document->UpdateMidiViews(nullptr, 9, &hint);
  }
  return true;
}

CMidiPart* CMidi::CreatePart(int32_t index) {
  auto* part = new CMidiPart(NextObjectId(), this);
  // The part joins the song before Reset, so Reset runs on a part that already has its index and
  // first track number.
  InsertPart(index, part);
  part->Reset();
  return part;
}

// Takes a part out of the song and deletes it only if `del` is set; otherwise the caller is left
// holding it. A part that is not in the song is ignored.
void CMidi::RemovePart(CMidiPart* part, bool del) {
  int32_t index = IndexOfPart(part);
  if (index < 0) return;
  const int32_t id = part->GetObjectId();
  // Views hear 7 while the part is still in the list and 8 once it is gone and the rest are
  // renumbered. Both come before the delete, so the part pointer in the hints is still valid.
  CMidiPartRemoveHint hint(7, part, id);
  if (m_document) m_document->UpdateMidiViews(nullptr, 7, &hint);
  // The song keeps its tempo event when the part that holds it goes.
  if (m_tempoEvent && m_tempoEvent->GetMeasure() && m_tempoEvent->GetMeasure()->GetPart() == part)
    m_tempoEvent->GetMeasure()->RemoveEvent(m_tempoEvent, false);
  m_parts.erase(m_parts.begin() + index);
  UpdateFirstTrackNumbers();
  CMidiPartRemoveHint after(8, part, id);
  if (m_document) m_document->UpdateMidiViews(nullptr, 8, &after);
  if (del) delete part;
}

void CMidi::RemoveAllParts() {
  // An emptied song is no longer the song read from a file.
  m_readBytes.reset();
  m_preparedForScore = false;
  while (!m_parts.empty()) RemovePart(m_parts.front(), true);
  // RemovePart has taken the tempo event out of its measure, so here it is only created if absent
  // and, in a paired song, set to tick 0 without a measure.
  EnsureTempoEvent();
}

// Lets no part but the given one keep its automatic drum track. Null removes the drum tracks from
// the parts and returns null.
CMidiTrack* CMidi::SetAutoDrumPart(CMidiPart* part) {
  for (CMidiPart* p : m_parts) {
    if (p == part) continue;
    if (CMidiTrack* drums = p->GetAutoDrumTrack()) p->RemoveTrack(drums, true);
  }
  UpdateFirstTrackNumbers();
  return part ? part->EnsureAutoDrumTrack() : nullptr;
}

// Splits the parts' first tracks by channel, once only: m_built stops a second call from splitting
// the result again. Splitting can change track counts, hence the renumbering.
void CMidi::BuildParts(bool perChannel) {
  if (m_built) return;
  for (CMidiPart* p : m_parts) p->SplitFirstTrackByChannel(perChannel);
  UpdateFirstTrackNumbers();
  m_built = true;
}

void CMidi::FlushPendingUpdates(bool full) {
  for (CMidiPart* p : m_parts) p->FlushPendingUpdates(full);
}

// ---- Tempo, division and time -------------------------------------------------------------

CMidiTrack* CMidi::GetTempoTrack() const {
  if (m_parts.empty() || m_parts.front()->GetTrackCount(false) < 1) return nullptr;
  return m_parts.front()->GetTrack(0);
}

CMidiTrackEvent* CMidi::FindTempoEventBefore(int32_t tick) const {
  CMidiTrack* track = GetTempoTrack();
  return track ? track->FindLastEventBefore(tick, midi_status::kMeta, kMetaTempo) : nullptr;
}

// Returns the first tempo event at or after the tick, an event exactly on the tick included,
// walking the tempo track's measures in order. Gives null if there is no tempo track.
CMidiTrackEvent* CMidi::FindFirstTempoEvent(int32_t tick) const {
  CMidiTrack* track = GetTempoTrack();
  for (CMidiMeasure* m = track ? track->GetFirstMeasure() : nullptr; m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents())
      if (e->GetStatus() == midi_status::kMeta && e->GetSubType() == kMetaTempo && e->GetAbsoluteTime() >= tick)
        return e;
  return nullptr;
}

// Any output pointer may be null. A song without parts yields zeros.
void CMidi::GetMeasureBeat(int32_t tick, int32_t* measure, int32_t* beat, int32_t* extra) const {
  int32_t bar = 0, b = 0, rest = 0;
  if (!m_parts.empty()) m_parts.front()->TicksToBarBeatTick(tick, &bar, &b, &rest);
  if (measure) *measure = bar;
  if (beat) *beat = b;
  if (extra) *extra = rest;
}

// Makes sure the song has its tempo event and, when paired with a score, that it stands at tick 0
// in the first measure of the tempo track.
void CMidi::EnsureTempoEvent() {
  if (!m_tempoEvent) {
    m_tempoEvent = new CMidiTempo(NextObjectId());
    // Used when there is no score to ask: note value 4, which NoteValueToTicks counts as a
    // quarter, undotted, at 100 per minute.
    int32_t noteValue = 4, dots = 0, bpm = 100;
    if (IScoreSongPartner* score = GetScore()) score->GetDefaultTempo(noteValue, dots, bpm);
    m_tempoEvent->SetBpm(ConvertTempoToQuarters(noteValue, dots, bpm));
  }
  // In an unpaired song the event stays wherever it is.
  if (!GetScore()) return;
  CMidiTrack* track = GetTempoTrack();
  CMidiMeasure* target = track ? track->GetFirstMeasure() : nullptr;
  CMidiMeasure* current = m_tempoEvent->GetMeasure();
  if (current && current != target) {
    m_tempoEvent->DetachFromMeasure(current, false);
    current = nullptr;
  }
  // The times are set before the event is repositioned or added, so the measure sees it at tick 0.
  // Without a target measure it stays loose, ready for a later call.
  m_tempoEvent->SetTimes(0, 0);
  if (!target) return;
  if (current) target->RepositionEvent(m_tempoEvent, nullptr);
  else target->AddEvent(m_tempoEvent);
}

// The parts are given both the old and the new value, so the old one must be saved before it is
// overwritten.
void CMidi::SetDivision(int32_t division) {
  const int32_t old = m_division;
  m_division = division;
  for (CMidiPart* p : m_parts) p->ChangeDivision(old, division);
}

// Records a division change as an undo operation. In an unpaired song, parts that would be too
// short at the new division first get more systems, in the same transaction.
void CMidi::ChangeDivisionUndoable(CUndoTransaction* transaction, int32_t division) {
  if (division == m_division) return;
  IMidiOperationFactory* ops = GetMidiOperationFactory();
  if (!transaction || !ops) return;  // the division change is an undo operation of its own
  if (!GetScore()) {
    for (CMidiPart* p : m_parts) {
      // Compares the part's present length with what its systems measure at the new division. For
      // 7680 ticks and four systems of 960 each, 3840 remain, so four more such systems are
      // appended.
      int64_t remaining = p->GetLengthTicks();
      int64_t lastLength = 0;
      for (CMidiSystem* s = p->GetFirstSystem(); s; s = s->GetNext()) {
        lastLength = s->GetMeterLengthTicks(division);
        remaining -= lastLength;
      }
      // With no systems, or a last one of zero length, appending could not bring the remainder
      // down, so the part is skipped.
      if (lastLength <= 0) continue;
      while (remaining > 0) {
        CMidiSystem* last = p->GetLastSystem();
        const int32_t before = p->GetSystemCount();
        // One tick past the end of the last system asks for a system that does not exist yet. The
        // sum is taken in 64 bits so that it cannot overflow before narrowing.
        p->EnsureSystemAtUndoable(transaction, NarrowTicks(int64_t{last->GetEndTicks()} + 1), true);
        // If no system was added, the loop would repeat forever on the same position.
        if (p->GetSystemCount() == before) break;
        remaining -= p->GetLastSystem()->GetMeterLengthTicks(division);
      }
    }
  }
  transaction->Add(ops->DivisionChg(this, division));
}

// Each step up in note value halves the length, starting from eight quarters at 1. At division
// 480, value 1 gives 3840, 2 gives 1920, 4 gives 480 and 7 gives 60. The mask keeps the shift
// within 0 to 31 for values below 2 as well.
int32_t CMidi::NoteValueToTicks(int32_t noteValue) const {
  if (noteValue == 1) return NarrowTicks(int64_t{m_division} * 8);
  const uint32_t shift = static_cast<uint32_t>(noteValue - 2) & 31u;
  return NarrowTicks((int64_t{m_division} * 4) >> shift);
}

// Multiplies before dividing so that fractions are lost only at the end: 480 ticks at division 480
// and 500000 microseconds per quarter make 500 ms. A zero division gives 0 rather than a division
// by zero.
int64_t CMidi::TicksToMilliseconds(int32_t division, int64_t ticks, int64_t microsecondsPerQuarter) {
  if (division == 0) return 0;
  // ticks fit 32 bits and the tempo 24, so the product fits 64 bits.
  return ticks * microsecondsPerQuarter / division / 1000;
}

// Applies the one tempo of m_tempoEvent to the whole span; other tempo events in the tempo track
// are not consulted.
int64_t CMidi::TicksToMs(int64_t ticks) const {
  const int64_t tempo = m_tempoEvent ? m_tempoEvent->GetMicroseconds() : kDefaultMicrosecondsPerQuarter;
  return TicksToMilliseconds(m_division, ticks, tempo);
}

int32_t CMidi::GetMaxPartLength() const {
  int32_t longest = 0;
  for (CMidiPart* p : m_parts) longest = std::max(longest, p->GetLengthTicks());
  return longest;
}

// Measures the longest part by the first part's bars, rounding up: a length of 3 bars and 2 beats
// counts as 4, exactly 3 bars as 3.
int32_t CMidi::GetMeasureCount() const {
  if (m_parts.empty()) return 0;
  int32_t bar = 0, beat = 0, tick = 0;
  m_parts.front()->TicksToBarBeatTick(GetMaxPartLength(), &bar, &beat, &tick);
  return bar + ((beat > 0 || tick > 0) ? 1 : 0);
}

void CMidi::TicksToBarBeatTick(int32_t tick, int32_t* bar, int32_t* beat, int32_t* ticks) const {
  if (m_parts.empty()) {
    if (bar) *bar = 0;
    if (beat) *beat = 0;
    if (ticks) *ticks = 0;
    return;
  }
  m_parts.front()->TicksToBarBeatTick(tick, bar, beat, ticks);
}

int32_t CMidi::BarBeatTickToTicks(int32_t bar, int32_t beat, int32_t ticks) const {
  return m_parts.empty() ? 0 : m_parts.front()->BarBeatTickToTicks(bar, beat, ticks);
}

std::string CMidi::FormatTime(int32_t tick) const { return m_parts.empty() ? std::string() : m_parts.front()->FormatTime(tick); }

int32_t CMidi::ParseTime(const std::string& text) const { return m_parts.empty() ? 0 : m_parts.front()->ParseTime(text); }

// The two range bars may come in either order and are clamped to the song. With bars 6 and 2 in a
// song of 4 measures, the range starts at bar 2, while the end clamps 6 to 3 and falls where bar 4
// would begin. Returns -1 if the parts hold no measures.
int32_t CMidi::GetPlayRangeStartTicks() const {
  if (m_wholeSong || m_parts.empty()) return 0;
  int32_t b = std::min(m_rangeFirstBar, m_rangeLastBar);
  int32_t c = GetMeasureCount();
  if (c <= 0) return -1;
  b = std::clamp(b, 0, c - 1);
  return BarBeatTickToTicks(b, 0, 0);
}

int32_t CMidi::GetPlayRangeEndTicks() const {
  // The whole song ends one tick past the longest part, computed in 64 bits so that the addition
  // cannot overflow.
  if (m_wholeSong) return NarrowTicks(int64_t{GetMaxPartLength()} + 1);
  int32_t b = std::max(m_rangeFirstBar, m_rangeLastBar);
  int32_t c = GetMeasureCount();
  if (c < 1) return -1;
  b = std::clamp(b, 0, c - 1);
  return BarBeatTickToTicks(b + 1, 0, 0);
}

// ---- Playback ------------------------------------------------------------------------------

IMidiPlayer* CMidi::GetPlayer(bool record) {
  // The player is created on first use and then kept. The sequencer is ensured on each call, the
  // recorder only on request, so a player first made for playback can gain a recorder later.
  if (!m_player) {
    MidiPlayerFactory factory = GetMidiPlayerFactory();
    if (!factory) return nullptr;  // no playback engine installed
    m_player = factory(this);
    if (!m_player) return nullptr;
  }
  m_player->EnsureSequencer();
  if (record) m_player->EnsureRecorder();
  return m_player;
}

void CMidi::ReleasePlayer() {
  IMidiPlayer* player = m_player;
  m_player = nullptr;
  if (player) player->Detach();
}

bool CMidi::IsPlaying() const { return m_player && m_player->IsPlaying(); }
bool CMidi::IsRecording() const { return m_player && m_player->IsRecording(); }
bool CMidi::IsPlayingFromView() const { return IsPlaying() && m_player->GetPauseMode(); }
// False until a player exists; it does not create one.
bool CMidi::CanStartPlayback() const {
  return m_player && !m_player->IsPlaying() && !m_player->IsWaitingToStart();
}

void CMidi::StartPlayback() {
  IMidiPlayer* player = m_player ? m_player : GetPlayer(false);
  IMidiPlayback* playback = GetMidiPlaybackWindow();
  if (!player || !playback) return;
  // The window may hold another song's player. It is stopped before the swap, so that player is
  // not replaced while it is running.
  if (playback->GetAttachedPlayer() != player) {
    playback->Stop();
    playback->AttachPlayer(player);
  }
  player->SetPauseMode(false);
  playback->Play();
}

// Same as StartPlayback except for the pause mode, which IsPlayingFromView reads later to tell the
// two apart. It is set before Play, so it already holds when playback begins.
void CMidi::StartPlaybackFromView() {
  IMidiPlayer* player = m_player ? m_player : GetPlayer(false);
  IMidiPlayback* playback = GetMidiPlaybackWindow();
  if (!player || !playback) return;
  if (playback->GetAttachedPlayer() != player) {
    playback->Stop();
    playback->AttachPlayer(player);
  }
  player->SetPauseMode(true);
  playback->Play();
}

void CMidi::StartRecording(int32_t kind) {
  // Goes through GetPlayer even when a player exists, because that call is what ensures the
  // recorder.
  IMidiPlayer* player = GetPlayer(true);
  IMidiPlayback* playback = GetMidiPlaybackWindow();
  if (!player || !playback) return;
  if (playback->GetAttachedPlayer() != player) {
    playback->Stop();
    playback->AttachPlayer(player);
  }
  playback->StartPlayer(kind);
}

// Leaves the window alone unless it is attached to this song's player, so another song's playback
// is not cut off.
void CMidi::StopPlayback() {
  IMidiPlayback* playback = GetMidiPlaybackWindow();
  if (m_player && m_player->IsPlaying() && playback && playback->GetAttachedPlayer() == m_player) playback->Stop();
}

void CMidi::ResetPlayback() {
  if (m_player) {
    StopPlayback();
    m_player->Reset();
  }
  // Sent even when there is no player, since the instruments do not depend on one.
  if (CMidiInstrumentList* list = GetInstrumentList()) list->SendSustainOffAll();
}

// Despite the name, this stops and resets a playing song without starting it again. A recording is
// not touched.
void CMidi::RestartIfPlaying() {
  if (!m_player || !m_player->IsPlaying() || m_player->IsRecording()) return;
  StopPlayback();
  m_player->Reset();
}

// ---- Mixer and instruments ------------------------------------------------------------------

int32_t CMidi::GetPortLeftVolume(int32_t port) const {
  // A port outside 0 to kPortCount - 1 reads as 0, and the setters ignore it.
  return port >= 0 && port < kPortCount ? m_leftVolume[static_cast<size_t>(port)] : 0;
}

int32_t CMidi::GetPortRightVolume(int32_t port) const {
  return port >= 0 && port < kPortCount ? m_rightVolume[static_cast<size_t>(port)] : 0;
}

void CMidi::SetPortLeftVolume(int32_t value, int32_t port) {
  if (port >= 0 && port < kPortCount) m_leftVolume[static_cast<size_t>(port)] = value;
}

void CMidi::SetPortRightVolume(int32_t value, int32_t port) {
  if (port >= 0 && port < kPortCount) m_rightVolume[static_cast<size_t>(port)] = value;
}

void CMidi::SetGlobalTranspose(int32_t semitones) { m_globalTranspose = std::clamp(semitones, -24, 24); }

// Remembers the state and applies it to the instruments that the tracks list at this moment.
// Instruments in the list that no track uses are not changed.
void CMidi::SetInstrumentsLocked(bool locked) {
  m_instrumentsLocked = locked;
  for (CMidiPart* p : m_parts)
    for (int32_t i = 0; i < p->GetTrackCount(false); ++i)
      if (CMidiTrack* t = p->GetTrack(static_cast<size_t>(i)))
        for (const auto& entry : t->GetInstrumentListings())
          if (entry.first) entry.first->SetLocked(locked);
}

bool CMidi::ValidateInstrumentChannels() {
  CMidiInstrumentList* list = GetInstrumentList();
  return list ? list->ValidateChannels() : false;
}

// Only a document's list takes new instruments. Without a document the result is null, even if the
// song has a list of its own.
CMidiInstrument* CMidi::AddInstrument() {
  CMidiInstrumentList* list = m_document ? m_document->GetInstrumentList() : nullptr;
  return list ? list->AddInstrument() : nullptr;
}

CMidiInstrument* CMidi::CreateChannelInstrument(int32_t channel) {
  CMidiInstrument* instrument = AddInstrument();
  if (!instrument) return nullptr;
  IMidiDeviceManager* devices = GetMidiDeviceManagerService();
  // Without a device manager the instrument gets port 0 and is not percussion. The drum test below
  // needs this same port, as it looks at port and channel together.
  const int32_t port = devices ? devices->GetFirstOutputPort() : 0;
  instrument->SetProgram(0);
  instrument->SetTranspose(0);
  instrument->SetPort(port);
  instrument->SetChannel(channel);
  instrument->SetPercussion(devices && devices->IsDrumChannel(port, channel));
  instrument->SetLocked(true);
  return instrument;
}

// Creates the instrument as an undo operation. The id is reserved first and given to the
// operation, so the new instrument can be looked up by it after End; null comes back if the song's
// list does not hold it.
CMidiInstrument* CMidi::CreateInstrument(CUndoTransaction* transaction, CMidi* song, int32_t program, int32_t port,
                                         int32_t channel, bool percussion, bool locked) {
  IMidiOperationFactory* ops = GetMidiOperationFactory();
  CMidiInstrumentList* list = song ? song->GetInstrumentList() : nullptr;
  if (!transaction || !ops || !list) return nullptr;  // needs the MIDI undo operations
  transaction->Begin(44179);
  const uint32_t id = transaction->NewObjectId();
  transaction->Add(ops->InstrumentIns(id, program, port, channel, percussion, locked));
  transaction->End();
  return list->FindById(static_cast<int32_t>(id));
}

// Turns a snap command into ticks at the current division. At 480, command 22404 gives 240, its
// triplet 22405 gives 2 * 240 / 3 = 160, and an unlisted command falls back to note value 9, which
// is 15 ticks.
void CMidi::SetSnapCommand(uint32_t command) {
  m_snapCommand = command;
  auto triplet = [this](int32_t value) { return NarrowTicks(int64_t{2} * NoteValueToTicks(value) / 3); };
  int32_t snap = 0;
  switch (command) {
    case 22401: snap = 1; break;
    case 22402: snap = NoteValueToTicks(2); break;
    case 22403: snap = NoteValueToTicks(3); break;
    case 22404: snap = NoteValueToTicks(5); break;
    case 22405: snap = triplet(5); break;
    case 22406: snap = NoteValueToTicks(4); break;
    case 22407: snap = NoteValueToTicks(6); break;
    case 22408: snap = triplet(6); break;
    case 22409: snap = NoteValueToTicks(7); break;
    case 22410: snap = triplet(7); break;
    default: snap = NoteValueToTicks(9); break;
  }
  m_snapTicks = static_cast<uint32_t>(snap);
}

// The same style pointer goes to the song's own set and to each part present now. Null is ignored.
void CMidi::AddStyle(CMidiStyle* style) {
  if (!style) return;
  m_styles.AddStyle(style);
  for (CMidiPart* p : m_parts) p->AddStyle(style);
}

void CMidi::RemoveStyle(int32_t kind) {
  m_styles.RemoveStyle(kind);
  for (CMidiPart* p : m_parts) p->RemoveStyle(kind);
}

void CMidi::RefreshStyles() {
  for (CMidiPart* p : m_parts) p->RefreshStyles();
}

// ---- Recursive selection --------------------------------------------------------------------

void CMidi::SelectAll(bool flag) {
  // Here and in the methods below, the flag decides whether the song itself is included; the parts
  // are visited either way and receive the same flag.
  if (flag) Select();
  for (CMidiPart* p : m_parts) p->SelectAll(flag);
}

void CMidi::DeselectAll(bool flag) {
  for (CMidiPart* p : m_parts) p->DeselectAll(flag);
  if (flag) Deselect();
}

// A start at or past the end of the longest part clears the range instead of setting it. The song
// is marked in both cases, and the parts receive the stored range, not the arguments.
void CMidi::MarkRange(int32_t start, int32_t end, uint32_t channelMask) {
  if (start < GetMaxPartLength()) SetRange(start, end);
  else ClearRange();
  Mark();
  for (CMidiPart* p : m_parts) p->MarkRange(m_rangeStart, m_rangeEnd, channelMask);
}

void CMidi::MarkAll(bool flag) {
  ClearRange();
  if (flag) Mark();
  for (CMidiPart* p : m_parts) p->MarkAll(flag);
}

void CMidi::UnmarkAll(bool flag) {
  ClearRange();
  for (CMidiPart* p : m_parts) p->UnmarkAll(flag);
  if (flag) Unmark();
}

void CMidi::SetOperationMarkAll(bool value, bool flag) {
  for (CMidiPart* p : m_parts) p->SetOperationMarkAll(value, flag);
  if (flag) SetOperationMarked(value);
}

void CMidi::TakeMarkForOperationAll(bool flag) {
  for (CMidiPart* p : m_parts) p->TakeMarkForOperationAll(flag);
  if (flag) TakeMarkForOperation();
}

// ---- IMidiPathResolver ------------------------------------------------------------------------

void* CMidi::FindPartById(uint32_t id) { return static_cast<const CMidi*>(this)->FindPartById(static_cast<int32_t>(id)); }
// The parent pointer must be what the matching lookup here returned, because the cast from void*
// is not checked. A null parent gives null, so a chain of lookups from part to event can run
// through a failed step and still end in null.
void* CMidi::FindTrackById(void* part, uint32_t id) {
  return part ? static_cast<CMidiPart*>(part)->FindTrackById(static_cast<int32_t>(id)) : nullptr;
}
void* CMidi::FindSystemById(void* part, uint32_t id) {
  return part ? static_cast<CMidiPart*>(part)->FindSystemById(static_cast<int32_t>(id)) : nullptr;
}
void* CMidi::FindMeasureInSystem(void* system, uint32_t id) {
  return system ? static_cast<CMidiSystem*>(system)->GetMeasureById(static_cast<int32_t>(id)) : nullptr;
}
void* CMidi::FindMeasureInTrack(void* track, uint32_t id) {
  return track ? static_cast<CMidiTrack*>(track)->FindMeasureById(static_cast<int32_t>(id)) : nullptr;
}
void* CMidi::FindEventById(void* measure, uint32_t id) {
  return measure ? static_cast<CMidiMeasure*>(measure)->FindEventById(static_cast<int32_t>(id)) : nullptr;
}
