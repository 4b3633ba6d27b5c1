#include "midi/file/MidiFileReader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "base/ProgressJob.h"
#include "base/StringTable.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/events/MidiSysExEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"

namespace smf = cant::smf;

CMidiFileReader::CMidiFileReader(std::string path) : CMidiByteStream(std::move(path)) {}

CMidiFileReader::~CMidiFileReader() = default;

bool CMidiFileReader::Fail(uint32_t stringId, int64_t offset) {
  m_errorId = stringId;
  if (stringId != 0) SetError(stringId);
  SetPosition(static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX)));
  std::fill(m_placing.begin(), m_placing.end(), nullptr);
  if (m_song) m_song->RemoveAllParts();
  ForgetFoundMeasures();
  return false;
}

int32_t CMidiFileReader::NextId() { return m_song->NextObjectId(); }

bool CMidiFileReader::ReadFile(CMidi* song) {
  SetErrorText({});
  m_errorId = 0;
  m_song = song;
  // The size is checked before anything is read: a file beyond the cap is not a song.
  std::error_code ec;
  const auto size = std::filesystem::file_size(GetPath(), ec);
  if (ec || !std::filesystem::is_regular_file(GetPath(), ec)) return Fail(smf::kErrFileMissing, 0);
  if (size > static_cast<uintmax_t>(smf::kMaxFileSize)) return Fail(smf::kErrNotMidi, 0);
  if (!LoadFile() || GetLength() > smf::kMaxFileSize) {
    Resize(0);
    return Fail(smf::kErrFileMissing, 0);
  }
  if (GetLength() < 8) {
    // Too short for a header: a file cut inside one ends unexpectedly where it ends; one that
    // does not even start like a MIDI file (an empty or one-word text file) is no MIDI file.
    const int32_t length = GetLength();
    return smf::StartsLikeHeader(GetData(), static_cast<size_t>(length)) ? Fail(smf::kErrUnexpectedEnd, length)
                                                                          : Fail(smf::kErrNotMidi, 0);
  }
  return ReadLoaded();
}

bool CMidiFileReader::ReadBytes(CMidi* song, const uint8_t* bytes, size_t size) {
  SetErrorText({});
  m_errorId = 0;
  m_song = song;
  if (size > static_cast<size_t>(smf::kMaxFileSize)) return Fail(smf::kErrNotMidi, 0);
  // (Bytes too short for a header are told apart by the parser, with the place they end.)
  if (!bytes) return Fail(smf::kErrFileMissing, 0);
  SetPosition(0);
  if (!Resize(static_cast<int32_t>(size))) return Fail(smf::kErrFileMissing, 0);
  SetPosition(0);
  WriteBytes(static_cast<int32_t>(size), bytes);
  SetPosition(0);
  return ReadLoaded();
}

bool CMidiFileReader::ReadLoaded() {
  m_cancelled = false;
  m_cutNotes = 0;
  const smf::Result result = smf::Parse(GetData(), static_cast<size_t>(GetLength()), m_file);
  if (!result.ok) return Fail(result.errorId, result.errorOffset);
  if (!m_song) return false;
  if (!Build()) return false;
  // The song keeps what it was read from: a later conversion into notation starts again
  // from the song as read.
  m_song->SetReadBytes(std::make_shared<const std::vector<uint8_t>>(GetData(), GetData() + GetLength()));
  if (result.warningId != 0) SetError(result.warningId);
  SetPosition(GetLength());
  return true;
}

inline bool CMidiFileReader::PlaceRecord(size_t index) {
  const smf::Event& e = m_file.events[index];
  switch (e.kind) {
    case smf::EventKind::Note: return ReadNote(index, e);
    case smf::EventKind::NoteEnd: return CloseNote(e);
    case smf::EventKind::Channel: return ReadChannelEvent(e);
    case smf::EventKind::SysEx: return ReadSysEx(e);
    case smf::EventKind::Meta: return ReadMeta(e);
    case smf::EventKind::EndOfTrack: {
      CMidiTrack* track = m_tracks[e.track];
      if (!GetMeasureAt(e.time, e.track)) return false;
      track->SetEndOfTrack(e.time);
      ForgetFoundMeasures();
      return true;
    }
  }
  return true;
}

bool CMidiFileReader::Build() {
  m_song->RemoveAllParts();
  m_song->SetDivision(m_file.division);
  if (m_file.smpte) {
    if (CMidiTempo* tempo = m_song->GetTempoEvent()) tempo->SetMicroseconds(m_file.smpteMicrosecondsPerQuarter);
  }
  if (m_file.tracks.empty()) return true;
  if (!CheckModelSize()) return false;
  if (!CreateTracks()) return Fail(0, m_file.smfOffset);
  m_notes.assign(m_file.events.size(), nullptr);
  // Events come in time order and are only placed, moved and removed through the measures:
  // most of them can simply be appended to their measure's list.
  CMidiMeasure::AppendScope appending;
  // Measures of plainly ranked events keep flat records while the file is read and are
  // listed once, in order, at the end.
  CMidiMeasure::FlatScope flat;
  // The job's steps are the file's records; its range is given back however the loop ends.
  struct Steps {
    CProgressJob* job;
    ~Steps() {
      if (job) job->EndSteps();
    }
  } steps{m_job};
  if (m_job) m_job->BeginSteps(static_cast<int>(std::min<size_t>(m_file.events.size(), INT32_MAX)));
  const bool anyDropped = std::any_of(m_file.tracks.begin(), m_file.tracks.end(), [](const smf::Track& t) { return t.dropped; });
  const size_t count = m_file.events.size();
  for (size_t i = 0; i < count; ++i) {
    if ((i & 0xFFF) == 0 && !ReportProgress(i)) return false;
    // A track whose times ran out of range is left out whole.
    if (anyDropped && m_file.tracks[m_file.events[i].track].dropped) continue;
    if (!PlaceRecord(i)) return false;
  }
  return true;
}

bool CMidiFileReader::ReportProgress(size_t index) {
  if (!m_job) return true;
  m_job->SetStepIndex(static_cast<int>(std::min<size_t>(index, INT32_MAX)));
  if (!m_job->IsCancelled()) return true;
  m_cancelled = true;
  const smf::Event& e = m_file.events[std::min(index, m_file.events.size() - 1)];
  return Fail(0, m_file.tracks[e.track].chunkOffset);
}

// The model a file would make, counted before any of it is made: every measure, every
// event, and every note as the pieces it could be tied across (each with its note-off), bars
// taken at the shortest the file's time signatures allow. A file beyond kMaxPieces is
// refused.
bool CMidiFileReader::CheckModelSize() {
  bool anyDropped = false;
  int64_t tracks = 0;
  for (const smf::Track& t : m_file.tracks) {
    anyDropped = anyDropped || t.dropped;
    tracks += t.dropped ? 0 : 1;
  }
  auto left = [this, anyDropped](const smf::Event& e) { return anyDropped && m_file.tracks[e.track].dropped; };
  // The shortest and the longest bar and the last tick (a note's end included) in one pass.
  int64_t minBar = int64_t{m_file.division} * 4;
  int64_t maxBar = minBar;
  int64_t lastTick = 0;
  // The latest place a bar is surely looked up (made) for: a note's start or a track's end,
  // and the track it is in.
  int64_t lastPlaced = -1;
  size_t lastPlacedTrack = 0;
  // For a bound on the count below: the notes, the other events counted and the notes' ticks.
  int64_t notes = 0, others = 0, noteTicks = 0;
  for (const smf::Event& e : m_file.events) {
    if (left(e)) continue;
    if (e.kind == smf::EventKind::Note) {
      ++notes;
      noteTicks += std::max<int32_t>(e.duration, 0);
    } else if (e.kind != smf::EventKind::NoteEnd) {
      ++others;
    }
    lastTick = std::max<int64_t>(lastTick, int64_t{e.time} + (e.kind == smf::EventKind::Note ? e.duration : 0));
    if ((e.kind == smf::EventKind::Note || e.kind == smf::EventKind::EndOfTrack) && e.time > lastPlaced) {
      lastPlaced = e.time;
      lastPlacedTrack = e.track;
    }
    if (e.kind != smf::EventKind::Meta || e.metaType != 0x58 || e.dataLength < 2) continue;
    const uint8_t* d = m_file.Data(e);
    if (d[0] == 0 || d[1] >= 8) continue;
    const int64_t bar = int64_t{m_file.division} * d[0] * 4 >> d[1];
    minBar = std::min<int64_t>(minBar, bar);
    maxBar = std::max<int64_t>(maxBar, bar);
  }
  minBar = std::max<int64_t>(minBar, 1);
  // Even at the longest bar the file allows, a place that needs more than kMaxSystems bars
  // is refused here, before any bar is made (the building would make them all and then fail
  // on that place).
  if (lastPlaced >= 0 && maxBar > 0 && lastPlaced / maxBar + 1 > kMaxSystems)
    return Fail(smf::kErrCorrupted, m_file.tracks[lastPlacedTrack].chunkOffset);
  // Every bar holds a measure of every track: bars as many as the shortest bar allows up to
  // the last tick, and never more than kMaxSystems.
  const int64_t bars = std::min<int64_t>(kMaxSystems, lastTick / minBar + 2);
  int64_t total = bars * std::max<int64_t>(tracks, 1);
  if (total > smf::kMaxPieces) return Fail(smf::kErrCorrupted, m_file.smfOffset);
  // A note of d ticks makes at most 1 + ceil(d / minBar) <= 2 + d / minBar pieces: when even
  // that many fit, the count event by event (which finds the event where the file goes
  // beyond the cap) cannot go beyond it.
  if (total + 2 * (2 * notes + noteTicks / minBar) + others <= smf::kMaxPieces) return true;
  for (const smf::Event& e : m_file.events) {
    if (e.kind == smf::EventKind::NoteEnd || left(e)) continue;
    if (e.kind == smf::EventKind::Note) {
      const int64_t pieces = std::min<int64_t>(kMaxHeldBars + 1, 1 + (int64_t{e.duration} + minBar - 1) / minBar);
      total += 2 * pieces;
    } else {
      ++total;
    }
    if (total > smf::kMaxPieces) return Fail(smf::kErrCorrupted, m_file.tracks[e.track].chunkOffset);
  }
  return true;
}

bool CMidiFileReader::CreateTracks() {
  m_tracks.clear();
  CMidiPart* first = m_song->CreatePart(0);
  if (!first || !first->GetConductorTrack()) return false;
  m_tracks.push_back(first->GetConductorTrack());
  for (size_t i = 1; i < m_file.tracks.size(); ++i) {
    if (m_file.tracks[i].dropped) {
      m_tracks.push_back(nullptr);
      continue;
    }
    if (m_file.format >= 2) {
      CMidiPart* part = m_song->CreatePart(m_song->GetPartCount());
      if (!part || !part->GetConductorTrack()) return false;
      m_tracks.push_back(part->GetConductorTrack());
    } else {
      auto* track = new CMidiTrack(NextId(), first, false);
      if (!first->InsertTrack(static_cast<size_t>(first->GetTrackCount()), track)) {
        delete track;
        return false;
      }
      m_tracks.push_back(track);
    }
  }
  // One track of all channels: the song splits it by channel when it is converted.
  if (m_file.format == 0) m_song->SetBuilt(false);
  m_cachedSystem.assign(m_tracks.size(), nullptr);
  m_found.assign(m_tracks.size(), FoundMeasure{});
  m_placing.assign(m_tracks.size(), nullptr);
  return true;
}


CMidiInstrument* CMidiFileReader::MakeChannelInstrument(int32_t channel) {
  if (channel < 0 || channel >= 16) return nullptr;
  CMidiInstrument*& slot = m_channelInstruments[static_cast<size_t>(channel)];
  if (slot) return slot;
  CMidiInstrumentList* list = m_song->GetInstrumentList();
  if (!list) return nullptr;
  CMidiInstrument* instrument = list->AddInstrument();
  instrument->SetPort(0);
  instrument->SetChannel(channel);
  instrument->SetTranspose(0);
  instrument->SetLocked(true);
  instrument->SetPercussion(channel == 9);
  slot = instrument;
  return instrument;
}

// The data bytes of a channel message as the events read them; one stream serves every
// message of the file (a stream of its own per message would cost an allocation each).
CMidiByteStream& CMidiFileReader::DataBytes(const smf::Event& e, int32_t count) {
  const uint8_t data[2] = {e.data1, e.data2};
  m_dataBytes.SetPosition(0);
  m_dataBytes.Resize(count);
  m_dataBytes.SetPosition(0);
  m_dataBytes.WriteBytes(count, data);
  m_dataBytes.SetPosition(0);
  return m_dataBytes;
}

// A note goes in as PlaceEvent places it; into a measure that keeps flat records, the short way.
inline bool CMidiFileReader::PlaceNote(int32_t time, size_t track, CMidiNote* note) {
  CMidiMeasure* measure = GetMeasureAt(time, track);
  if (!measure) return false;
  MovePlacing(track, measure);
  const int32_t offset = time - measure->GetSystem()->GetStartTicks();
  note->SetTimesLoose(offset);
  if (!note->AttachToFlatMeasure(measure)) measure->AddEvent(note);
  return true;
}

bool CMidiFileReader::ReadNote(size_t index, const smf::Event& e) {
  auto* note = new CMidiNote(NextId(), 0x90);
  CMidiInstrument* instrument = GetChannelInstrument(e.Channel());
  if (instrument && !instrument->HasProgram()) instrument->SetProgram(0);
  note->SetInstrumentLoose(instrument);
  note->SetDataBytes(e.data1, e.data2);
  if (!PlaceNote(e.time, e.track, note)) {
    delete note;
    return Fail(0, m_file.tracks[e.track].chunkOffset);
  }
  m_notes[index] = note;
  return true;
}

// Where a note ending at `end` may end (see HeldEndFar). Most notes end within the bar the
// track's last search found, which is their own.
inline int32_t CMidiFileReader::HeldEnd(size_t track, const CMidiNote* note, int32_t end) {
  if (const FoundMeasure& found = m_found[track]; found.measure == note->GetMeasure() && found.end >= end) return end;
  return HeldEndFar(note, end);
}

bool CMidiFileReader::CloseNote(const smf::Event& end) {
  CMidiNote* note = end.link >= 0 ? m_notes[static_cast<size_t>(end.link)] : nullptr;
  if (!note || !note->GetMeasure()) return true;
  const smf::Event& start = m_file.events[static_cast<size_t>(end.link)];
  note->SetReleaseVelocity(end.data2, false);
  // Most notes end within the bar the track's last search found, which is their own; one
  // that ends on its bar line has the next bar looked up (made) first, as any other.
  if (const FoundMeasure& found = m_found[start.track]; found.measure == note->GetMeasure() && end.time <= found.end) {
    CMidiTrack* track = found.measure->GetTrack();
    if (end.time == found.end && !GetMeasureAt(end.time, start.track)) return false;
    return track->CloseNoteInBar(note, end.time - start.time);
  }
  const int32_t endTime = HeldEnd(start.track, note, end.time);
  // A note held long ends far behind the track's place in the song: its end bar is looked
  // up from the note's own bar (a walk from the song's start would cost every bar before,
  // for every such note).
  const FoundMeasure& found = m_found[start.track];
  const bool inFound = found.measure && endTime >= found.start && endTime < found.end;
  if (!inFound && !FindMeasureAt(endTime, start.track, note->GetMeasure()->GetSystem())) return false;
  CMidiTrack* track = note->GetMeasure()->GetTrack();
  if (track) track->SetNoteDuration(note, endTime - start.time);
  return true;
}

// Where a note ending at `end` may end: at most kMaxHeldBars bars from the start of its
// bar; bars not made yet count at the last bar's length, as they will be made.
int32_t CMidiFileReader::HeldEndFar(const CMidiNote* note, int32_t end) {
  const CMidiSystem* s = note->GetMeasure()->GetSystem();
  const CMidiSystem* last = s;
  int64_t limit = s ? s->GetStartTicks() : 0;
  int32_t bars = 0;
  while (s && bars < kMaxHeldBars) {
    limit = int64_t{s->GetStartTicks()} + s->GetLengthTicks();
    if (limit >= end) return end;
    last = s;
    s = s->GetNext();
    ++bars;
  }
  if (bars < kMaxHeldBars && last) limit += int64_t{kMaxHeldBars - bars} * last->GetLengthTicks();
  if (limit >= end) return end;
  ++m_cutNotes;
  return static_cast<int32_t>(limit);
}

bool CMidiFileReader::ReadChannelEvent(const smf::Event& e) {
  CMidiEvent* event = nullptr;
  switch (e.HighNibble()) {
    case 0xA0: event = new CMidiKeyPressure(NextId()); break;
    case 0xB0: event = new CMidiControlEvent(NextId()); break;
    case 0xC0: event = new CMidiProgramChange(NextId()); break;
    case 0xD0: event = new CMidiChannelPressure(NextId()); break;
    case 0xE0: event = new CMidiPitchBend(NextId()); break;
    default: return true;
  }
  const int32_t channel = e.Channel();
  CMidiInstrument* instrument = GetChannelInstrument(channel);
  if (instrument && !instrument->HasProgram()) instrument->SetProgram(0);
  event->SetInstrument(instrument);
  const bool oneByte = e.HighNibble() == 0xC0 || e.HighNibble() == 0xD0;
  if (!event->ReadData(DataBytes(e, oneByte ? 1 : 2))) {
    delete event;
    return Fail(0, m_file.tracks[e.track].chunkOffset);
  }
  if (e.HighNibble() == 0xC0) {
    auto* program = static_cast<CMidiProgramChange*>(event);
    // Every program a channel plays gets an instrument of its own.
    const int32_t value = e.data1;
    if (instrument && instrument->HasProgram() && instrument->GetProgram() != value) {
      m_channelInstruments[static_cast<size_t>(channel)] = nullptr;
      instrument = GetChannelInstrument(channel);
      program->SetInstrument(instrument);
    }
    if (instrument) instrument->SetProgram(value);
    program->SetFollowsInstrument(instrument != nullptr);
  } else if (e.HighNibble() == 0xB0) {
    auto* control = static_cast<CMidiControlEvent*>(event);
    // The low part the byte layer joined to a high-part controller.
    if (control->IsHighPart()) control->SetLowPart(e.value & 0x7F);
  }
  if (!PlaceEvent(e.time, e.track, event)) {
    delete event;
    return false;
  }
  return true;
}

bool CMidiFileReader::ReadMeta(const smf::Event& e) {
  CMidiMetaEvent* event = CreateMetaEvent(NextId(), e.metaType);
  if (!event) return true;
  if (!PlaceEvent(e.time, e.track, event)) {
    delete event;
    return false;
  }
  if (e.metaType == kMetaInstrumentName && e.channelContext < 16) {
    if (auto* name = dynamic_cast<CMidiInstrumentNameText*>(event)) name->SetInstrumentLink(GetChannelInstrument(e.channelContext));
  }
  if (e.dataLength > 0) {
    SetPosition(static_cast<int32_t>(e.dataOffset));
    if (!event->ReadData(static_cast<int32_t>(e.dataLength), *this)) {
      if (CMidiMeasure* measure = event->GetMeasure())
        measure->RemoveEvent(event, true);
      else
        delete event;
      return Fail(0, e.dataOffset);
    }
  }
  return true;
}

bool CMidiFileReader::ReadSysEx(const smf::Event& e) {
  CMidiSysExEvent* event =
      e.status == 0xF0 ? new CMidiSysExEvent(NextId()) : new CMidiSysCommon(NextId(), 0);
  if (!PlaceEvent(e.time, e.track, event)) {
    delete event;
    return false;
  }
  SetPosition(static_cast<int32_t>(e.dataOffset));
  if (!event->ReadData(static_cast<int32_t>(e.dataLength), *this)) {
    if (CMidiMeasure* measure = event->GetMeasure())
      measure->RemoveEvent(event, true);
    else
      delete event;
    return Fail(0, e.dataOffset);
  }
  return true;
}

void CMidiFileReader::ForgetFoundMeasures() { std::fill(m_found.begin(), m_found.end(), FoundMeasure{}); }

CMidiMeasure* CMidiFileReader::FindMeasureAt(int32_t time, size_t track, CMidiSystem* from) {
  CMidiTrack* modelTrack = m_tracks[track];
  CMidiPart* part = modelTrack->GetPart();
  CMidiSystem* system = from ? from : m_cachedSystem[track];
  if (!system || time < system->GetStartTicks()) system = part->GetFirstSystem();
  while (system && int64_t{system->GetStartTicks()} + system->GetLengthTicks() <= time) system = system->GetNext();
  if (!system) {
    // Bars still missing at the last bar's length: refused before any is made.
    const CMidiSystem* last = part->GetLastSystem();
    const int64_t barTicks = last ? last->GetLengthTicks() : 0;
    const int64_t end = last ? int64_t{last->GetStartTicks()} + barTicks : 0;
    if (barTicks > 0 && part->GetSystemCount() + (time - end) / barTicks >= kMaxSystems) {
      Fail(smf::kErrCorrupted, m_file.tracks[track].chunkOffset);
      return nullptr;
    }
  }
  while (!system) {
    if (part->GetSystemCount() >= kMaxSystems) {
      Fail(smf::kErrCorrupted, m_file.tracks[track].chunkOffset);
      return nullptr;
    }
    CMidiSystem* last = part->GetLastSystem();
    CMidiSystem* added = part->AppendSystem(true);
    if (!added) {
      Fail(0, m_file.tracks[track].chunkOffset);
      return nullptr;
    }
    if (last) {
      added->SetTimeSignature(last->GetNumerator(), last->GetDenominator(), last->GetClocksPerClick(),
                              last->GetThirtySecondsPerQuarter());
    }
    if (added->GetLengthTicks() <= 0) {
      // A bar without ticks (a beat finer than the division): no time line can hold it.
      Fail(smf::kErrCorrupted, m_file.tracks[track].chunkOffset);
      return nullptr;
    }
    if (int64_t{added->GetStartTicks()} + added->GetLengthTicks() > time) system = added;
  }
  if (!from) m_cachedSystem[track] = system;
  CMidiMeasure* measure = system->GetMeasureOfTrack(modelTrack);
  if (!measure) {
    Fail(0, m_file.tracks[track].chunkOffset);
    return nullptr;
  }
  const int64_t start = system->GetStartTicks();
  m_found[track] = {measure, start, start + system->GetLengthTicks()};
  return measure;
}


void CMidiFileReader::LeaveBar(size_t track, CMidiMeasure* measure) {
  CMidiMeasure*& placing = m_placing[track];
  if (placing) placing->ListRecords();
  placing = measure;
}

bool CMidiFileReader::PlaceEvent(int32_t time, size_t track, CMidiTrackEvent* event) {
  CMidiMeasure* measure = GetMeasureAt(time, track);
  if (!measure) return false;
  MovePlacing(track, measure);
  CMidiSystem* system = measure->GetSystem();
  int32_t offset = time - system->GetStartTicks();
  if (event->GetStatus() == kMidiMeta && event->GetSubType() == kMetaTimeSignature &&
      dynamic_cast<CMidiTimeSignature*>(event)) {
    // A signature in the second half of a bar is taken to begin the next one.
    const int32_t length = system->GetLengthTicks();
    if (offset > length / 2) {
      measure = GetMeasureAt(system->GetStartTicks() + length, track);
      if (!measure) return false;
      offset = 0;
    }
  }
  event->SetTimes(offset, offset);
  measure->AddEvent(event);
  if (event->GetStatus() == kMidiMeta && event->GetSubType() == kMetaTimeSignature) ForgetFoundMeasures();
  return true;
}

std::string CMidiFileReader::GetOpenErrorMessage() const {
  // A file that is no MIDI file at all is named, in the words of the program's other
  // refusals to open a file: the position in it means nothing.
  if (m_errorId == smf::kErrNotMidi && !GetPath().empty())
    return "Cannot open \"" + GetPath() + "\": it is not a MIDI file.";
  // Any other failure names the file (its whole path, as the other readers' messages do)
  // before what is wrong with it and where.
  if (GetPath().empty()) return GetOpenErrorReason();
  return GetPath() + ": " + GetOpenErrorReason();
}

std::string CMidiFileReader::GetOpenErrorReason() const {
  std::string text = GetErrorText();
  if (text.empty()) text = cant::LoadString(smf::kErrOpenGeneric);
  // The place as a byte count from the file's start, in decimal (as any tool shows a file's
  // size and offsets), so that no one reads a hexadecimal number as a decimal one.
  return text + cant::FormatString(cant::LoadString(smf::kMsgAtPosition), {std::to_string(GetPosition())});
}

std::string CMidiFileReader::GetOpenErrorCaption() { return cant::LoadString(smf::kMsgCaption); }

std::string CMidiFileReader::GetWarningMessage() const {
  std::string tracks;
  for (size_t t = 0; t < m_file.tracks.size(); ++t) {
    if (!m_file.tracks[t].dropped) continue;
    if (!tracks.empty()) tracks += ", ";
    tracks += "track " + std::to_string(t + 1);
    // The track's name: its first track-name event.
    for (const smf::Event& e : m_file.events)
      if (e.track == t && e.kind == smf::EventKind::Meta && e.metaType == 0x03 && e.dataLength > 0) {
        std::string name = MidiTextToUtf8(std::string_view(reinterpret_cast<const char*>(m_file.Data(e)), e.dataLength));
        std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
        if (!name.empty()) tracks += " \"" + name + "\"";
        break;
      }
  }
  if (tracks.empty()) return {};
  return cant::LoadString(smf::kWarnDeltaTooBig) + ": " + tracks;
}
