#pragma once
// The karaoke view: the song's lyrics as one line per track with lyrics, laid out in
// performance order with the verse of each pass. During playback the current syllable is
// highlighted, past ones fade into the background and a ball bounces on the beat. Either
// the lyrics scroll under a ball near the left edge, or the ball travels over lines that
// turn by pages.
#include <QFont>
#include <QImage>
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "midieditor/views/MidiViewBase.h"

class CMidiMeasure;
class CMidiTrack;

namespace cant::midieditor {

class CMidiKaraokeView : public CMidiScrView {
  Q_OBJECT
 public:
  // Settings of the karaoke preference page.
  enum Setting : UINT {
    kSetBackground = 1445,
    kSetCurrentLyric = 1446,
    kSetLyricText = 1447,
    kSetShowDashes = 1448,
    kSetScrollBall = 1449,
    kSetBallFrequency = 1451,
    kSetTextSize = 1452,
    kSetBallColor = 1453,
  };
  static constexpr int kBallSize = 32;
  static constexpr int kEmptyBarWidth = 100;

  // The karaoke template's bit: the main window shows the karaoke menus over this view.
  UINT GetViewKindMask() const override { return 0x10; }

  // One syllable of a lyric position: its text without separator and the separator.
  struct LyricVerse {
    std::string text;
    char separator = ' ';
  };
  // The syllables of every verse at one time of a measure (ticks within its system).
  struct LyricItem {
    int32_t time = 0;
    int32_t duration = 0;
    std::vector<LyricVerse> verses;
  };
  struct Syllable {
    std::string text;
    char separator = ' ';
    int32_t time = 0;
    int32_t duration = 0;
    int left = 0;
    int right = 0;
  };
  struct Line {
    CMidiTrack* track = nullptr;
    std::vector<Syllable> syllables;
    int width = 0;
    int height = 0;
    int current = -1;
    int offset = -1;
  };

  explicit CMidiKaraokeView(QWidget* parent = nullptr);
  ~CMidiKaraokeView() override;

  // The lyric positions of a measure in time order: from the score's lyric lines (every
  // verse) where the measure's lyric events come from notation, else from the events.
  static std::vector<LyricItem> CollectLyrics(const CMidiMeasure* measure);
  // A syllable's text as shown: "_" is empty; with dashes the separator follows, unless
  // it is the extender.
  static std::string DisplayText(const std::string& text, char separator, bool dashes);
  static int TextSizeOfSetting(int value) { return 20 + 10 * std::clamp(value, 0, 4); }
  static int BallFrequencyOfSetting(int value) { return value == 1 ? 2 : value == 2 ? 4 : 1; }
  // The ball's top at a tick: on the bottom at every second beat of the ball's note value,
  // at the top half-way. A division below the frequency still gives a beat of one tick.
  static int BallTop(int32_t time, int32_t division, int frequency, int bottom);
  // The x of a time on a line; moves the line's current syllable.
  static int XAtTime(Line& line, int32_t time);
  // Lines whose syllables fall on the same times start them at the same x.
  static void AlignLines(std::vector<Line>& lines);
  // The colour of a syllable drawn left of the current one: blended from the background at
  // the left edge to the lyric colour at the ball.
  static uint32_t FadeColor(uint32_t background, uint32_t text, int centre, int ballX);

  const std::vector<Line>& GetLines() const { return m_lines; }
  int32_t GetCurrentTime() const { return m_time; }
  int GetTextSize() const { return m_textSize; }
  int GetBallFrequency() const { return m_ballFrequency; }
  bool IsBallScrolling() const { return m_scrollBall; }
  bool ShowsDashes() const { return m_showDashes; }
  int GetPageOffset() const { return m_pageOffset; }
  int GetBallX() const { return m_ballX; }
  const QFont& GetLyricFont() const { return m_font; }
  // The colour the syllable was last drawn in (-1 when it was not drawn).
  int64_t DrawnColor(size_t line, size_t syllable) const;

  // The frame for the current time.
  const QImage& RenderFrame();
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, intptr_t hint, void* object) override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void ReadSettings();
  void SetTextSize(int size);
  void Layout();
  void LayoutLine(Line& line, CMidiPart* part);
  Line& LineOf(CMidiTrack* track);
  void MapKaraokeCommands();
  void StoreInt(UINT id, int value);
  void Reload() { OnUpdate(this, kHintModel, nullptr); }

  std::array<QImage, 2> m_balls;
  int32_t m_time = -1;
  std::vector<Line> m_lines;
  int m_textSize = 40;
  QFont m_font;
  bool m_hasFont = false;
  QImage m_image;
  bool m_scrollBall = false;
  bool m_showDashes = false;
  int m_pageOffset = 0;
  uint32_t m_background = Rgb(255, 255, 255);
  uint32_t m_lyricColor = Rgb(64, 0, 128);
  uint32_t m_currentColor = Rgb(255, 0, 128);
  int m_ballColor = 0;
  int m_ballFrequency = 1;
  int m_ballX = 0;
  std::vector<std::vector<int64_t>> m_drawn;
};

}  // namespace cant::midieditor
