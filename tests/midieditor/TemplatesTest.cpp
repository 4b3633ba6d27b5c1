// The MIDI document templates: a MIDI file opens as a score document shown in the overview,
// the piano roll or the karaoke view of its template.
#include <QLineEdit>
#include <QMdiArea>
#include <QStringList>

#include "midieditor/console/MidiConsole.h"
#include "midieditor/console/MidiConsoleWindow.h"
#include "midieditor/dialogs/EventListWindow.h"
#include "midieditor/frames/MidiFrame.h"
#include "midieditor/views/MidiKaraokeView.h"
#include "midieditor/views/MidiOverView.h"
#include "midieditor/views/MidiPianoRoll.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "shell/ShellFixture.h"
#include "view/Cantorelle4Doc.h"
#include "view/RuzFrame.h"
#include "view/ViewTestSupport.h"

using namespace cant::midieditor;
using namespace cant::test;

namespace {

class MidiTemplatesTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RegisterScoreDocTemplates();
    RegisterMidiDocTemplates();
    view_test::InstallTestLayout();
    ASSERT_TRUE(Start());
    Frame()->resize(1200, 900);
    Frame()->show();
  }
  std::string Song() const { return (CorpusDir() / "midi" / "abc-araber.mid").string(); }
  template <class V>
  V* ViewOf(CDocument* doc) const {
    for (CView* v : doc ? doc->GetViews() : std::vector<CView*>{})
      if (auto* view = dynamic_cast<V*>(v)) return view;
    return nullptr;
  }
};

TEST_F(MidiTemplatesTest, AMidiFileOpensInTheOverviewOfItsTracks) {
  CDocument* doc = m_app->OpenDocumentFile(Song());
  ASSERT_NE(doc, nullptr);
  auto* overview = ViewOf<CMidiOverView>(doc);
  ASSERT_NE(overview, nullptr);
  auto* song = dynamic_cast<CCantorelle4Doc*>(doc);
  ASSERT_NE(song, nullptr);
  ASSERT_NE(song->GetMidi(), nullptr);
  EXPECT_EQ(song->GetScore(), nullptr);
  EXPECT_EQ(overview->GetPart(), song->GetMidi()->GetPart(0));
  EXPECT_EQ(overview->GetRowCount(), song->GetMidi()->GetPart(0)->GetTrackCount());
  EXPECT_NE(dynamic_cast<CMidiFrame*>(overview->GetParentFrame()), nullptr);
  // The active MIDI view gives the main window the MIDI tool set.
  Pump(20);
  EXPECT_EQ(Frame()->GetLayoutMode(), kLayoutMidi);
}

TEST_F(MidiTemplatesTest, ThePianoRollAndKaraokeTemplatesShowTheirViews) {
  CDocument* roll = m_app->GetTemplate(kMidiPianoRollTemplate)->OpenDocumentFile(Song(), true);
  ASSERT_NE(roll, nullptr);
  auto* view = ViewOf<CMidiPianoRoll>(roll);
  ASSERT_NE(view, nullptr);
  EXPECT_NE(view->GetTrack(), nullptr);
  // The roll split its frame: the controllers pane is below.
  auto* frame = dynamic_cast<CMidiFrame*>(view->GetParentFrame());
  ASSERT_NE(frame, nullptr);
  EXPECT_NE(frame->GetOtherPane(view), nullptr);

  CDocument* karaoke = m_app->GetTemplate(kKaraokeTemplate)->OpenDocumentFile(
      (CorpusDir() / "midi" / "lilypond-61a-Lyrics.mid").string(), true);
  ASSERT_NE(karaoke, nullptr);
  auto* lyrics = ViewOf<CMidiKaraokeView>(karaoke);
  ASSERT_NE(lyrics, nullptr);
  auto* strip = dynamic_cast<CMidiKaraokeFrame*>(lyrics->GetParentFrame());
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->geometry(), KaraokeFrameGeometry(Frame()->GetMdiArea()->viewport()->size()));
  int lines = 0;
  for (const auto& line : lyrics->GetLines()) lines += line.track && line.height > 0;
  EXPECT_EQ(lines, 1);
}

// A per-track view's frame names the document and the track; a new document title (Save As)
// keeps the track in the title of each such frame.
TEST_F(MidiTemplatesTest, ARenamedSongKeepsTheTrackInItsPianoRollAndEventListTitles) {
  auto* song =
      dynamic_cast<CCantorelle4Doc*>(m_app->GetTemplate(kMidiPianoRollTemplate)->OpenDocumentFile(Song(), true));
  ASSERT_NE(song, nullptr);
  auto* roll = ViewOf<CMidiPianoRoll>(song);
  ASSERT_TRUE(roll && roll->GetTrack());
  CView* list = cant::midiedit::OpenEventListView(*song, nullptr, roll->GetTrack());
  ASSERT_NE(list, nullptr);
  const QString track = QString::fromStdString(roll->GetTrack()->GetDisplayName(false));
  ASSERT_FALSE(track.isEmpty());
  const QString before = QString::fromStdString(song->GetTitle()) + " : " + track;
  EXPECT_EQ(roll->GetParentFrame()->windowTitle().toStdString(), before.toStdString());
  EXPECT_EQ(list->GetParentFrame()->windowTitle().toStdString(), before.toStdString());

  song->SetTitle("renamed.ruz");
  const std::string renamed = "renamed.ruz : " + track.toStdString();
  EXPECT_EQ(roll->GetParentFrame()->windowTitle().toStdString(), renamed);
  EXPECT_EQ(list->GetParentFrame()->windowTitle().toStdString(), renamed);
}

// Two songs open in piano rolls: bringing the other song's roll to the front, as a click on it
// does, moves the console there; its strips then name that song's tracks. A change of the MIDI
// devices then sets each song's lock by the output chosen.
TEST_F(MidiTemplatesTest, TheActivePianoRollLeadsTheConsoleAndDeviceChangesRelock) {
  InstallMidiCompanions(m_app.get());
  CDocTemplate* rolls = m_app->GetTemplate(kMidiPianoRollTemplate);
  auto* a = dynamic_cast<CCantorelle4Doc*>(rolls->OpenDocumentFile(Song(), true));
  auto* b = dynamic_cast<CCantorelle4Doc*>(
      rolls->OpenDocumentFile((CorpusDir() / "midi" / "wood_whistles.mid").string(), true));
  ASSERT_TRUE(a && b);
  auto* rollA = ViewOf<CMidiPianoRoll>(a);
  auto* rollB = ViewOf<CMidiPianoRoll>(b);
  ASSERT_TRUE(rollA && rollB);
  const auto names = [] {
    QStringList out;
    if (CMidiConsole* console = CMidiConsole::Get())
      for (QLineEdit* e : console->GetWindow()->findChildren<QLineEdit*>("21203")) out << e->text();
    return out;
  };
  rollA->GetParentFrame()->ActivateFrame();
  ASSERT_TRUE(PumpUntil([&] { return Frame()->GetActiveView() == rollA; }));
  ToggleMidiConsole(*a);
  ASSERT_TRUE(IsMidiConsoleShowing(*a));
  const QStringList namesA = names();
  ASSERT_FALSE(namesA.isEmpty());

  rollB->GetParentFrame()->ActivateFrame();
  EXPECT_TRUE(PumpUntil([&] { return IsMidiConsoleShowing(*b); }));
  EXPECT_FALSE(names().isEmpty());
  EXPECT_NE(names(), namesA);
  rollA->GetParentFrame()->ActivateFrame();
  EXPECT_TRUE(PumpUntil([&] { return IsMidiConsoleShowing(*a); }));
  EXPECT_EQ(names(), namesA);

  bool plugin = true;
  static bool* s_plugin = nullptr;
  s_plugin = &plugin;
  CCantorelle4Doc::SetPluginOutputQuery([] { return *s_plugin; });
  RefreshAllPlaybackDevices();
  EXPECT_TRUE(a->GetMidi()->AreInstrumentsLocked());
  EXPECT_TRUE(b->GetMidi()->AreInstrumentsLocked());
  plugin = false;
  RefreshAllPlaybackDevices();
  EXPECT_FALSE(a->GetMidi()->AreInstrumentsLocked());
  EXPECT_FALSE(b->GetMidi()->AreInstrumentsLocked());
  CCantorelle4Doc::SetPluginOutputQuery(nullptr);
  CMidiConsole::Close(false);
  CCantorelle4Doc::SetMidiCompanions(nullptr);
}

}  // namespace
