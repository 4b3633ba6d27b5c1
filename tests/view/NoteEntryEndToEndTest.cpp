// Notes entered with keys and clicks only into a blank one-staff 4/4 treble score, saved and
// reopened: the first two bars of the top staff of a corpus score come out as its truth says.
// Then one note is lowered, lengthened and deleted, and three undos bring the truth back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "app/framework/CommandIds.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "score/model/ClefChunk.h"
#include "score/model/HitPool.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"
#include "undo/ScoreClipboard.h"
#include "undo/UndoOperations.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/RuzFrame.h"
#include "view/EditShellTest.h"
#include "view/ViewTestSupport.h"
#include "view/palettes/PaletteManager.h"
#include "view/PaletteModes.h"
#include "app/shell/KVStatusBar.h"
#include "view/EditSelection.h"

namespace {

namespace fs = std::filesystem;
using namespace cant::test;

constexpr int32_t kWhole = 172032;
// Treble staff steps above the bottom line (E4).
constexpr uint32_t kE5 = 0x8007, kD5 = 0x8006, kC5 = 0x8005, kB4 = 0x8004, kA4 = 0x8003, kB3 = 0x7FFD;

// (rest, MIDI key, onset, duration), onsets and durations in duration units.
using Entry = std::tuple<bool, int32_t, int32_t, int32_t>;

int32_t Fraction(const QString& text) {
  const QStringList parts = text.split('/');
  const int64_t n = parts[0].toLongLong(), d = parts.size() > 1 ? parts[1].toLongLong() : 1;
  return static_cast<int32_t>(n * kWhole / d);
}

// The truth's top staff, bars 1 and 2.
std::vector<std::vector<Entry>> TruthBars() {
  std::ifstream in(TestDataDir() / "score" / "truth" / "43f-MultiStaff-Lyrics.truth.json");
  std::stringstream s;
  s << in.rdbuf();
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(s.str())).object();
  const QJsonArray measures =
      root["parts"].toArray()[0].toObject()["staves"].toArray()[0].toObject()["measures"].toArray();
  std::vector<std::vector<Entry>> bars;
  for (int b = 0; b < 2; ++b) {
    std::vector<Entry> bar;
    for (const QJsonValue n : measures[b].toObject()["notes"].toArray()) {
      const QJsonObject note = n.toObject();
      const bool rest = note["kind"].toString() == "rest";
      bar.emplace_back(rest, rest ? 0 : note["midi"].toInt(), Fraction(note["onset"].toString()),
                       Fraction(note["dur"].toString()));
    }
    bars.push_back(bar);
  }
  return bars;
}

std::vector<std::vector<Entry>> ScoreBars(CScore* score) {
  std::vector<std::vector<Entry>> bars;
  CSystemManager* grid = score->GetParts().front()->GetSystemManager();
  for (int32_t c = 0; c < 2; ++c) {
    std::vector<Entry> bar;
    for (CMeasureChunk* chunk : grid->GetSystem(c)->GetMeasure(0)->GetChunks()) {
      auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
      if (!event) continue;
      for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
        CDurationChunk* voice = event->GetVoiceChunk(slot);
        if (!voice) continue;
        std::vector<int32_t> keys;
        voice->CollectMidiKeys(keys);
        bar.emplace_back(voice->IsRest(), voice->IsRest() || keys.empty() ? 0 : keys.front(), event->GetTime(),
                         voice->GetDuration(true));
      }
    }
    std::sort(bar.begin(), bar.end(), [](const Entry& a, const Entry& b) { return std::get<2>(a) < std::get<2>(b); });
    bars.push_back(bar);
  }
  return bars;
}

class NoteEntryEndToEnd : public view_test::EditShellTest {
 protected:
  // A blank one-staff score of two 4/4 bars with treble clefs.
  bool MakeScore(CCantorelle4Doc& d) override {
    view_test::AddBlankTreblePart(d, 2);
    return true;
  }
  // The client point at which the mouse touches the stem, on its head's step.
  QPoint StemPoint(CStemChunk* stem) {
    auto* note = dynamic_cast<CNoteChunk*>(stem->GetFirstNote());
    auto* bar = dynamic_cast<CMeasure*>(stem->GetMeasure());
    const int32_t y = YOf(bar, note->GetPitchWord() & 0xFFFF);
    const CRect r = view_->GetEngine()->GetMeasureRect(bar);
    for (int32_t x = r.left; x < r.right; ++x) {
      const QPoint at = ClientOf(x, y);
      Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
      if (CHitRect* hit = view_->GetEngine()->GetTouched(); hit && hit->owner == stem) return at;
    }
    ADD_FAILURE() << "no point touches the stem";
    return {};
  }
  CStemChunk* StemAt(int32_t column, int32_t index) {
    int32_t i = 0;
    for (CMeasureChunk* chunk : Bar(column)->GetChunks())
      if (auto* e = dynamic_cast<CVerticalEventChunk*>(chunk))
        if (auto* stem = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(0)); stem && i++ == index) return stem;
    return nullptr;
  }

};

TEST_F(NoteEntryEndToEnd, TwoBarsEnteredWithKeysAndClicksSaveAndReopenAsTheTruth) {
  OpenScore();

  // Bar 1: E5 half, D5 and B4 quarters.
  Key(Qt::Key_2);
  Click(NextPoint(0, kE5));
  Key(Qt::Key_3);
  Click(NextPoint(0, kD5));
  Click(NextPoint(0, kB4));
  // Bar 2: a quarter rest, D5 quarter, B3 quarter (dotted below), C5 eighth.
  Key(Qt::Key_3, Qt::ShiftModifier);
  Click(NextPoint(1, kB4));
  Key(Qt::Key_3);
  Click(NextPoint(1, kD5));
  Click(NextPoint(1, kB3));
  Key(Qt::Key_4);
  Click(NextPoint(1, kC5));
  Key(Qt::Key_D);
  Click(StemPoint(StemAt(1, 1)));
  EXPECT_EQ(doc_->GetTransaction()->GetNesting(), 0);

  if (const char* shot = std::getenv("CANTORELLE_NOTE_ENTRY_SHOT")) {
    view_->SetZoom(2.0);
    view_->repaint();
    Pump(50);
    view_->grab().save(QString::fromLocal8Bit(shot));
    // The second bar in the middle of the window.
    const CRect bar = view_->GetEngine()->GetMeasureRect(Bar(1));
    view_->ScrollToCenter((bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2, 0);
    view_->repaint();
    Pump(50);
    view_->grab().save(QString::fromLocal8Bit(shot) + ".bar2.png");
    view_->SetZoom(1.0);
    Pump(20);
  }

  const std::vector<std::vector<Entry>> truth = TruthBars();
  const fs::path path = MakeTempDir("entered") / "entered.ruz";
  ASSERT_TRUE(doc_->OnSaveDocument(path.string()));
  {
    auto* reopened = dynamic_cast<CCantorelle4Doc*>(m_app->OpenDocumentFile(path.string()));
    Pump(20);
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened, doc_);
    EXPECT_EQ(ScoreBars(reopened->GetScore()), truth);
    reopened->OnCloseDocument();
    Pump(10);
  }
  ASSERT_EQ(ScoreBars(doc_->GetScore()), truth);

  // The D5 of bar 1 selected, lowered to C5 (72), made a half, then deleted.
  Key(Qt::Key_O);
  Click(StemPoint(StemAt(0, 1)));
  ASSERT_TRUE(StemAt(0, 1)->IsSelected());
  Key(Qt::Key_Down, Qt::ControlModifier);
  std::vector<int32_t> keys;
  StemAt(0, 1)->CollectMidiKeys(keys);
  EXPECT_EQ(keys, std::vector<int32_t>{72});
  Key(Qt::Key_O);
  Key(Qt::Key_2);
  Click(StemPoint(StemAt(0, 1)));
  EXPECT_EQ(StemAt(0, 1)->GetDurationCode(), 3);
  Key(Qt::Key_X);
  Click(StemPoint(StemAt(0, 1)));
  EXPECT_EQ(ScoreBars(doc_->GetScore())[0].size(), 2u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame()->RouteCommand(ID_EDIT_UNDO));
  EXPECT_EQ(ScoreBars(doc_->GetScore()), truth);
}

// Quick clicks: the window system may deliver a click without a move to its place first. Each
// note lands where its click is, at the click's pitch, not where the mouse last hovered.
TEST_F(NoteEntryEndToEnd, QuickClicksPlaceNotesWhereClickedNotAtTheLastHover) {
  OpenScore();
  Key(Qt::Key_3);
  const QPoint first = NextPoint(0, kC5);
  Mouse(QEvent::MouseMove, BarPoint(0, 0.6, kE5), Qt::NoButton, Qt::NoButton);
  Mouse(QEvent::MouseButtonPress, first, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, first, Qt::LeftButton, Qt::NoButton);
  const QPoint second = NextPoint(0, kB3);
  Mouse(QEvent::MouseButtonPress, second, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, second, Qt::LeftButton, Qt::NoButton);
  Pump(10);
  const std::vector<Entry> bar = ScoreBars(doc_->GetScore())[0];
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(std::get<1>(bar[0]), 72) << "C5 where the first click was";
  EXPECT_EQ(std::get<1>(bar[1]), 59) << "B3 where the second click was";
  EXPECT_LT(std::get<2>(bar[0]), std::get<2>(bar[1])) << "one after the other, not one chord";
}

// Rapid clicks at different places of a bar, as a mouse sends them: press and release with no
// time between them and nothing painted in between, once with no move before each press and
// once with the move the window system sends first. Each gives its own note at its pitch.
TEST_F(NoteEntryEndToEnd, RapidClicksAtDifferentPlacesEachLandWhereClicked) {
  OpenScore();
  Key(Qt::Key_3);
  // The places are taken before the first click, as the eye sees the empty bars.
  const std::vector<std::pair<double, uint32_t>> places = {{0.05, kC5}, {0.4, kB3}, {0.75, kE5}};
  for (const bool moveFirst : {false, true}) {
    SCOPED_TRACE(moveFirst ? "with moves" : "without moves");
    const int32_t column = moveFirst ? 1 : 0;
    std::vector<QPoint> points;
    for (const auto& [onset, step] : places) points.push_back(BarPoint(column, onset, step));
    Mouse(QEvent::MouseMove, BarPoint(column, 0.9, kB4), Qt::NoButton, Qt::NoButton);
    for (const QPoint& at : points) {
      if (moveFirst) Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
      QTest::mouseClick(view_, Qt::LeftButton, Qt::NoModifier, at);
    }
    Pump(10);
    const std::vector<Entry> bar = ScoreBars(doc_->GetScore())[column];
    ASSERT_EQ(bar.size(), 3u) << "one note for each click";
    EXPECT_EQ(std::get<1>(bar[0]), 72) << "C5 where the first click was";
    EXPECT_EQ(std::get<1>(bar[1]), 59) << "B3 where the second click was";
    EXPECT_EQ(std::get<1>(bar[2]), 76) << "E5 where the third click was";
    EXPECT_LT(std::get<2>(bar[0]), std::get<2>(bar[1]));
    EXPECT_LT(std::get<2>(bar[1]), std::get<2>(bar[2]));
  }
}

// The Delete key deletes the selection in one undo step; with nothing selected it does nothing.
TEST_F(NoteEntryEndToEnd, DeleteKeyDeletesTheSelection) {
  OpenScore();
  Key(Qt::Key_3);
  Click(NextPoint(0, kE5));
  Click(NextPoint(0, kD5));
  ASSERT_EQ(ScoreBars(doc_->GetScore())[0].size(), 2u);
  QTest::keyClick(view_, Qt::Key_Delete);
  Pump(5);
  EXPECT_EQ(ScoreBars(doc_->GetScore())[0].size(), 2u) << "nothing selected";
  Key(Qt::Key_O);
  Click(StemPoint(StemAt(0, 1)));
  ASSERT_TRUE(StemAt(0, 1)->IsSelected());
  QTest::keyClick(view_, Qt::Key_Delete);
  Pump(5);
  const std::vector<Entry> bar = ScoreBars(doc_->GetScore())[0];
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_EQ(std::get<1>(bar[0]), 76);
  ASSERT_TRUE(Frame()->RouteCommand(ID_EDIT_UNDO));
  EXPECT_EQ(ScoreBars(doc_->GetScore())[0].size(), 2u);
}

// Shift with a digit key chooses a rest whatever character the keyboard layout makes of it:
// Qt names the character, the key code names the key.
TEST_F(NoteEntryEndToEnd, ShiftDigitChoosesARestWhateverTheLayoutNamesIt) {
  OpenScore();
  struct Case {
    int key;
    quint32 scanCode;
    const char* text;
    UINT tool;
  } cases[] = {
      {Qt::Key_NumberSign, 0, "#", 16425},   // US layout, no key code (a synthetic event)
      {Qt::Key_Exclam, 0, "!", 16423},
      {Qt::Key_section, 12, "\u00a7", 16425},  // German layout: Shift+3 is the section sign
      {Qt::Key_Ampersand, 11, "&", 16424},    // French layout: the key code of '2' wins
      {Qt::Key_3, 0, "", 16425},              // a Shift+3 already named as the digit
  };
  for (const Case& c : cases) {
    g_paletteManager.UncheckTools(true);
    QKeyEvent down(QEvent::KeyPress, c.key, Qt::ShiftModifier, c.scanCode, 0, 1, QString::fromUtf8(c.text));
    QApplication::sendEvent(view_, &down);
    QKeyEvent up(QEvent::KeyRelease, c.key, Qt::ShiftModifier, c.scanCode, 0, 1, QString::fromUtf8(c.text));
    QApplication::sendEvent(view_, &up);
    Pump(5);
    // (Shift held took Nudge for a moment; letting it go gives the tools back.)
    EXPECT_EQ(g_paletteManager.GetCheckedTool(), c.tool) << c.text << " " << c.scanCode;
  }
}

// Ctrl+V says what it waits for, pastes at each click, and the copy stays for the next paste.
TEST_F(NoteEntryEndToEnd, CtrlVTellsWhatToDoAndTheCopyOutlivesTheClicks) {
  OpenScore();
  Key(Qt::Key_3);
  Click(NextPoint(0, kE5));
  Click(NextPoint(0, kD5));
  Key(Qt::Key_O);
  Click(StemPoint(StemAt(0, 1)));
  ASSERT_TRUE(StemAt(0, 1)->IsSelected());
  // Ctrl+C and Ctrl+V are the Edit menu's shortcuts: they reach the active window once the
  // menu offers the command.
  Frame()->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == Frame(); }));
  const auto offered = [&](UINT id) {
    QAction* action = Frame()->FindAction(id);
    return PumpUntil([&] { return action && action->isEnabled(); });
  };
  ASSERT_TRUE(offered(ID_EDIT_COPY));
  QTest::keyClick(view_, Qt::Key_C, Qt::ControlModifier);
  Pump(5);
  ASSERT_FALSE(view_->GetEngine()->GetClipboard().IsEmpty());
  ASSERT_TRUE(offered(ID_EDIT_PASTE));
  QTest::keyClick(view_, Qt::Key_V, Qt::ControlModifier);
  Pump(5);
  EXPECT_TRUE(g_paletteManager.GetModeFlags() & palette_mode::kPaste);
  CKVStatusBar* status = GetMainStatusBar();
  ASSERT_NE(status, nullptr);
  EXPECT_NE(status->currentMessage().toStdString().find("Click"), std::string::npos)
      << status->currentMessage().toStdString();
  // Each click into the second bar pastes the copied note there.
  Click(BarPoint(1, 0.1, kB4));
  EXPECT_EQ(ScoreBars(doc_->GetScore())[1].size(), 1u);
  EXPECT_FALSE(view_->GetEngine()->GetClipboard().IsEmpty());
  EXPECT_TRUE(g_paletteManager.GetModeFlags() & palette_mode::kPaste);
  Click(BarPoint(1, 0.6, kB4));
  EXPECT_EQ(ScoreBars(doc_->GetScore())[1].size(), 2u);
  EXPECT_FALSE(view_->GetEngine()->GetClipboard().IsEmpty());
}

std::vector<uint32_t> g_previewed;
void RecordPreview(const CNoteBaseChunk& note) {
  const auto* head = dynamic_cast<const CNoteChunk*>(&note);
  g_previewed.push_back(head ? head->GetPitchWord() & 0xFFFF : 0);
}

// A note placed with a click sounds at its pitch, and so does a note added to a chord on the
// stem; a click above the head elsewhere on the beat starts a second voice there.
TEST_F(NoteEntryEndToEnd, PlacedNotesSoundAndTheStemTakesChordNotes) {
  OpenScore();
  g_previewed.clear();
  SetPitchPreviewer(&RecordPreview);
  Key(Qt::Key_2);
  Click(NextPoint(0, kC5));
  ASSERT_EQ(g_previewed, std::vector<uint32_t>{kC5});
  CStemChunk* stem = StemAt(0, 0);
  ASSERT_NE(stem, nullptr);
  // On the stem below the head (the stem of a C5 points down): a chord note.
  const QPoint head = StemPoint(stem);
  Click(QPoint(head.x(), ClientOf(0, YOf(Bar(0), kA4)).y()));
  EXPECT_EQ(stem->GetNotes().size(), 2u);
  EXPECT_EQ(g_previewed, (std::vector<uint32_t>{kC5, kA4}));
  // Above the head, off the stem: a second voice at the same beat.
  Click(QPoint(head.x(), ClientOf(0, YOf(Bar(0), kE5)).y()));
  auto* event = dynamic_cast<CVerticalEventChunk*>(stem->GetVerticalEvent());
  ASSERT_NE(event, nullptr);
  int32_t voices = 0;
  for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) voices += event->GetVoiceChunk(slot) != nullptr;
  EXPECT_EQ(voices, 2);
  EXPECT_EQ(stem->GetNotes().size(), 2u);
  EXPECT_EQ(g_previewed.size(), 3u);
  SetPitchPreviewer(nullptr);
}

// Paste waits for its clicks only while nothing else is chosen: another tool ends it and takes
// its prompt away, and so does another window, so that the click that brings the score back
// does not paste.
TEST_F(NoteEntryEndToEnd, PasteEndsWithAnotherToolOrWindowAndItsPromptGoesWithIt) {
  OpenScore();
  Key(Qt::Key_3);
  Click(NextPoint(0, kE5));
  Key(Qt::Key_O);
  Click(StemPoint(StemAt(0, 0)));
  ASSERT_TRUE(StemAt(0, 0)->IsSelected());
  Frame()->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == Frame(); }));
  const auto offered = [&](UINT id) {
    QAction* action = Frame()->FindAction(id);
    return PumpUntil([&] { return action && action->isEnabled(); });
  };
  ASSERT_TRUE(offered(ID_EDIT_COPY));
  QTest::keyClick(view_, Qt::Key_C, Qt::ControlModifier);
  Pump(5);
  CKVStatusBar* status = GetMainStatusBar();
  ASSERT_NE(status, nullptr);
  const QString prompt = QStringLiteral("Click in the score where the copy goes.");
  const auto paste = [&] {
    ASSERT_TRUE(offered(ID_EDIT_PASTE));
    QTest::keyClick(view_, Qt::Key_V, Qt::ControlModifier);
    Pump(5);
    ASSERT_TRUE(g_paletteManager.GetModeFlags() & palette_mode::kPaste);
    ASSERT_EQ(status->currentMessage(), prompt);
  };
  paste();
  // A note value chosen with its key: Insert mode, and the prompt is gone.
  Key(Qt::Key_4);
  EXPECT_FALSE(g_paletteManager.GetModeFlags() & palette_mode::kPaste);
  EXPECT_NE(status->currentMessage(), prompt);

  // Armed again, then another window takes over.
  paste();
  QWidget other;
  other.resize(200, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &other; }));
  EXPECT_FALSE(g_paletteManager.GetModeFlags() & palette_mode::kPaste);
  EXPECT_NE(status->currentMessage(), prompt);
  other.hide();
  Frame()->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == Frame(); }));
  // The click that comes back is a click of the tool chosen before Paste: a quarter B4, no copy
  // of the E5.
  EXPECT_TRUE(g_paletteManager.GetModeFlags() & palette_mode::kInsert);
  Click(BarPoint(1, 0.3, kB4));
  const auto second = ScoreBars(doc_->GetScore())[1];
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(std::get<1>(second.front()), 71);
}

}  // namespace
