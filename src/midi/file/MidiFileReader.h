#pragma once
// Reads a Standard MIDI File (".mid", ".midi") or a RIFF MIDI file (".rmi") into the MIDI
// model of a document: empties the song, makes its parts, tracks and systems and fills the
// tracks' measures with events. Format 0 and 1 files become one part (file track 0 in the
// conductor track), format 2 files one part per file track.
//
// The file is first read whole by the byte layer (SmfParser), which checks every length;
// only a file read without error reaches the model, so a broken file never leaves a
// half-built song behind.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/events/MidiByteStream.h"
#include "midi/file/SmfParser.h"

class CMidi;
class CMidiInstrument;
class CMidiMeasure;
class CMidiNote;
class CMidiSystem;
class CMidiTrack;
class CMidiTrackEvent;
class CProgressJob;

class CMidiFileReader : public CMidiByteStream {
 public:
  // More bars than any song has (over an hour of 4/4 at a fast tempo): a file that needs
  // them is taken for a broken one rather than built, since a note held that long becomes
  // one tied piece per bar.
  static constexpr int32_t kMaxSystems = 10000;
  // The most bars one note may be held across: real songs hold notes for a few bars at
  // most. A longer note (a lost note-off in a damaged file) is cut at the end of this many
  // bars rather than split into one tied piece per bar of the rest of the song.
  static constexpr int32_t kMaxHeldBars = 64;

  explicit CMidiFileReader(std::string path);
  ~CMidiFileReader() override;

  // Reads the file at the path into the song; true on success. On failure the song is
  // empty, GetErrorText() holds the failure text (possibly empty) and GetPosition() the
  // offset where reading stopped. A success may still carry a warning text (a track whose
  // times ran out of range was dropped).
  bool ReadFile(CMidi* song);
  // The same over bytes already in memory.
  bool ReadBytes(CMidi* song, const uint8_t* bytes, size_t size);

  // The message the opener shows for a failed ReadFile: the file's name, then the reason.
  std::string GetOpenErrorMessage() const;
  // The reason alone: the error text, or "Error while opening MIDI file" when there is none,
  // followed by " at byte N" (N counted in decimal from the start of the file).
  std::string GetOpenErrorReason() const;
  // The caption of that message box: "MIDI file".
  static std::string GetOpenErrorCaption();
  // What the opener tells after a successful read that left something out: "Event
  // delta-time too big, track droped" naming each dropped track by its number in the file
  // (from 1) and its name when it has one. Empty when nothing was left out.
  std::string GetWarningMessage() const;

  const cant::smf::File& GetParsedFile() const { return m_file; }

  // While the model is built the reader reports its progress to `job` and stops, leaving
  // the song empty and no error text, when the job is cancelled.
  void SetProgressJob(CProgressJob* job) { m_job = job; }
  bool WasCancelled() const { return m_cancelled; }
  // Notes cut at kMaxHeldBars by the last read.
  int32_t GetCutNoteCount() const { return m_cutNotes; }

 private:
  bool Fail(uint32_t stringId, int64_t offset);
  bool ReadLoaded();
  bool Build();
  bool CreateTracks();
  [[gnu::always_inline]] inline bool PlaceRecord(size_t index);
  bool ReadChannelEvent(const cant::smf::Event& e);
  bool ReadNote(size_t index, const cant::smf::Event& e);
  bool CloseNote(const cant::smf::Event& end);
  bool ReadMeta(const cant::smf::Event& e);
  bool ReadSysEx(const cant::smf::Event& e);
  // The instrument of the channel's current program, made when the channel has none yet.
  CMidiInstrument* GetChannelInstrument(int32_t channel) {
    if (channel >= 0 && channel < 16)
      if (CMidiInstrument* slot = m_channelInstruments[static_cast<size_t>(channel)]) return slot;
    return MakeChannelInstrument(channel);
  }
  [[gnu::noinline]] CMidiInstrument* MakeChannelInstrument(int32_t channel);
  // The measure of `track` at `time`, made (with its bar) when missing; null, after Fail, when
  // the bar cannot be made. Most events fall in the bar the track's last search found.
  CMidiMeasure* GetMeasureAt(int32_t time, size_t track) {
    if (const FoundMeasure& found = m_found[track]; found.measure && time >= found.start && time < found.end)
      return found.measure;
    return FindMeasureAt(time, track);
  }
  // The walk starts at `from` when given (a bar at or before `time`; the track's place in
  // the song is left as it was), else where the track's last search ended.
  [[gnu::noinline]] CMidiMeasure* FindMeasureAt(int32_t time, size_t track, CMidiSystem* from = nullptr);
  void ForgetFoundMeasures();
  bool PlaceEvent(int32_t time, size_t track, CMidiTrackEvent* event);
  [[gnu::always_inline]] inline bool PlaceNote(int32_t time, size_t track, CMidiNote* note);
  // Events come in time order: once a track places an event in a later bar, the bar it left
  // gets only the pieces and end events of notes that reach past it, and is listed.
  void MovePlacing(size_t track, CMidiMeasure* measure) {
    if (m_placing[track] != measure) LeaveBar(track, measure);
  }
  [[gnu::noinline]] void LeaveBar(size_t track, CMidiMeasure* measure);
  int32_t HeldEnd(size_t track, const CMidiNote* note, int32_t end);
  [[gnu::noinline]] int32_t HeldEndFar(const CMidiNote* note, int32_t end);
  bool CheckModelSize();
  bool ReportProgress(size_t index);
  int32_t NextId();
  CMidiByteStream& DataBytes(const cant::smf::Event& e, int32_t count);

  CMidi* m_song = nullptr;
  cant::smf::File m_file;
  std::array<CMidiInstrument*, 16> m_channelInstruments{};
  std::vector<CMidiTrack*> m_tracks;        // model track of each file track
  std::vector<CMidiSystem*> m_cachedSystem;  // where each track's last measure search ended
  // The measure each track's last search found and the ticks its bar spans, while no time
  // signature or end of track has been placed since (those may change the bars).
  struct FoundMeasure {
    CMidiMeasure* measure = nullptr;
    int64_t start = 0;
    int64_t end = 0;
  };
  std::vector<FoundMeasure> m_found;
  std::vector<CMidiMeasure*> m_placing;       // the measure each track last placed an event in
  std::vector<CMidiNote*> m_notes;           // by record index: the note made for a Note record
  CMidiByteStream m_dataBytes;               // the data bytes of the channel message being read
  CProgressJob* m_job = nullptr;
  uint32_t m_errorId = 0;    // string id of the last failure
  bool m_cancelled = false;
  int32_t m_cutNotes = 0;
};
