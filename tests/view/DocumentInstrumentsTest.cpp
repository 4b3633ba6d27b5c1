// The instruments of real score documents (converted from MIDI, new, opened) and their song:
// the console strip's volume and pan when the song is stopped are one undo step that the
// score saves, the device manager re-allocates the song's channels, and a held preview note
// ends when the document closes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/framework/CommandIds.h"
#include "files/ScoreFileWriter.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/console/ConsoleLogic.h"
#include "midieditor/console/MidiConsole.h"
#include "midieditor/console/MidiConsoleWindow.h"
#include "platform/midi/CaptureOutput.h"
#include "platform/midi/EngineTypes.h"
#include "platform/midi/MidiEngine.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/TimerBinding.h"
#include "score/tree/Score.h"
#include "midi/bridge/ScoreToMidi.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "view/ConvertedMidi.h"
#include "view/PlayingScoreWindow.h"

namespace {

namespace fs = std::filesystem;

std::string SavedBytes(const CScore& score) {
  RuzStreamWriter writer;
  if (!WriteScoreFile(score, writer)) return {};
  return std::string(reinterpret_cast<const char*>(writer.Data()), writer.Length());
}

// The song's control changes of one controller, as (track number, tick, value).
std::vector<std::tuple<int, int32_t, int32_t>> Controllers(CMidi& song, int32_t controller) {
  std::vector<std::tuple<int, int32_t, int32_t>> out;
  int number = 0;
  for (CMidiTrack* t = song.GetNextTrack(nullptr); t; t = song.GetNextTrack(t), ++number)
    for (CMidiMeasure* m = t->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents())
        if (auto* control = dynamic_cast<CMidiControlEvent*>(e); control && control->GetController() == controller)
          out.emplace_back(number, e->GetAbsoluteTime(), control->GetValue());
  std::sort(out.begin(), out.end());
  return out;
}

class DocumentInstruments : public view_test::PlayingScoreWindowTest {
 protected:
  void SetUp() override {
    PlayingScoreWindowTest::SetUp();
    // A new score: two staves with notes in their first four bars.
    CCantorelle4Doc::SetNewScoreMaker([](CCantorelle4Doc& d) {
      CPart* part = view_test::AddPart(d, 2, 8);
      view_test::AddNotes(*part, *d.GetObjectIdCounter(), 4);
      return true;
    });
  }
  void TearDown() override {
    CCantorelle4Doc::SetNewScoreMaker({});
    PlayingScoreWindowTest::TearDown();
  }

 public:
  CCantorelle4Doc* Converted() { return view_test::OpenConvertedMidi(*m_app, "instruments-converted", "moo_redfarn.mid"); }
  CCantorelle4Doc* NewScore() {
    auto* doc = dynamic_cast<CCantorelle4Doc*>(m_app->GetTemplate(kScoreTemplate)->OpenDocumentFile(""));
    // Ready once its window has laid out its pages.
    if (doc && !view_test::LaidOutWindow(*doc).engine) return nullptr;
    return doc;
  }
  CCantorelle4Doc* Opened() {
    const fs::path path = cant::test::MakeTempDir("instruments-opened") / "notes.ruz";
    {
      CCantorelle4Doc builder;
      CPart* part = view_test::AddPart(builder, 2, 8);
      view_test::AddNotes(*part, *builder.GetObjectIdCounter(), 4);
      if (!builder.OnSaveDocument(path.string())) return nullptr;
    }
    auto* doc = dynamic_cast<CCantorelle4Doc*>(m_app->OpenDocumentFile(path.string()));
    // Ready once its window has laid out its pages.
    if (doc && !view_test::LaidOutWindow(*doc).engine) return nullptr;
    return doc;
  }
};

struct Origin {
  const char* name;
  CCantorelle4Doc* (DocumentInstruments::*make)();
};
const Origin kOrigins[] = {{"converted MIDI", &DocumentInstruments::Converted},
                           {"new score", &DocumentInstruments::NewScore},
                           {"opened score", &DocumentInstruments::Opened}};

// The first strip that plays a staff's voice, melodic.
cant::console::StripInfo StaffStrip(CMidi* song) {
  for (const auto& strip : cant::console::BuildStrips(song))
    if (strip.instrument && strip.instrument->GetStaff() && !strip.instrument->IsPercussion()) return strip;
  return {};
}

TEST_F(DocumentInstruments, StripVolumeAndPanAreOneStepThatTheScoreSavesAndUndoGivesBack) {
  for (const Origin& origin : kOrigins) {
    SCOPED_TRACE(origin.name);
    CCantorelle4Doc* doc = (this->*origin.make)();
    ASSERT_NE(doc, nullptr);
    CMidi* song = doc->GetMidi();
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(doc->GetInstrumentList()->GetSong(), song);
    const cant::console::StripInfo strip = StaffStrip(song);
    ASSERT_NE(strip.instrument, nullptr) << "no strip plays a staff";
    EXPECT_EQ(strip.instrument->GetCMidi(), song);
    CUndoHistory* history = doc->GetTransaction()->GetHistory();
    const fs::path folder = cant::test::MakeTempDir("instruments-saved");
    // Saved once, the document's header holds what a save writes into it.
    ASSERT_TRUE(doc->OnSaveDocument((folder / "before.ruz").string()));

    struct Change {
      const char* what;
      int32_t controller;
      int32_t value;
    };
    for (const Change& c : {Change{"volume", 7, 37}, Change{"pan", 10, 101}}) {
      SCOPED_TRACE(c.what);
      // The strip's mixer value is the instrument's own state, no part of the step: the
      // bytes to come back to hold it already.
      if (c.controller == 7) strip.instrument->SetVolume(c.value);
      else strip.instrument->SetPan(c.value);
      const int steps = history->GetUndoCount();
      const std::string original = SavedBytes(*doc->GetScore());
      const auto before = Controllers(*song, c.controller);
      ASSERT_TRUE(cant::console::ApplyStripValue(strip.instrument, c.controller, 4, c.value, false));
      ASSERT_EQ(history->GetUndoCount(), steps + 1);
      EXPECT_EQ(history->GetListTexts(CUndoHistory::kCommandUndo).front(), "Change controller value");
      const std::string changed = SavedBytes(*doc->GetScore());
      EXPECT_TRUE(changed != original) << "the score keeps the strip's value";

      // Saved and read again, the song holds the same controller events.
      const fs::path file = folder / (std::string(c.what) + ".ruz");
      ASSERT_TRUE(doc->OnSaveDocument(file.string()));
      EXPECT_NE(Controllers(*song, c.controller), before);
      {
        CCantorelle4Doc reopened;
        ASSERT_TRUE(reopened.OnOpenDocument(file.string()));
        ASSERT_NE(reopened.GetMidi(), nullptr);
        EXPECT_EQ(Controllers(*reopened.GetMidi(), c.controller), Controllers(*song, c.controller));
      }

      ASSERT_EQ(history->Undo(), 1);
      EXPECT_TRUE(SavedBytes(*doc->GetScore()) == original) << "undo gives the saved bytes back";
      ASSERT_EQ(history->Redo(), 1);
      EXPECT_TRUE(SavedBytes(*doc->GetScore()) == changed) << "redo saves what the change saved";
    }
    doc->OnCloseDocument();
  }
}

// Allocation hands every used melodic instrument of the song a channel of its own, in the
// list's order and past the drum channel; a note held in preview ends with its document.
TEST_F(DocumentInstruments, ChannelsAreAllocatedForTheSongAndAHeldPreviewEndsWithItsDocument) {
  for (const Origin& origin : kOrigins) {
    SCOPED_TRACE(origin.name);
    CCantorelle4Doc* doc = (this->*origin.make)();
    ASSERT_NE(doc, nullptr);
    CMidi* song = doc->GetMidi();
    ASSERT_NE(song, nullptr);
    CMidiInstrumentList* list = doc->GetInstrumentList();
    std::vector<CMidiInstrument*> melodic;
    for (CMidiInstrument* i : list->GetInstruments())
      if (i->GetEventUseCount() > 0 && !i->IsLocked() && !i->IsPercussion()) melodic.push_back(i);
    ASSERT_GE(melodic.size(), 2u);
    ASSERT_LE(melodic.size(), 15u);
    for (CMidiInstrument* i : melodic) i->SetChannel(0);

    // A program sent to an instrument that holds no channel re-allocates the song's.
    devices->SetChannelProgram(melodic.front()->GetProgram(), melodic.front());
    const int expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
    for (size_t k = 0; k < melodic.size(); ++k) {
      EXPECT_EQ(melodic[k]->GetChannel(), expected[k]) << k;
      EXPECT_EQ(melodic[k]->GetPort(), 0) << k;
    }

    CMidiInstrument* held = melodic.back();
    const uint32_t channel = static_cast<uint32_t>(held->GetChannel());
    auto noteOffs = [&] {
      int n = 0;
      for (const auto& e : capture->Entries())
        if ((e.message & 0xFFFF) == ((0x80u | channel) | 61u << 8)) ++n;
      return n;
    };
    capture->Clear();
    playback->PreviewNote(61, 0, held, true);
    EXPECT_EQ(noteOffs(), 0);
    doc->OnCloseDocument();
    EXPECT_TRUE(cant::test::PumpUntil([&] { return noteOffs() == 1; })) << "the held note ends with its song";
    // Nothing of the closed document is left to silence later.
    playback->StopPreviewNote();
    EXPECT_EQ(noteOffs(), 1);
  }
}

// A piano and a trumpet in B flat (written a major second above its sound) opened from
// MusicXML as File > Open does, and played with Play: what leaves the engine is the
// trumpet's concert pitch, transposed once, on its own channel; the piano sounds as written.
TEST_F(DocumentInstruments, ATransposingPartOfAMusicXmlFileSoundsInConcertPitch) {
  const auto note = [](const char* step, int octave) {
    return std::string("<note><pitch><step>") + step + "</step><octave>" + std::to_string(octave) +
           "</octave></pitch><duration>2</duration><type>half</type></note>";
  };
  const std::string attributes =
      "<attributes><divisions>1</divisions><key><fifths>0</fifths></key>"
      "<time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef>";
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><score-partwise version=\"3.1\"><part-list>"
      "<score-part id=\"P1\"><part-name>Piano</part-name>"
      "<score-instrument id=\"P1-I1\"><instrument-name>Piano</instrument-name></score-instrument>"
      "<midi-instrument id=\"P1-I1\"><midi-channel>1</midi-channel><midi-program>1</midi-program></midi-instrument>"
      "</score-part><score-part id=\"P2\"><part-name>Trumpet in Bb</part-name>"
      "<score-instrument id=\"P2-I1\"><instrument-name>Trumpet</instrument-name></score-instrument>"
      "<midi-instrument id=\"P2-I1\"><midi-channel>2</midi-channel><midi-program>57</midi-program></midi-instrument>"
      "</score-part></part-list>"
      "<part id=\"P1\"><measure number=\"1\">" + attributes + "</attributes>" + note("C", 4) + note("E", 4) +
      "</measure></part>"
      "<part id=\"P2\"><measure number=\"1\">" + attributes +
      "<transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose></attributes>" + note("D", 5) +
      note("E", 5) + "</measure></part></score-partwise>";
  const fs::path path = cant::test::MakeTempDir("transposing-part") / "trumpet.musicxml";
  std::ofstream(path) << xml;
  auto* doc = dynamic_cast<CCantorelle4Doc*>(m_app->OpenDocumentFile(path.string()));
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(view_test::LaidOutWindow(*doc).engine, nullptr);

  capture->Clear();
  ASSERT_TRUE(doc->OnCmdMsg(ID_PLAY_PAUSE));
  ASSERT_TRUE(playback->IsPlaying());
  for (int ms = 0; ms < 60000 && playback->IsPlaying(); ++ms) {
    clock.AdvanceUs(1000);
    if (GetTimerEngine()) GetTimerEngine()->Process();
    QCoreApplication::processEvents();
  }
  ASSERT_FALSE(playback->IsPlaying());
  // Keys by channel, in the order they start.
  std::map<uint32_t, std::vector<uint32_t>> keys;
  for (const auto& e : capture->Entries())
    if ((e.message & 0xF0) == 0x90 && (e.message >> 16 & 0x7F) > 0) keys[e.message & 0x0F].push_back(e.message >> 8 & 0x7F);
  ASSERT_EQ(keys.size(), 2u) << "one channel for each part";
  std::vector<std::vector<uint32_t>> heard;
  for (const auto& [channel, played] : keys) heard.push_back(played);
  std::sort(heard.begin(), heard.end());
  const std::vector<std::vector<uint32_t>> expected = {{60, 64}, {72, 74}};
  EXPECT_EQ(heard, expected) << "piano C4 E4 as written; trumpet D5 E5 written, C5 D5 heard";
}

}  // namespace

// The console names the channels the staves play on: when the song's channels are given out
// again (a staff comes to use an instrument, a staff is inserted above the others), every
// strip shows its instrument's new channel, not the one it had before.
TEST_F(DocumentInstruments, TheConsoleShowsTheChannelsTheStavesPlayOnAfterAnAllocation) {
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  CMidiInstrumentList* list = doc->GetInstrumentList();
  std::vector<CMidiInstrument*> melodic;
  for (CMidiInstrument* i : list->GetInstruments())
    if (i->GetEventUseCount() > 0 && !i->IsLocked() && !i->IsPercussion()) melodic.push_back(i);
  ASSERT_GE(melodic.size(), 2u);
  for (CMidiInstrument* i : melodic) i->SetChannel(0);
  ToggleMidiConsole(*doc);
  ASSERT_NE(CMidiConsole::Get(), nullptr);
  CMidiConsoleWindow* window = CMidiConsole::Get()->GetWindow();
  window->RefreshStripValues();
  // The strips' channel boxes, in strip order.
  const auto shown = [window] {
    std::vector<int> channels;
    for (QComboBox* box : window->findChildren<QComboBox*>())
      if (box->count() == 16 && box->itemText(15) == "16") channels.push_back(box->currentData().toInt());
    return channels;
  };
  const auto playing = [&] {
    std::vector<int> channels;
    for (const auto& strip : cant::console::BuildStrips(doc->GetMidi())) channels.push_back(strip.instrument->GetChannel());
    return channels;
  };
  ASSERT_EQ(shown(), playing());
  list->MarkAllForAllocation();
  ASSERT_TRUE(doc->GetMidi()->ValidateInstrumentChannels());
  ASSERT_NE(melodic[0]->GetChannel(), melodic[1]->GetChannel());
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(), playing());
  CMidiConsole::Close(false);
  doc->OnCloseDocument();
}

// A staff inserted above the piano and given notes plays on the channels the score keeps
// when it is saved and opened again, also after notes were entered (each sounds in preview):
// the live score and the reopened one play alike.
TEST_F(DocumentInstruments, AStaffInsertedAboveTheOthersPlaysAsAfterReopening) {
  CCantorelle4Doc* doc = NewScore();
  ASSERT_NE(doc, nullptr);
  CPart* part = doc->GetScore()->GetParts().front();
  CSystemManager* grid = part->GetSystemManager();
  CUndoTransaction* t = doc->GetTransaction();
  t->Begin(44112);
  CStaff* added = grid->InsertStaffUndoable(t, 0, 0);
  t->End();
  ASSERT_EQ(grid->GetStaff(0), added);
  // Two notes in its first bar, as a click each would make them.
  std::atomic<uint32_t>& counter = *doc->GetObjectIdCounter();
  CMeasure* bar = grid->GetSystem(0)->GetMeasure(0);
  for (int32_t position : {2000, 6000}) {
    auto* event = new CVerticalEventChunk(++counter);
    event->SetPositionRaw(position);
    bar->AddChunk(event);
    auto* stem = new CStemChunk(++counter, 4);
    int32_t voice = -1;
    event->AddVoice(stem, voice);
    stem->AddNote(new CNoteChunk(++counter, CNoteChunk::kOwnStaff | (32768u + 2u)));
  }
  grid->RebuildContextChains();
  ASSERT_NE(bar->GetMidiMeasure(), nullptr);
  ASSERT_TRUE(FillMidiMeasure(bar, bar->GetMidiMeasure()));
  // The channel of each staff's first voice, top down, as Play finds them.
  const auto channels = [](CCantorelle4Doc& d) {
    EXPECT_TRUE(d.GetMidi()->ValidateInstrumentChannels());
    std::vector<int32_t> out;
    CSystemManager* g = d.GetScore()->GetParts().front()->GetSystemManager();
    for (int32_t s = 0; s < g->GetStaffCount(); ++s) out.push_back(g->GetStaff(s)->GetVoiceInstrument(0)->GetChannel());
    return out;
  };
  EXPECT_EQ(channels(*doc), (std::vector<int32_t>{0, 1, 2}));
  // A note entered on each staff sounds in preview, as the click that places it does: the
  // staves keep their channels.
  for (int32_t s = 0; s < grid->GetStaffCount(); ++s) {
    playback->PreviewNote(64, 120, grid->GetStaff(s)->GetVoiceInstrument(0), false);
    playback->StopPreviewNote();
  }
  const std::vector<int32_t> live = channels(*doc);
  EXPECT_EQ(live, (std::vector<int32_t>{0, 1, 2}));
  const fs::path file = cant::test::MakeTempDir("instruments-inserted") / "inserted.ruz";
  ASSERT_TRUE(doc->OnSaveDocument(file.string()));
  {
    CCantorelle4Doc reopened;
    ASSERT_TRUE(reopened.OnOpenDocument(file.string()));
    EXPECT_EQ(channels(reopened), live);
  }
  doc->OnCloseDocument();
}
