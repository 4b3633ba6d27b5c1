/*
 * Builds the MIDI form of a score from the top down: a part gets its systems, then a track for
 * each staff that is not an ossia, then the measures, and last the events in them. MIDI objects
 * made for a score object take its id and are linked to it as sync partner; later steps find their
 * counterpart through that link, so linking has to come before filling. The Create...For functions
 * add one part, track, system or measure to a standing song. A shared depth counter holds back the
 * update flushes while a track is being filled.
 */
#include "midi/bridge/ScoreToMidi.h"

#include "midi/bridge/ControlEvents.h"
#include "score/model/ControlChange.h"

#include <algorithm>
#include <memory>

#include "midi/bridge/ConversionTables.h"
#include "midi/bridge/MidiChunkEvents.h"
#include "midi/bridge/MidiUpdateQueue.h"
#include "midi/bridge/TempoEvents.h"
#include "score/model/TempoChunks.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/SpanningGroups.h"
#include "midi/bridge/ControlEvents.h"
#include "score/spanning/LongChunk.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace {
// While a whole track is filled its measures flush once at the end instead of one by one
// (each flush recomputes the start ticks of every following system).
int32_t g_trackFillDepth = 0;
// Going through a destructor lowers the depth on the early return of a failed fill too; left
// raised, it would keep later fills from ever flushing.
struct TrackFillScope {
  TrackFillScope() { ++g_trackFillDepth; }
  ~TrackFillScope() { --g_trackFillDepth; }
};
int32_t IdOf(const CScoreObject* object) { return static_cast<int32_t>(object->GetObjectId()); }

// The track whose measures were just filled, during the flush that ends its fill: their
// events come straight from the score, so that flush does not derive them a second time.
// (Measures of other tracks, recalculated again by the same flush, are derived as always.)
const CMidiTrack* g_freshTrack = nullptr;
class FreshTrackScope {
 public:
  // The earlier track is kept and put back, so a flush started inside another one does not end the
  // outer one's mark.
  explicit FreshTrackScope(const CMidiTrack* track) : m_previous(g_freshTrack) { g_freshTrack = track; }
  ~FreshTrackScope() { g_freshTrack = m_previous; }
  FreshTrackScope(const FreshTrackScope&) = delete;
  FreshTrackScope& operator=(const FreshTrackScope&) = delete;

 private:
  const CMidiTrack* m_previous;
};
}  // namespace

// RefreshEventFromScore skips the events of such a measure. Outside a fresh flush the pointer is
// null and the answer is false, also for a measure that has no track.
bool IsFreshlyBuilt(const CMidiMeasure* measure) {
  return g_freshTrack && measure && measure->GetTrack() == g_freshTrack;
}

// Replaces the parts the song had. False means a null argument, a score without parts or a part
// that could not be filled; parts made before the failure stay in the song, and
// BuildMidiFromScoreOrClear is the form that removes them.
bool BuildMidiFromScore(CScore* score, CMidi* song) {
  if (!score || !song) return false;
  song->RemoveAllParts();
  if (CMidiTempo* tempo = song->GetTempoEvent()) tempo->SetBpm(score->ComputeDefaultTempo());
  if (score->GetPartCount() == 0) return false;
  for (int32_t i = 0; i < score->GetPartCount(); ++i) {
    CPart* part = score->GetPart(i);
    auto* midiPart = new CMidiPart(IdOf(part), song);
    song->InsertPart(i, midiPart);
    if (!FillMidiPart(part, midiPart)) return false;
    if (part == score->GetDrumPart()) song->SetAutoDrumPart(midiPart);
  }
  song->EnsureTempoEvent();
  // Set a second time because the tempo event may exist only since the call above; the first
  // attempt skips a song that has none.
  if (CMidiTempo* tempo = song->GetTempoEvent()) tempo->SetBpm(score->ComputeDefaultTempo());
  return true;
}

bool BuildMidiFromScoreOrClear(CScore* score, CMidi* song) {
  const bool built = BuildMidiFromScore(score, song);
  if (!built && song) song->RemoveAllParts();
  return built;
}

CMidiPart* CreateMidiPartFor(CPart* part, CMidi* song) {
  if (!part || !song) return nullptr;
  auto* midiPart = new CMidiPart(IdOf(part), song);
  song->InsertPart(part->GetIndex(), midiPart);
  midiPart->Reset();
  FillMidiPart(part, midiPart);
  return midiPart;
}

bool FillMidiPart(CPart* part, CMidiPart* midiPart) {
  if (!part || !midiPart) return false;
  midiPart->Reset();
  EnsureUpdateQueue(midiPart);
  midiPart->SetSyncPartner(part);
  CSystemManager* grid = part->GetSystemManager();
  if (!grid) return false;
  // Every system is made and linked before the first track, because FillMidiTrack asks each column
  // for its MIDI system when it appends measures.
  for (int32_t i = 0; i < grid->GetSystemCount(); ++i) {
    CSystem* column = grid->GetSystem(i);
    CMidiSystem* system = midiPart->CreateSystem(IdOf(column), i, false);
    if (!system) return false;
    system->SetSyncPartner(column);
  }
  for (int32_t row = 0; row < grid->GetStaffCount(); ++row) {
    CStaff* staff = grid->GetStaff(row);
    // Ossia staves get no track, so staff rows and track numbers can differ; CreateMidiTrackFor
    // therefore counts by the real staff index.
    if (!staff || staff->GetOssiaKind() != 0) continue;
    auto* track = new CMidiTrack(IdOf(staff), midiPart, false);
    // The part owns the track only once it has accepted it; a refused track is deleted here.
    if (!midiPart->AppendTrack(track)) {
      delete track;
      return false;
    }
    if (!FillMidiTrack(staff, track)) return false;
  }
  return true;
}

CMidiTrack* CreateMidiTrackFor(CStaff* staff, CMidiPart* midiPart) {
  if (!staff || !midiPart) return nullptr;
  CSystemManager* grid = staff->GetSystemManager();
  const int32_t real = grid ? grid->RealIndexOfStaff(staff) : -1;
  auto* track = new CMidiTrack(IdOf(staff), midiPart, false);
  // Slot 0 is the conductor track, so real staff 0 goes to slot 1. The track count is the upper
  // limit: with 3 tracks, real staff 5 goes to slot 3, the end. A staff the grid does not know
  // (-1) is treated like real staff 0.
  const size_t slot = std::min(static_cast<size_t>(std::max(real, 0) + 1), static_cast<size_t>(midiPart->GetTrackCount()));
  if (!midiPart->InsertTrack(slot, track)) {
    delete track;
    return nullptr;
  }
  FillMidiTrack(staff, track);
  return track;
}

bool FillMidiTrack(CStaff* staff, CMidiTrack* track) {
  if (!staff || !track) return false;
  track->SetSyncPartner(staff);
  CMidiPart* midiPart = track->GetPart();
  CMidiMeasure* last = nullptr;
  // A first pass only appends and links the measures and copies the column values; the second pass
  // below reaches each MIDI measure through its score measure, so the link must be there by then.
  for (CMeasure* measure : staff->GetMeasures()) {
    if (!measure) continue;
    CSystem* column = measure->GetSystem();
    CMidiSystem* system = column ? column->GetMidiSystem() : nullptr;
    auto* midiMeasure = new CMidiMeasure(IdOf(measure));
    if (!track->AppendMeasure(midiMeasure, system)) {
      delete midiMeasure;
      return false;
    }
    midiMeasure->SetSyncPartner(measure);
    if (column && system) CopySystemToMidiSystem(column, system);
    last = midiMeasure;
  }
  // Bar columns without a measure on this staff still get a (silent) measure.
  if (last && last->GetSystem() && midiPart) {
    CMidi* song = midiPart->GetSong();
    for (CMidiSystem* s = last->GetSystem()->GetNext(); s; s = s->GetNext()) {
      // A filler has no score partner, so the fill pass below never visits it. A refused append
      // ends the padding but does not fail the track.
      auto* filler = new CMidiMeasure(song ? song->NextObjectId() : 0);
      if (!track->AppendMeasure(filler, s)) {
        delete filler;
        break;
      }
    }
  }
  {
    // The depth is above 0 only inside this block. It has to close before the flush below, which
    // runs at depth 0; a fill nested in another leaves the flush to the outer one.
    TrackFillScope batch;
    for (CMeasure* measure : staff->GetMeasures())
      if (measure)
        if (CMidiMeasure* midiMeasure = measure->GetMidiMeasure())
          if (!FillMidiMeasure(measure, midiMeasure)) return false;
    // Once every bar has its notes, the staff's spanning marks take theirs.
    for (CScoreObject* mark : staff->GetSpanningMarks()) CreateSpanningNoteGroup(dynamic_cast<CLongChunkData*>(mark));
  }
  if (midiPart && g_trackFillDepth == 0) {
    FreshTrackScope fresh(track);
    midiPart->FlushPendingUpdates(true);
  }
  // Read after the flush, which brings the start ticks up to date. A last system starting at 5760
  // with a length of 1920 puts the end of the track at 7680.
  if (CMidiMeasure* end = track->GetLastMeasure())
    if (CMidiSystem* s = end->GetSystem()) track->SetEndOfTrack(s->GetStartTicks() + s->GetLengthTicks());
  return true;
}

CMidiSystem* CreateMidiSystemFor(CSystem* column, CMidiPart* midiPart) {
  if (!column || !midiPart) return nullptr;
  CSystemManager* grid = column->GetSystemManager();
  const int32_t index = grid ? grid->IndexOfSystem(column) : -1;
  // The column must already stand in its grid, since its index there becomes the index of the MIDI
  // system.
  if (index < 0) return nullptr;
  CMidiSystem* system = midiPart->CreateSystem(IdOf(column), index, true);
  if (system) system->SetSyncPartner(column);
  return system;
}

CMidiMeasure* CreateMidiMeasureFor(CMeasure* measure, CMidiSystem* system) {
  if (!measure || !system) return nullptr;
  CStaff* staff = measure->GetStaff();
  CMidiTrack* track = staff ? dynamic_cast<CMidiTrack*>(staff->GetSyncPartner()) : nullptr;
  // The staff's track and the system must belong to the same MIDI part, as the system's index is
  // used as the measure's position in the track.
  if (!track || track->GetPart() != system->GetPart()) return nullptr;
  auto* midiMeasure = new CMidiMeasure(IdOf(measure));
  if (!track->InsertMeasure(system->GetIndex(), midiMeasure, system)) {
    delete midiMeasure;
    return nullptr;
  }
  midiMeasure->SetSyncPartner(measure);
  FillMidiMeasure(measure, midiMeasure);
  return midiMeasure;
}

void CopySystemToMidiSystem(CSystem* column, CMidiSystem* system) {
  if (!column || !system) return;
  int32_t numerator = 4, denominator = 4;
  if (CTimeSignatureChunk* signature = column->GetTimeSignature()) signature->GetSignature(&numerator, &denominator);
  // A column without a time signature counts as 4/4. A numerator below 1 resets both values, so
  // 0/8 becomes 4/4; a denominator below 1 takes the numerator, so 3/0 becomes 3/3.
  if (numerator < 1) numerator = denominator = 4;
  else if (denominator < 1) denominator = numerator;
  const int32_t barCount = std::max(column->GetBarCount(), 1);
  const bool ownLength = column->GetPerformanceFlag();
  // A system that already holds the column's values, as every staff after the first of a
  // part finds it, is left alone: setting it again would walk every following system.
  if (system->GetNumerator() == numerator && system->GetDenominator() == denominator &&
      system->GetClocksPerClick() == 120 && system->GetThirtySecondsPerQuarter() == 8 &&
      system->GetBarCount() == barCount && system->HasOwnLength() == ownLength) {
    // Equal values are not enough to stop here. A system that has a measure but no time signature
    // event is set again unless the system before it has the same signature; the first system has
    // none before it, so it needs its own event.
    const CMidiSystem* prev = system->GetPrevious();
    if (!system->GetFirstMeasure() || system->FindTimeSignatureEvent() || (prev && prev->SameTimeSignature(*system)))
      return;
  }
  system->SetTimeSignature(numerator, denominator, 120, 8);
  system->SetBarCount(column->GetBarCount());
  system->SetOwnLength(column->GetPerformanceFlag());
}

// A measure without a key signature chunk leaves the MIDI measure's key as it is. The mode is
// passed as 0 for every key.
void ApplyKeySignatureToMidiMeasure(CMeasure* measure, CMidiMeasure* midiMeasure) {
  if (!measure || !midiMeasure) return;
  CKeySignatureChunk* key = measure->GetKeySignature();
  if (!key) return;
  midiMeasure->SetKeySignature(KeyValueOfSignature(key->GetKind(), key->GetCount()), 0);
}

// Returns true on every path, a null argument included, so a missing measure does not stop the
// fill of a track.
bool FillMidiMeasure(CMeasure* measure, CMidiMeasure* midiMeasure) {
  if (!measure || !midiMeasure) return true;
  CSystem* column = measure->GetSystem();
  CopySystemToMidiSystem(column, midiMeasure->GetSystem());
  ApplyKeySignatureToMidiMeasure(measure, midiMeasure);
  midiMeasure->SetRepeatFlag(measure->IsRepeatLast());
  // A chunk that fits several kinds is built once, by the first test that matches. Vertical events
  // refresh the MIDI notes their notes already have, while the other kinds are built with no
  // existing event passed in.
  for (CMeasureChunk* chunk : measure->GetChunks())
    if (!chunk) continue;
    else if (chunk->GetTag() == CVerticalEventChunk::kTag) BuildChunkNotes(chunk, midiMeasure);
    else if (auto* midiChunk = dynamic_cast<CMidiChunk*>(chunk)) BuildMidiChunkEvent(midiChunk, midiMeasure, nullptr);
    else if (dynamic_cast<ITempoChange*>(chunk)) BuildTempoEvent(chunk, midiMeasure, nullptr);
    else if (auto* control = dynamic_cast<IControlChange*>(chunk)) BuildControlEvents(control, midiMeasure, nullptr);
  // A bar made on its own: the marks with pieces in it take its notes (a staff being filled
  // does this once for every mark at its end).
  if (g_trackFillDepth == 0)
    for (CMeasureChunk* chunk : measure->GetChunks())
      if (auto* piece = dynamic_cast<CLongChunk*>(chunk)) CreateSpanningNoteGroup(piece->GetData());
  midiMeasure->QueueUpdate(false);
  // During a track fill the measure just stays queued and FillMidiTrack flushes the part once at
  // the end; a measure filled on its own is flushed at once.
  if (g_trackFillDepth == 0)
    if (CMidiPart* part = midiMeasure->GetPart()) part->FlushPendingUpdates(true);
  return true;
}
