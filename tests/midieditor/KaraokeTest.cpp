// The karaoke view: lines laid out from lyric events, the ball's bounce and its guard for
// tiny divisions, the colours before playback, the settings its commands keep, and a song
// with lyrics from the corpus.
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>

#include "midi/events/MidiMetaEvents.h"
#include "app/framework/CommandIds.h"
#include "midieditor/EngineDocumentFixture.h"
#include "midieditor/MidiViewFixture.h"
#include "midieditor/views/MidiKaraokeView.h"
#include "playback/PlayHints.h"
#include "support/TestEnv.h"

using namespace cant::midieditor;
using Line = CMidiKaraokeView::Line;

namespace {

class KaraokeTest : public midieditor_test::MidiViewFixture {
 protected:
  void SetUp() override {
    MidiViewFixture::SetUp();
    view_ = std::make_unique<CMidiKaraokeView>();
    view_->resize(800, 300);
    doc_->AddView(view_.get());
  }
  void TearDown() override {
    view_.reset();
    MidiViewFixture::TearDown();
  }
  // Lyric events on the track, each at its absolute tick.
  void AddLyrics(std::initializer_list<std::pair<int32_t, const char*>> lyrics) {
    CUndoTransaction* t = doc_->GetTransaction();
    t->Begin(44181);
    for (const auto& [tick, text] : lyrics) {
      track_->CreateSystemMeasureAt(t, tick + 1, true);
      CMidiMeasure* m = track_->GetSystemMeasureAt(tick, false);
      ASSERT_NE(InsertLyricEvent(t, m, tick - m->GetSystem()->GetStartTicks(), text), nullptr);
    }
    t->End();
  }
  const Line& LyricLine() {
    view_->OnUpdate(nullptr, kHintModel, nullptr);
    for (const Line& line : view_->GetLines())
      if (line.track == track_) return line;
    static const Line none;
    ADD_FAILURE() << "no line for the track";
    return none;
  }
  bool Run(UINT id) { return view_->OnCmdMsg(id); }

  std::unique_ptr<CMidiKaraokeView> view_;
};

TEST_F(KaraokeTest, AHyphenatedWordIsLaidOutAsItsSyllablesThenASpace) {
  AddLyrics({{0, "Hel-"}, {120, "lo "}, {240, "world "}});
  const Line& line = LyricLine();
  ASSERT_EQ(line.syllables.size(), 3u);
  EXPECT_EQ(line.syllables[0].text, "Hel");
  EXPECT_EQ(line.syllables[1].text, "lo ");
  EXPECT_EQ(line.syllables[1].left, line.syllables[0].right);
  EXPECT_EQ(line.syllables[1].time, 120);
  EXPECT_EQ(line.syllables[1].duration, 120);
  EXPECT_GT(line.height, 0);
  // With dashes the first syllable carries its dash.
  ASSERT_TRUE(Run(57402));
  EXPECT_TRUE(view_->ShowsDashes());
  EXPECT_EQ(LyricLine().syllables[0].text, "Hel-");
}

TEST_F(KaraokeTest, ABarWithoutLyricsIsAHundredPixelsAndSpansTheBar) {
  AddLyrics({{480, "la "}});
  const Line& line = LyricLine();
  ASSERT_GE(line.syllables.size(), 2u);
  EXPECT_EQ(line.syllables[0].text, "");
  EXPECT_EQ(line.syllables[0].left, 0);
  EXPECT_EQ(line.syllables[0].right, 100);
  EXPECT_EQ(line.syllables[0].duration, 480);
  EXPECT_EQ(line.syllables[1].left, 100);
  // A track without any lyrics has a line of height 0, which is not drawn.
  for (const Line& other : view_->GetLines())
    if (other.track && other.track != track_) EXPECT_EQ(other.height, 0);
}

TEST_F(KaraokeTest, BeforePlaybackEveryLineStartsUnderTheBallInTheLyricColour) {
  AddLyrics({{0, "one "}, {120, "two "}, {240, "three "}});
  const Line& line = LyricLine();
  EXPECT_EQ(view_->GetCurrentTime(), -1);
  view_->RenderFrame();
  EXPECT_EQ(line.current, -1);
  const int ball = view_->GetBallX();
  EXPECT_EQ(ball, 80);
  EXPECT_NEAR(line.syllables[0].left - line.offset, ball, 1);
  for (size_t i = 0; i < line.syllables.size(); ++i) {
    size_t index = 0;
    for (size_t l = 0; l < view_->GetLines().size(); ++l)
      if (&view_->GetLines()[l] == &line) index = l;
    EXPECT_EQ(view_->DrawnColor(index, i), Rgb(64, 0, 128)) << i;
  }
}

TEST_F(KaraokeTest, PlaybackMovesTheCurrentSyllableUnderTheBall) {
  AddLyrics({{0, "one "}, {120, "two "}, {240, "three "}});
  LyricLine();
  CPlayTimeHint hint(song_, {}, 130, true);
  view_->OnUpdate(nullptr, kHintPlayTime, &hint);
  EXPECT_EQ(view_->GetCurrentTime(), 130);
  view_->RenderFrame();
  for (const Line& l : view_->GetLines())
    if (l.track == track_) {
      EXPECT_EQ(l.current, 1);
      // Between "two" and "three": a twelfth of the way from one's left to the other's.
      const int x = l.syllables[1].left + (l.syllables[2].left - l.syllables[1].left) * 10 / 120;
      EXPECT_EQ(l.offset, x - view_->GetBallX());
    }
  // A negative tick leaves the time alone.
  CPlayTimeHint before(song_, {}, -5, true);
  view_->OnUpdate(nullptr, kHintPlayTime, &before);
  EXPECT_EQ(view_->GetCurrentTime(), 130);
}

TEST(KaraokeTimes, TheLineTimeMapInterpolatesBetweenSyllables) {
  Line line;
  line.syllables = {{"a ", ' ', 100, 100, 0, 40}, {"b ", ' ', 200, 100, 40, 60}};
  struct Case {
    int32_t time;
    int x, current;
  } cases[] = {
      {40, -60, -1},  // before the first: a pixel per tick
      {100, 0, 0}, {150, 20, 0}, {200, 40, 1}, {250, 50, 1},
      {300, 60, 2},  // at the end of the last syllable
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CMidiKaraokeView::XAtTime(line, c.time), c.x) << c.time;
    EXPECT_EQ(line.current, c.current) << c.time;
  }
  Line empty;
  EXPECT_EQ(CMidiKaraokeView::XAtTime(empty, 50), 0);
}

TEST(KaraokeTimes, LinesWithSyllablesOnTheSameBeatsStartThemTogether) {
  std::vector<Line> lines(2);
  lines[0].syllables = {{"x ", ' ', 0, 120, 0, 30}, {"long ", ' ', 120, 120, 30, 130}, {"c ", ' ', 240, 120, 130, 150}};
  lines[1].syllables = {{"y ", ' ', 0, 120, 0, 50}, {"s ", ' ', 120, 120, 50, 60}, {"d ", ' ', 240, 120, 60, 80}};
  CMidiKaraokeView::AlignLines(lines);
  EXPECT_EQ(lines[0].syllables[1].left, lines[1].syllables[1].left);
  EXPECT_EQ(lines[0].syllables[2].left, lines[1].syllables[2].left);
  // The wide syllable keeps its room.
  EXPECT_GE(lines[0].syllables[2].left, lines[0].syllables[1].left + 100);
}

TEST(KaraokeBall, SixteenthsBounceFourTimesAsOftenAsQuarters) {
  for (int32_t t : {0, 10, 30, 45, 60, 90, 119}) {
    EXPECT_EQ(CMidiKaraokeView::BallTop(t, 120, 4, 100), CMidiKaraokeView::BallTop(4 * t, 120, 1, 100)) << t;
    EXPECT_EQ(CMidiKaraokeView::BallTop(t, 120, 2, 100), CMidiKaraokeView::BallTop(2 * t, 120, 1, 100)) << t;
  }
  // On the bottom at every second beat, at the top half-way.
  EXPECT_EQ(CMidiKaraokeView::BallTop(0, 120, 1, 100), 68);
  EXPECT_EQ(CMidiKaraokeView::BallTop(240, 120, 1, 100), 68);
  EXPECT_EQ(CMidiKaraokeView::BallTop(120, 120, 1, 100), 0);
  // A division below the ball frequency still bounces, on every tick.
  for (int32_t t : {0, 1, 2, 3}) {
    const int top = CMidiKaraokeView::BallTop(t, 2, 4, 100);
    EXPECT_GE(top, 0);
    EXPECT_LE(top, 68);
  }
}

TEST_F(KaraokeTest, BallFrequencyAndTextSizeCommandsKeepTheirSettings) {
  struct Size {
    UINT command;
    int setting, pixels;
  } sizes[] = {{57398, 0, 20}, {57397, 1, 30}, {57396, 2, 40}, {57395, 3, 50}, {57394, 4, 60}};
  for (const Size& s : sizes) {
    EXPECT_EQ(CMidiKaraokeView::TextSizeOfSetting(s.setting), s.pixels);
    ASSERT_TRUE(Run(s.command));
    EXPECT_EQ(view_->GetTextSize(), s.pixels);
    EXPECT_EQ(view_->GetLyricFont().pixelSize(), s.pixels);
    EXPECT_EQ(app_.GetPrefInt(1452), s.setting);
  }
  ASSERT_TRUE(Run(57401));
  EXPECT_EQ(view_->GetBallFrequency(), 4);
  ASSERT_TRUE(Run(57404));
  EXPECT_TRUE(view_->IsBallScrolling());
  // A new start reads the stored values.
  ASSERT_TRUE(Run(57395));
  IPropertiesOwner restarted;
  DefineApplicationSettings(restarted, view_test::SettingsSources());
  EXPECT_EQ(restarted.GetPrefInt(1452), 3);
  EXPECT_EQ(restarted.GetPrefInt(1451), 2);
  EXPECT_EQ(restarted.GetPrefInt(1449), 1);
}

TEST(KaraokeColours, PastSyllablesFadeFromTheBallToTheLeftEdge) {
  const uint32_t bg = Rgb(255, 255, 255), text = Rgb(55, 0, 155);
  EXPECT_EQ(CMidiKaraokeView::FadeColor(bg, text, 0, 80), bg);
  EXPECT_EQ(CMidiKaraokeView::FadeColor(bg, text, -5, 80), bg);
  EXPECT_EQ(CMidiKaraokeView::FadeColor(bg, text, 80, 80), text);
  EXPECT_EQ(CMidiKaraokeView::FadeColor(bg, text, 40, 80), Rgb(155, 128, 205));
}

TEST_F(KaraokeTest, ASongWithoutPartsDrawsOnlyTheBackground) {
  while (song_->GetPartCount() > 0) song_->RemovePart(song_->GetPart(0), true);
  view_->OnUpdate(nullptr, kHintModel, nullptr);
  const QImage& image = view_->RenderFrame();
  EXPECT_EQ(image.pixel(400, 250), QColor(255, 255, 255).rgb());
  CPlayTimeHint hint(song_, {}, 10, true);
  view_->OnUpdate(nullptr, kHintPlayTime, &hint);
  EXPECT_FALSE(view_->RenderFrame().isNull());
}

TEST(KaraokeCorpus, TheLyricsOfAMidiFileMakeOneLine) {
  IPropertiesOwner app;
  view_test::InstallEngineTestEnvironment(app);
  auto doc = std::make_unique<CCantorelle4Doc>();
  ASSERT_TRUE(doc->OnOpenDocument((cant::test::CorpusDir() / "midi" / "lilypond-61a-Lyrics.mid").string()));
  ASSERT_NE(doc->GetMidi(), nullptr);
  {
    CMidiKaraokeView view;
    view.resize(800, 300);
    doc->AddView(&view);
    view.OnInitialUpdate();
    std::string text;
    int lines = 0;
    for (const Line& line : view.GetLines())
      if (line.track && line.height > 0) {
        ++lines;
        for (const auto& s : line.syllables) text += s.text;
      }
    EXPECT_EQ(lines, 1);
    EXPECT_NE(text.find("Tra"), std::string::npos);
    EXPECT_NE(text.find("Bah!"), std::string::npos);
    CPlayTimeHint hint(doc->GetMidi(), {}, 480, true);
    view.OnUpdate(nullptr, kHintPlayTime, &hint);
    EXPECT_FALSE(view.RenderFrame().isNull());
    doc->RemoveView(&view);
  }
  doc.reset();
  cant::SetAppProperties(nullptr);
}

}  // namespace

namespace {

// With "&Ball" the lines stand still and the ball travels over them; when it passes the
// right margin the lines turn by a page of the width less the margin.
TEST_F(KaraokeTest, TheBallTravelsOverStillLinesThatTurnByPages) {
  std::initializer_list<std::pair<int32_t, const char*>> words = {
      {0, "Lorem "},      {120, "ipsum "},   {240, "dolor "},    {360, "sit "},       {480, "amet "},
      {600, "consectetur "}, {720, "adipiscing "}, {840, "elit "}, {960, "sed "},    {1080, "do "},
      {1200, "eiusmod "}, {1320, "tempor "}, {1440, "incididunt "}, {1560, "ut "},    {1680, "labore "},
      {1800, "et "},      {1920, "dolore "}, {2040, "magna "},   {2160, "aliqua "},   {2280, "enim "}};
  AddLyrics(words);
  ASSERT_TRUE(Run(57404));
  ASSERT_TRUE(view_->IsBallScrolling());
  const Line& line = LyricLine();
  ASSERT_GT(line.width, 2 * 800);
  const int width = view_->GetClientRect().Width();
  const int margin = width / 10;
  const int page = width - margin;
  std::vector<int> offsets;
  std::vector<int> balls;
  for (int32_t t = 0; t <= 2300; t += 20) {
    CPlayTimeHint hint(song_, {}, t, true);
    view_->OnUpdate(nullptr, kHintPlayTime, &hint);
    view_->RenderFrame();
    for (const Line& l : view_->GetLines())
      if (l.track == track_) EXPECT_EQ(l.offset, view_->GetPageOffset());
    // Never past the right margin; after a turn the ball starts again near the left edge.
    EXPECT_GE(view_->GetBallX(), 0) << t;
    EXPECT_LE(view_->GetBallX(), width - margin) << t;
    offsets.push_back(view_->GetPageOffset());
    balls.push_back(view_->GetBallX());
  }
  // The first page starts a margin to the left, so the ball starts at the margin; each turn
  // is a whole page and brings the ball back to the left.
  EXPECT_EQ(offsets.front(), -margin);
  EXPECT_GE(balls.front(), margin - 1);
  int turns = 0;
  for (size_t i = 1; i < offsets.size(); ++i)
    if (offsets[i] != offsets[i - 1]) {
      EXPECT_EQ(offsets[i] - offsets[i - 1], page) << i;
      EXPECT_LT(balls[i], balls[i - 1]) << i;
      ++turns;
    }
  EXPECT_GE(turns, 1);
  // Within a page the ball moves right.
  EXPECT_GT(balls[5], balls[0]);
}

}  // namespace

// Played through the program's playback window into an engine on a simulated clock: the
// space bar in the karaoke window plays and pauses, as in the score window; a stop puts the
// lines back at their start with nothing sung, a pause keeps the syllable it reached.
class KaraokePlayTest : public midieditor_test::EngineDocumentFixture {
 protected:
  void SetUp() override {
    EngineDocumentFixture::SetUp();
    doc_ = std::make_unique<CCantorelle4Doc>();
    ASSERT_TRUE(doc_->OnOpenDocument((cant::test::TestDataDir() / "midi" / "lilypond-61a-Lyrics.mid").string()));
    view_ = std::make_unique<CMidiKaraokeView>();
    view_->resize(800, 300);
    doc_->AddView(view_.get());
    view_->OnUpdate(nullptr, kHintModel, nullptr);
  }
  void TearDown() override {
    if (doc_) doc_->OnCmdMsg(ID_STOP);
    view_.reset();
    doc_.reset();
    EngineDocumentFixture::TearDown();
  }
  // A key pressed in the karaoke window.
  void Press(Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : ",");
    QCoreApplication::sendEvent(view_.get(), &press);
  }
  // The lit syllable of the first line with lyrics (-1 when none is).
  int Current() {
    view_->RenderFrame();
    for (const Line& line : view_->GetLines())
      if (line.track && line.height > 0) return line.current;
    return -2;
  }
  std::unique_ptr<CCantorelle4Doc> doc_;
  std::unique_ptr<CMidiKaraokeView> view_;
};

TEST_F(KaraokePlayTest, TheSpaceBarPlaysAndAStopPutsTheLinesBackWhereAPauseKeepsItsSyllable) {
  ASSERT_EQ(Current(), -1);
  for (UINT stop : {ID_PLAY_PAUSE, ID_STOP}) {
    SCOPED_TRACE(stop);
    Press(Qt::Key_Space);
    ASSERT_TRUE(playback_->IsPlaying());
    for (int t = 0; t < 10000 && Current() < 0; t += 10) Pump(10);
    const int reached = Current();
    ASSERT_GE(reached, 0) << "a syllable is sung";
    if (stop == ID_PLAY_PAUSE) Press(Qt::Key_Space);
    else ASSERT_TRUE(doc_->OnCmdMsg(stop));
    Pump(20);
    ASSERT_FALSE(playback_->IsPlaying());
    if (stop == ID_PLAY_PAUSE) {
      EXPECT_EQ(Current(), reached) << "paused where it was";
    } else {
      EXPECT_EQ(view_->GetCurrentTime(), -1);
      EXPECT_EQ(Current(), -1) << "nothing is sung after Stop";
    }
  }
}
