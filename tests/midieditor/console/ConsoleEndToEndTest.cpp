// The console and the event list on a song of the corpus, played offline through the
// product's playback classes into a capture: the strips of the song, the drums muted from
// their strip while the song plays, and the rows of a track's notes copied as text. With
// CANTORELLE_SHOT_DIR set (a run on a real display) the windows are photographed there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProcess>
#include <QTableView>
#include <filesystem>
#include <set>

#include "OfflinePlayer.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/console/ConsoleWidgets.h"
#include "midieditor/console/MidiConsoleWindow.h"
#include "midieditor/eventlist/MidiEventListView.h"
#include "playback/MidiPlayer.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// Lets the windows settle on a real display, then photographs the screen.
void Photograph(const char* name) {
  const QByteArray dir = qgetenv("CANTORELLE_SHOT_DIR");
  if (dir.isEmpty()) return;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 800) QApplication::processEvents();
  QProcess::execute("import", {"-window", "root", QString::fromUtf8(dir) + "/" + name});
}

TEST(ConsoleEndToEnd, MutingTheDrumsWhilePlayingSilencesChannelTenAndTheListCopiesItsRows) {
  const fs::path file = cant::test::CorpusDir() / "midi" / "abc-araber.mid";
  ASSERT_TRUE(fs::exists(file)) << file;
  cant::bench::OfflinePlayer player(false);
  CMidiFileReader reader(file.string());
  ASSERT_TRUE(reader.ReadFile(player.song.get()));
  CMidi* song = player.song.get();

  CMidiConsoleWindow console;
  console.SetMidi(song);
  console.move(10, 10);
  console.show();
  const auto strips = cant::console::BuildStrips(song);
  ASSERT_EQ(console.GetStripCount(), static_cast<int>(strips.size()));
  std::set<CMidiTrack*> tracks;
  int drums = -1;
  for (size_t i = 0; i < strips.size(); ++i) {
    tracks.insert(strips[i].track);
    if (strips[i].instrument->GetChannel() == 9) drums = static_cast<int>(i);
  }
  // Every track with notes has its strips (the tempo track has none).
  CMidiPart* part = song->GetPart(0);
  int tracksWithInstruments = 0;
  for (int32_t t = 0; t < part->GetTrackCount(false); ++t)
    if (!part->GetTrack(static_cast<size_t>(t))->GetInstrumentUses().empty()) ++tracksWithInstruments;
  EXPECT_EQ(static_cast<int>(tracks.size()), tracksWithInstruments);
  ASSERT_GE(drums, 0) << "no strip on channel 10";

  // The transposition list opened over the console, for the photograph.
  if (!qgetenv("CANTORELLE_SHOT_DIR").isEmpty()) {
    auto* transposition = static_cast<CMCComboBox*>(console.GetTranspositionBox());
    transposition->showPopup();
    Photograph("console.png");
    transposition->hidePopup();
  }

  // Played offline; at bar 4 the drums' strip is muted.
  const int32_t bar4 = song->BarBeatTickToTicks(3, 0, 0);
  auto mutes = console.findChildren<CMCCheckBox*>("21209");
  ASSERT_EQ(mutes.size(), static_cast<qsizetype>(strips.size()));
  cant::midi::MidiEngine* engine = GetTimerEngine();
  ASSERT_NE(engine, nullptr);
  song->StartPlayback();
  double mutedAt = -1;
  int64_t tail = 2000;
  while (player.playback->IsPlaying() || tail > 0) {
    if (!player.playback->IsPlaying()) tail -= 5;
    player.clock.AdvanceUs(5000);
    engine->Process();
    QCoreApplication::processEvents();
    const auto* current = dynamic_cast<const CMidiPlayer*>(song->PeekPlayer());
    if (mutedAt < 0 && current && current->GetCurrentTick() >= bar4) {
      mutes[drums]->click();
      mutedAt = static_cast<double>(player.clock.NowUs()) / 1000.0;
    }
  }
  ASSERT_GE(mutedAt, 0) << "the song never reached bar 4";
  EXPECT_TRUE(strips[static_cast<size_t>(drums)].instrument->IsMuted());
  int drumsBefore = 0, drumsAfter = 0;
  for (const auto& e : player.capture->Entries()) {
    const bool drumOn = (e.message & 0xFF) == 0x99 && (e.message >> 16 & 0x7F) > 0;
    if (!drumOn) continue;
    (e.ms < mutedAt ? drumsBefore : drumsAfter)++;
  }
  EXPECT_GT(drumsBefore, 0);
  EXPECT_EQ(drumsAfter, 0);

  // Track 1's notes in the event list: 190 rows, copied as a header and 190 lines.
  CMidiEventListView list;
  list.resize(760, 520);
  list.move(40, 120);
  list.SetTrack(part->GetTrack(1));
  for (const char* id : {"20922", "20923", "20924"}) list.findChild<QCheckBox*>(id)->setChecked(false);
  list.show();
  EXPECT_EQ(list.GetTable()->model()->rowCount(), 190);
  list.SelectAll();
  ASSERT_TRUE(list.CopyRowsAsText());
  EXPECT_EQ(QApplication::clipboard()->text().count("\r\n"), 191);
  // One row chosen: its editors open over the cells.
  list.GetTable()->selectRow(3);
  EXPECT_NE(list.GetEditor(2), nullptr);
  Photograph("eventlist.png");
}

}  // namespace
