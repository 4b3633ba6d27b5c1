// Drum-pattern documents: a style played bar by bar in a new song, opened in a piano roll
// for "Modify".
#include "app/shell/Cantorelle4App.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/frames/MidiFrame.h"
#include "midieditor/views/MidiPianoRoll.h"
#include "shell/ShellFixture.h"
#include "tools/drums/ui/DrumPatternDocuments.h"
#include "score/tree/Score.h"
#include "view/Cantorelle4Doc.h"
#include "view/RuzFrame.h"
#include "view/ViewTestSupport.h"

using namespace cant::test;

namespace {

// Two bars of 3 beats: a bass drum on beat 1 of bar 1, a snare half-way through beat 3 of
// bar 2.
drums::CDrumPattern TwoBars() {
  // Bars and beats count from 0, and offsets and lengths are thousandths of a beat. The second hit
  // is thus bar 2, beat 3, half a beat in, and a quarter of a beat long.
  drums::CDrumPattern style;
  style.SetName("waltz test");
  style.SetBeatsPerBar(3);
  style.EnsureBarCount(2);
  style.AddHit({0, 0, 0, 36, 500, 100});
  style.AddHit({1, 2, 500, 38, 250, 90});
  return style;
}

// "key@tick in the bar/length" of the notes of a measure.
std::vector<std::string> Played(CMidiMeasure* m) {
  // A missing measure gives an empty list, so the comparison fails instead of crashing; events
  // that are not notes are skipped.
  std::vector<std::string> out;
  if (!m) return out;
  for (CMidiTrackEvent* e : m->GetEvents())
    if (auto* n = dynamic_cast<CMidiNote*>(e))
      out.push_back(std::to_string(n->GetPitch()) + "@" + std::to_string(n->GetTime()) + "/" +
                    std::to_string(n->GetDuration()));
  return out;
}

class DrumPatternDocumentTest : public ShellTest {
 protected:
  // The templates, the drum-pattern hooks and the test layout are put in place before Start.
  void SetUp() override {
    ShellTest::SetUp();
    RegisterScoreDocTemplates();
    cant::midieditor::RegisterMidiDocTemplates();
    drums::InstallDrumPatternDocuments();
    view_test::InstallTestLayout();
    ASSERT_TRUE(Start());
    Frame()->resize(1200, 900);
    Frame()->show();
  }
  void TearDown() override {
    // The maker belongs to the document class, not to one document, so it would stay in place for
    // later tests.
    CCantorelle4Doc::SetDrumPatternMaker({});
    ShellTest::TearDown();
  }
};

TEST_F(DrumPatternDocumentTest, ModifyOpensTheStyleBarByBarInAPianoRoll) {
  CDocument* opened = drums::OpenDrumPatternDocument(TwoBars());
  auto* doc = dynamic_cast<CCantorelle4Doc*>(opened);
  ASSERT_NE(doc, nullptr);
  // Both request flags must be down again after opening, or they could affect the next new
  // document.
  EXPECT_EQ(m_app->GetRequestFlags() & (REQ_DRUM_PATTERN | REQ_DRUM_TEMPLATE), 0u);
  EXPECT_EQ(doc->GetScore(), nullptr);
  CMidi* song = doc->GetMidi();
  ASSERT_NE(song, nullptr);
  CMidiPart* part = song->GetPart(0);
  ASSERT_EQ(part->GetSystemCount(), 2);
  // Three beats of 120 ticks each make a bar of 360.
  for (CMidiSystem* s = part->GetFirstSystem(); s; s = s->GetNext()) EXPECT_EQ(s->GetBarTicks(), 360);
  CMidiTrack* track = part->GetTrack(1);
  EXPECT_EQ(track->GetName(), "waltz test");
  EXPECT_EQ(Played(part->GetSystem(0)->GetMeasureOfTrack(track)), std::vector<std::string>{"36@0/60"});
  // Beat index 2 starts at tick 240 and half a beat adds 60, giving 300; a length of 250
  // thousandths is 30 ticks. Times count from the start of the bar, not of the song.
  EXPECT_EQ(Played(part->GetSystem(1)->GetMeasureOfTrack(track)), std::vector<std::string>{"38@300/30"});
  // Its content is no edit: nothing to undo.
  EXPECT_FALSE(doc->GetUndoHistory().CanUndo());
  // The piano roll shows the drum track.
  cant::midieditor::CMidiPianoRoll* roll = nullptr;
  for (CView* v : doc->GetViews())
    if (auto* r = dynamic_cast<cant::midieditor::CMidiPianoRoll*>(v)) roll = r;
  ASSERT_NE(roll, nullptr);
  EXPECT_EQ(roll->GetTrack(), track);
}

TEST_F(DrumPatternDocumentTest, NewPatternMakesAScoreOfTheDrumTemplateWithoutTheNewDialog) {
  bool asked = false;
  CCantorelle4Doc::SetNewScoreMaker([&asked](CCantorelle4Doc&) { return asked = true; });
  drums::OpenNewDrumPatternScore();
  Pump(50);
  // Taken out before the first check, because the lambda refers to a local variable and must not
  // outlive this test.
  CCantorelle4Doc::SetNewScoreMaker({});
  EXPECT_FALSE(asked);
  EXPECT_EQ(m_app->GetRequestFlags() & REQ_DRUM_TEMPLATE, 0u);
  CCantorelle4Doc* made = nullptr;
  // The template may hold several documents, so the one with a score is picked.
  for (const auto& d : m_app->GetTemplate(kScoreTemplate)->GetDocuments())
    if (auto* doc = dynamic_cast<CCantorelle4Doc*>(d.get()); doc && doc->GetScore()) made = doc;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetScore()->GetPartCount(), 1);
  ASSERT_NE(made->GetMidi(), nullptr);
}

TEST(DrumPatternSong, ADocumentWithContentIsLeftAlone) {
  IPropertiesOwner app;
  UseFreshProfile();
  CCantorelle4Doc doc;
  // The document already has a song, though an empty one, and that is enough for the builder to
  // refuse and return false.
  doc.NewEmptyMidi(false);
  EXPECT_FALSE(drums::BuildDrumPatternSong(doc, TwoBars()));
}

}  // namespace
