// Reads one MIDI file into the MIDI model, as File > Open reads it, and writes what the model
// holds as text: every part, system, track and measure, and every event of every measure in
// list order with its object id, times, durations, data, instrument and links. Two builds of
// the reader that write the same text built the same model. With --quiet nothing is written
// (for timing and memory measures of the reader alone).
//
//   midi_model_dump IN.mid [--quiet]
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "midi/events/MidiByteStream.h"
#include "midi/events/MidiNote.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ModelSeams.h"
#include "midi/file/ReaderFixture.h"

namespace {

int IdOf(const CMidiObject* o) { return o ? o->GetObjectId() : 0; }

void DumpEvent(FILE* out, const CMidiTrackEvent* e) {
  std::fprintf(out, "    ev %d st %02x sub %d t %d pt %d", e->GetObjectId(), e->GetStatus(), e->GetSubType(),
               e->GetTime(), e->GetPlayedTime());
  for (int32_t i = 1; i <= e->GetMessageCount(); ++i) std::fprintf(out, " m%08x", e->GetShortMessage(i));
  if (const CMidiEvent* c = e->AsChannelEvent()) {
    const CMidiInstrument* instrument = c->GetInstrument();
    std::fprintf(out, " ins %d", instrument ? static_cast<int>(instrument->GetObjectId()) : 0);
  }
  if (const auto* d = dynamic_cast<const CMidiDurationEvent*>(e))
    std::fprintf(out, " d %d pd %d end %d", d->GetDuration(), d->GetPlayedDuration(), IdOf(d->GetEndEvent()));
  if (const auto* n = dynamic_cast<const CMidiNote*>(e))
    std::fprintf(out, " p %d v %d pv %d rv %d prv %d tp %d tn %d", n->GetPitch(), n->GetVelocity(),
                 n->GetPlayedVelocity(), n->GetReleaseVelocity(), n->GetPlayedReleaseVelocity(),
                 IdOf(n->GetTiePrevious()), IdOf(n->GetTieNext()));
  if (const auto* x = dynamic_cast<const CMidiDurationEndEvent*>(e))
    std::fprintf(out, " owner %d main %d", IdOf(x->GetOwner()), IdOf(x->GetMainNote()));
  CMidiByteStream bytes;
  if (e->WriteToStream(bytes, 0) && bytes.GetPosition() > 0) {
    std::fprintf(out, " b");
    for (int32_t i = 0; i < bytes.GetPosition(); ++i) std::fprintf(out, "%02x", bytes.GetData()[i]);
  }
  std::fprintf(out, "\n");
}

void Dump(FILE* out, const CMidi& song) {
  std::fprintf(out, "division %d parts %d\n", song.GetDivision(), song.GetPartCount());
  if (const CMidiInstrumentList* list = song.GetInstrumentList())
    for (const CMidiInstrument* i : list->GetInstruments())
      std::fprintf(out, "instrument %d port %d channel %d program %d\n", static_cast<int>(i->GetObjectId()),
                   i->GetPort(), i->GetChannel(), i->GetProgram());
  for (int32_t p = 0; p < song.GetPartCount(); ++p) {
    const CMidiPart* part = song.GetPart(p);
    std::fprintf(out, "part %d id %d tracks %d systems %d\n", p, part->GetObjectId(), part->GetTrackCount(),
                 part->GetSystemCount());
    for (const CMidiSystem* s = part->GetFirstSystem(); s; s = s->GetNext()) {
      std::fprintf(out, " system %d start %d length %d sig %d/%d\n", s->GetObjectId(), s->GetStartTicks(),
                   s->GetLengthTicks(), s->GetNumerator(), s->GetDenominator());
      for (size_t slot = 0; slot < s->GetSlotCount(); ++slot) {
        const CMidiMeasure* m = s->GetMeasureAt(slot);
        if (!m) continue;
        std::fprintf(out, "  measure %d track %d events %d\n", m->GetObjectId(), IdOf(m->GetTrack()),
                     m->GetEventCount());
        for (const CMidiTrackEvent* e : m->GetEvents()) DumpEvent(out, e);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: midi_model_dump IN.mid [--quiet]\n");
    return 2;
  }
  const bool quiet = argc > 2 && std::string(argv[2]) == "--quiet";
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The stand-in document of the reader's tests: the same song a test reads into.
  cant::test::ReaderSong holder;
  CMidi* song = holder.song.get();
  CMidiFileReader reader(argv[1]);
  const bool read = reader.ReadBytes(song, bytes.data(), bytes.size());
  if (!quiet) {
    std::printf("read %d cut %d error \"%s\" warning \"%s\"\n", read ? 1 : 0, reader.GetCutNoteCount(),
                read ? "" : reader.GetOpenErrorMessage().c_str(), reader.GetWarningMessage().c_str());
    Dump(stdout, *song);
  }
  return read ? 0 : 1;
}
