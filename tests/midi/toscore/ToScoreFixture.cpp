/*
 * Builds Standard MIDI File bytes by hand, runs them through the reader and the score converter,
 * and turns the results into values a test can compare. The event builders each return a delta
 * time followed by the event, so their results can simply be joined into a track body. A fixture
 * test reads bytes into the song, then converts that song into the score; a further case needs
 * both emptied first. Sounding notes are compared as sorted tuples, measures as one line of text.
 */
#include "ToScoreFixture.h"

#include <algorithm>
#include <sstream>

#include "score/model/DurationChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "score/tree/Measure.h"

namespace toscore_test {

using cant::test::Cat;
using cant::test::Vlq;

// The bytes must begin with their status byte, since nothing here relies on running status.
Bytes Ev(uint32_t delta, std::initializer_list<uint8_t> bytes) {
  Bytes out = Vlq(delta);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

Bytes Meta(uint32_t delta, uint8_t type, const Bytes& data) {
  Bytes out = Vlq(delta);
  out.push_back(0xFF);
  out.push_back(type);
  const Bytes len = Vlq(static_cast<uint32_t>(data.size()));
  out.insert(out.end(), len.begin(), len.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes Name(const std::string& name) { return Meta(0, 0x03, Bytes(name.begin(), name.end())); }

// The tempo is three bytes, highest first: 500000 microseconds per quarter becomes 07 A1 20.
// Anything above 24 bits is cut off.
Bytes Tempo(uint32_t delta, uint32_t us) {
  return Meta(delta, 0x51, {uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
}

// The denominator is given as a power of two, so 6/8 is numerator 6 and power 3.
Bytes TimeSig(uint32_t delta, uint8_t numerator, uint8_t power) { return Meta(delta, 0x58, {numerator, power, 24, 8}); }

// Flats are negative and stored in two's complement, so three flats become FD; the closing 0 means
// major.
Bytes KeySig(uint32_t delta, int8_t sharps) { return Meta(delta, 0x59, {uint8_t(sharps), 0}); }

Bytes TrackEvents(const std::string& name, int32_t channel, int32_t program, const std::vector<Note>& notes,
                  int32_t end, const Bytes& leading) {
  struct Timed {
    int32_t tick;
    int32_t order;  // offs first
    Bytes bytes;
  };
  std::vector<Timed> timed;
  const auto ch = static_cast<uint8_t>(channel);
  for (const Note& n : notes) {
    timed.push_back({n.tick, 1, {uint8_t(0x90 | ch), uint8_t(n.key), 100}});
    timed.push_back({n.tick + n.length, 0, {uint8_t(0x80 | ch), uint8_t(n.key), 64}});
  }
  // An off goes before an on at the same tick, so a repeated key ends before it starts again. The
  // stable sort leaves the notes of a chord in the order given.
  std::stable_sort(timed.begin(), timed.end(),
                   [](const Timed& a, const Timed& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
  Bytes out = Cat({Name(name), leading});
  // A negative program leaves the program change out.
  if (program >= 0) {
    const Bytes pc = Ev(0, {uint8_t(0xC0 | ch), uint8_t(program)});
    out.insert(out.end(), pc.begin(), pc.end());
  }
  int32_t now = 0;
  for (const Timed& t : timed) {
    // Times turn into deltas here: quarters at 0 and 480, each 480 long, give 0, 480, 0, 480.
    Bytes e = Vlq(static_cast<uint32_t>(t.tick - now));
    e.insert(e.end(), t.bytes.begin(), t.bytes.end());
    out.insert(out.end(), e.begin(), e.end());
    now = t.tick;
  }
  // An end before the last event gives delta 0; the unsigned cast would otherwise turn the
  // negative difference into a huge one.
  const Bytes eot = Meta(static_cast<uint32_t>(std::max(end - now, 0)), 0x2F, {});
  out.insert(out.end(), eot.begin(), eot.end());
  return out;
}

void ToScoreTest::SetUp() {
  RegisterSpanningClasses();
  g_runJobsInline = true;
  song.SetInstrumentList(&instruments);
  instruments.SetCMidi(&song);
  score = std::make_unique<CScore>();
  score->SetDocument(&document);
}

void ToScoreTest::TearDown() {
  // The flag is global and would outlive the test.
  g_runJobsInline = false;
  score.reset();
}

void ToScoreTest::Fresh() {
  song.RemoveAllParts();
  score = std::make_unique<CScore>();
  score->SetDocument(&document);
}

void ToScoreTest::Read(const Bytes& smf) {
  // A failed assertion leaves only this function, so the calling test runs on unless it checks for
  // the failure.
  CMidiFileReader reader("test.mid");
  ASSERT_TRUE(reader.ReadBytes(&song, smf.data(), smf.size())) << reader.GetOpenErrorMessage();
}

MidiToScoreOptions ToScoreTest::Defaults(int32_t division) {
  MidiToScoreOptions options;
  options.startGrid = options.durationGrid = division / 4;  // "1/16"
  options.lengthSource = 0;
  options.lengthFix = 2;
  options.maxVoice = 0;
  options.columnsPerLine = 3;
  options.divideByBeats = true;
  return options;
}

int ToScoreTest::Convert(const MidiToScoreOptions& options) {
  return ConvertMidiSongToScore(song, options, *score, &report);
}

std::vector<std::vector<Played>> SoundingNotesByTrack(const CMidi& song, int64_t scale) {
  std::vector<std::vector<Played>> tracks;
  for (int32_t p = 0; p < song.GetPartCount(); ++p) {
    CMidiPart* part = song.GetPart(p);
    for (size_t t = 0; t < static_cast<size_t>(part->GetTrackCount()); ++t) {
      // Added before any note is found, so a silent track keeps its place as an empty list.
      std::vector<Played>& out = tracks.emplace_back();
      for (CMidiMeasure* m = part->GetTrack(t)->GetFirstMeasure(); m; m = m->GetNext())
        for (CMidiTrackEvent* e : m->GetEvents()) {
          auto* note = e->GetStatus() == 0x90 ? dynamic_cast<CMidiNote*>(e) : nullptr;
          // A note tied from an earlier one is skipped because the first note of the chain reports
          // the joined length.
          if (!note || note->GetTiePrevious() || note->IsGenerated()) continue;
          // Widened before multiplying, so that scaled times don't overflow 32 bits. Scaling lets
          // songs of different divisions be compared: 480 with scale 2 matches 960 with scale 1.
          out.emplace_back(int64_t{note->GetAbsoluteTime()} * scale, note->GetPitch(),
                           int64_t{note->GetTiedDuration(0)} * scale);
        }
    }
  }
  return tracks;
}

std::vector<Played> SoundingNotes(const CMidi& song, int64_t scale) {
  std::vector<Played> out;
  for (const std::vector<Played>& track : SoundingNotesByTrack(song, scale)) out.insert(out.end(), track.begin(), track.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::string Describe(const CMeasure* measure, bool positions) {
  std::ostringstream out;
  if (!measure) return "(none)";
  std::vector<CVerticalEventChunk*> events;
  measure->CollectVerticalEvents(events);
  bool first = true;
  for (CVerticalEventChunk* e : events) {
    if (positions) out << (first ? "" : " ") << "|" << e->GetPosition();
    for (int32_t v = 0; v < 4; ++v) {
      CDurationChunk* chunk = e->GetVoiceChunk(v);
      if (!chunk) continue;
      // Without positions the very first voice gets no leading space; with them the position mark
      // always comes before it.
      out << ((first && !positions) ? "" : " ") << "v" << v << ":" << (chunk->AsStaffStem() ? "N" : "R")
          << chunk->GetDurationCode() << std::string(static_cast<size_t>(chunk->GetDots()), '.');
      first = false;
      if (CStemChunk* stem = chunk->AsStaffStem())
        for (CNoteChunk* n : stem->GetNotes()) {
          out << "@" << n->GetPitchWord();
          if (n->GetAccidental()) out << "a" << n->GetAccidental();
          if (n->GetTiedNextNote()) out << "~";
        }
    }
    // An event with no voices counts too, so the next position mark is still set apart by a space.
    first = false;
  }
  return out.str();
}

}  // namespace toscore_test
