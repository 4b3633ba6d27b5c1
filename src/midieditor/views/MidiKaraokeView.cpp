/*
 * Shows the lyrics of each track as a line of text that follows playback, with a ball bouncing
 * above the first line. A model hint reads the settings, sets the font and lays out the lines;
 * this order matters because syllable positions are pixel widths in that font. A play-time hint
 * only stores the tick and asks for a repaint. RenderFrame then turns the tick into an x position
 * per line, which also finds the current syllable, and derives from it the scroll offsets and the
 * colours.
 */
#include "midieditor/views/MidiKaraokeView.h"

#include <QColorDialog>
#include <QFontMetrics>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <map>

#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "playback/MidiPlayer.h"
#include "playback/PlayHints.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/PlayOrder.h"

namespace cant::midieditor {

namespace {

constexpr int32_t kMeta = 0xFF;
constexpr int32_t kMetaLyricType = 5;

// Karaoke commands.
constexpr UINT kCmdLargest = 57394;
// Size commands count downwards: the stored setting is kCmdSmallest - id, so 57398 gives 0 and
// 57394 gives 4.
constexpr UINT kCmdSmallest = 57398;
// Ball commands count upwards from here: 57399 to 57401 store 0 to 2.
constexpr UINT kCmdQuarter = 57399;
constexpr UINT kCmdSixteenth = 57401;
constexpr UINT kCmdShowDashes = 57402;
constexpr UINT kCmdScrollLyrics = 57403;
constexpr UINT kCmdScrollBall = 57404;
// The id between this one and kCmdLyricText, 57407, chooses the colour of the current syllable.
constexpr UINT kCmdBackground = 57406;
constexpr UINT kCmdLyricText = 57408;

QColor ToQColor(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
uint32_t FromQColor(const QColor& c) { return Rgb(c.red(), c.green(), c.blue()); }

// Gives the properties owner only when the preference set knows the id. Readers then fall back to
// their default and writers skip the write, so the view also works without settings.
IPropertiesOwner* Settings(UINT id) {
  IPropertiesOwner* p = cant::GetAppProperties();
  CPropertySet* set = p ? p->GetPreferenceSet() : nullptr;
  return set && set->FindItem(id) ? p : nullptr;
}

int ReadInt(UINT id, int fallback) {
  IPropertiesOwner* p = Settings(id);
  return p ? p->GetPrefInt(id) : fallback;
}

bool ReadBool(UINT id, bool fallback) {
  IPropertiesOwner* p = Settings(id);
  return p ? p->GetPrefBool(id) : fallback;
}

uint32_t ReadColor(UINT id, uint32_t fallback) {
  IPropertiesOwner* p = Settings(id);
  return p ? static_cast<uint32_t>(p->GetPrefDword(id)) : fallback;
}

// Our own balls: a dark red one for light backgrounds, a pale gold one for dark ones.
QImage MakeBall(bool forDark) {
  QImage image(CMidiKaraokeView::kBallSize, CMidiKaraokeView::kBallSize, QImage::Format_ARGB32_Premultiplied);
  // The corners around the ball stay transparent, so the view's background shows there.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor body = forDark ? QColor(255, 224, 96) : QColor(176, 16, 32);
  // The light centre lies up and to the left of the ellipse's centre at (16, 16), which makes the
  // disc look like a sphere.
  QRadialGradient shade(QPointF(11, 10), 20);
  shade.setColorAt(0, forDark ? QColor(255, 255, 230) : QColor(255, 150, 150));
  shade.setColorAt(0.45, body);
  shade.setColorAt(1, body.darker(forDark ? 130 : 170));
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
  return image;
}

}  // namespace

// ---- Lyrics of a measure -----------------------------------------------------------------------

std::vector<CMidiKaraokeView::LyricItem> CMidiKaraokeView::CollectLyrics(const CMidiMeasure* measure) {
  std::vector<LyricItem> items;
  if (!measure) return items;
  for (CMidiTrackEvent* e : measure->GetEvents()) {
    if (e->GetStatus() != kMeta || e->GetSubType() != kMetaLyricType) continue;
    auto* lyric = dynamic_cast<CMidiLyricText*>(e);
    if (!lyric) continue;
    LyricItem item;
    item.time = lyric->GetTime();
    if (auto* vertical = dynamic_cast<CVerticalEventChunk*>(lyric->GetSyncPartner())) {
      // A syllable from notation carries every verse of its position.
      for (int32_t v = 0; v < vertical->GetVerseCount(); ++v) {
        const CLyricSyllable s = vertical->GetLyric(v);
        // An empty syllable still takes its place as "_", so that the index of a verse stays the
        // same at every position; DisplayText later shows it as nothing. A missing separator
        // counts as a space.
        item.verses.push_back({s.IsEmpty() ? std::string("_") : s.GetText(), s.GetSeparator() ? s.GetSeparator() : ' '});
      }
    } else {
      const CMidiLyricRecord record = lyric->ToLyricRecord();
      item.verses.push_back({record.text, record.separator});
    }
    // Only the last item is compared, so events at one time are merged when their lyrics follow
    // each other in the measure's list.
    if (!items.empty() && items.back().time == item.time) {
      // Two events at one time: the later ones are further verses.
      for (LyricVerse& v : item.verses) items.back().verses.push_back(std::move(v));
      continue;
    }
    items.push_back(std::move(item));
  }
  // Each position lasts up to the next one, the last to the end of the measure.
  const int32_t end = measure->GetLengthTicks();
  // With positions at 0 and 480 in a bar of 1920 ticks, the durations are 480 and 1440. A position
  // beyond the end of the bar gets 0 instead of a negative length.
  for (size_t i = 0; i < items.size(); ++i)
    items[i].duration = std::max(0, (i + 1 < items.size() ? items[i + 1].time : end) - items[i].time);
  return items;
}

std::string CMidiKaraokeView::DisplayText(const std::string& text, char separator, bool dashes) {
  std::string shown = text == "_" ? std::string() : text;
  if (dashes && separator != '_' && separator != 0) shown += separator;
  return shown;
}

// The ball follows |sin|: it rests on `bottom` at tick 0 and is highest after one `beat`. With
// division 480 and frequency 2, a beat is 240 ticks, so the ball is down at 0, up at 240 and down
// again at 480.
int CMidiKaraokeView::BallTop(int32_t time, int32_t division, int frequency, int bottom) {
  // A division below the ball frequency would give a beat of no ticks.
  const int32_t beat = std::max<int32_t>(1, division / std::max(1, frequency));
  const double phase = static_cast<double>(time) * (M_PI / 2) / beat;
  const int room = bottom - kBallSize;
  return room - static_cast<int>(std::floor(std::fabs(std::sin(phase)) * room));
}

// Blends each channel in a straight line from the background at x = 0 to the full text colour at
// the ball. With background 255, text 55 and ballX 100, a syllable centred at 25 gets 255 - 25 *
// 200 / 100 = 205. Centres beyond the ball get the plain text colour.
uint32_t CMidiKaraokeView::FadeColor(uint32_t background, uint32_t text, int centre, int ballX) {
  if (centre <= 0 || ballX <= 0) return background;
  const int v = std::min(centre, ballX);
  const auto channel = [&](int shift) {
    const int b = (background >> shift) & 0xFF, t = (text >> shift) & 0xFF;
    return static_cast<uint32_t>(b + v * (t - b) / ballX) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

// Finds the syllable sung at `time`, stores its index in line.current and returns the x reached in
// it. The index is -1 before the first syllable and the syllable count after the end of the last,
// so callers must check it before use. Syllables have to be in time order.
int CMidiKaraokeView::XAtTime(Line& line, int32_t time) {
  const int n = static_cast<int>(line.syllables.size());
  if (n == 0) return 0;
  const auto& s = line.syllables;
  // The search starts from the last result, so steady playback moves only a step or so, while a
  // jump in either direction still works.
  int k = std::clamp(line.current, 0, n - 1);
  while (k >= 0 && time < s[static_cast<size_t>(k)].time) --k;
  k = std::max(k, 0);
  while (k < n && s[static_cast<size_t>(k)].time <= time) ++k;
  int d = k - 1;
  // Before the first syllable the position runs up to it at one pixel per tick.
  if (d < 0) {
    line.current = -1;
    return s[0].left + (time - s[0].time);
  }
  const Syllable& last = s[static_cast<size_t>(n - 1)];
  // Past the end no syllable is current, but the last one still gives the speed, so x goes on
  // beyond its right edge.
  if (last.duration > 0 && time >= last.time + last.duration) d = n;
  const Syllable& from = s[static_cast<size_t>(std::min(d, n - 1))];
  // The target is the left edge of the next syllable, or the right edge of the last one. From x
  // 100 at tick 480 to x 140 at tick 960, tick 720 gives 100 + 40 * 240 / 480 = 120.
  int64_t t1 = from.time + from.duration, x1 = from.right;
  if (d + 1 < n) {
    t1 = s[static_cast<size_t>(d + 1)].time;
    x1 = s[static_cast<size_t>(d + 1)].left;
  }
  line.current = d;
  // A last syllable without duration would otherwise divide by zero.
  if (t1 == from.time) return from.left;
  return static_cast<int>(from.left + (x1 - from.left) * (int64_t{time} - from.time) / (t1 - from.time));
}

// Moves the syllables of all lines so that positions fit one common time axis, which a single ball
// needs. The first pass gathers in `at` an x for each start and end time, never falling as time
// goes on; the second moves each syllable right to at least the x of its time. Syllables only move
// right.
void CMidiKaraokeView::AlignLines(std::vector<Line>& lines) {
  std::map<int32_t, int> at;
  // The x of the latest known time at or before t, or 0 when there is none.
  const auto floorValue = [&at](int32_t t) {
    auto it = at.upper_bound(t);
    return it == at.begin() ? 0 : std::prev(it)->second;
  };
  // Enters x for time t and pushes everything from t on to the right when it would be overtaken.
  // With 480 at 50 and 960 at 100, placing 480 at 70 shifts both by 20, to 70 and 120.
  const auto place = [&at, &floorValue](int32_t t, int x0) {
    const int x = std::max(x0, floorValue(t));
    int ceiling = 0;
    if (!at.empty()) {
      auto it = at.lower_bound(t);
      ceiling = it == at.end() ? at.rbegin()->second : it->second;
    }
    const int shift = x - ceiling;
    if (shift > 0)
      for (auto it = at.lower_bound(t); it != at.end(); ++it) it->second += shift;
    at[t] = x;
  };
  for (const Line& line : lines)
    for (size_t i = 1; i < line.syllables.size(); ++i) {
      const Syllable& s = line.syllables[i];
      place(s.time, s.left);
      // The end is placed a full text width after the start, so a line with long text makes room
      // in the others as well.
      if (s.duration > 0) place(s.time + s.duration, at[s.time] + (s.right - s.left));
    }
  if (at.empty()) return;
  for (Line& line : lines)
    for (size_t i = 1; i < line.syllables.size(); ++i) {
      Syllable& s = line.syllables[i];
      const int width = s.right - s.left;
      const int shift = std::max(s.left, floorValue(s.time)) - s.left;
      s.left += shift;
      // Stretches the syllable to the common x of its end time; one without duration keeps its
      // width.
      if (s.duration > 0) s.right = std::max(s.right + shift, floorValue(s.time + s.duration));
      else s.right = s.left + width;
    }
}

// ---- The view -----------------------------------------------------------------------------------

CMidiKaraokeView::CMidiKaraokeView(QWidget* parent) : CMidiScrView(parent) {
  // RenderFrame fills the whole client area, so Qt need not clear the widget before painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The order matters: m_ballColor picks 0 for the ball on light backgrounds and 1 for the one on
  // dark ones.
  m_balls = {MakeBall(false), MakeBall(true)};
  ReadSettings();
  MapKaraokeCommands();
}

CMidiKaraokeView::~CMidiKaraokeView() = default;

// Text size and ball frequency are not read here but in OnUpdate, as they pass through their own
// conversions there.
void CMidiKaraokeView::ReadSettings() {
  m_scrollBall = ReadInt(kSetScrollBall, 0) == 1;
  m_showDashes = ReadBool(kSetShowDashes, false);
  m_background = ReadColor(kSetBackground, Rgb(255, 255, 255));
  m_lyricColor = ReadColor(kSetLyricText, Rgb(64, 0, 128));
  m_currentColor = ReadColor(kSetCurrentLyric, Rgb(255, 0, 128));
  m_ballColor = ReadInt(kSetBallColor, 0);
}

void CMidiKaraokeView::StoreInt(UINT id, int value) {
  if (IPropertiesOwner* p = Settings(id)) p->SetPrefInt(id, value);
}

void CMidiKaraokeView::SetTextSize(int size) {
  // m_hasFont lets the first call through even when the size equals the initial m_textSize;
  // otherwise no font would be set.
  if (size == m_textSize && m_hasFont) return;
  m_textSize = size;
  m_font = QFont("Liberation Serif");
  m_font.setPixelSize(size);
  m_font.setWeight(QFont::Normal);
  m_hasFont = true;
}

void CMidiKaraokeView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  // Runs the model hint once, so that font and lines exist before the first frame.
  OnUpdate(nullptr, kHintModel, nullptr);
}

void CMidiKaraokeView::OnUpdate(CView*, intptr_t hint, void* object) {
  if (hint == kHintModel) {
    ReadSettings();
    m_ballFrequency = BallFrequencyOfSetting(ReadInt(kSetBallFrequency, 0));
    // The font must be set before Layout, which measures every syllable with it.
    SetTextSize(TextSizeOfSetting(ReadInt(kSetTextSize, 2)));
    Layout();
    // Only the moving ball needs this: in the other mode each line scrolls with an offset of its
    // own.
    if (m_scrollBall) AlignLines(m_lines);
    update();
    return;
  }
  if (hint == kHintPlayTime) {
    auto* h = static_cast<CPlayTimeHint*>(object);
    if (!h || h->m_playedTick < 0 || h->m_playedTick == m_time) return;
    m_time = h->m_playedTick;
    update();
    return;
  }
  if (hint == kHintTransport) {
    // Stopped and back at the start (Stop, To beginning, the end of the song): nothing is
    // sung, and the lines wait at their start as before playback. A pause keeps its place.
    CMidi* midi = GetMidi();
    auto* player = midi ? dynamic_cast<CMidiPlayer*>(midi->PeekPlayer()) : nullptr;
    if (m_time >= 0 && (!player || (!player->IsPlaying() && player->IsResetState()))) {
      // A tick of -1 lies before every syllable that starts at 0 or later, so XAtTime makes none
      // current.
      m_time = -1;
      update();
    }
  }
}

// Finds the track's line or makes one at the track's global index, padding with blank lines if
// needed. The resize also cuts off lines at that index and beyond; Layout goes through all tracks
// and makes a line again for a later one that lost its own. The reference holds only until the
// next call that adds a line.
CMidiKaraokeView::Line& CMidiKaraokeView::LineOf(CMidiTrack* track) {
  for (Line& line : m_lines)
    if (line.track == track) return line;
  const size_t index = static_cast<size_t>(std::max(0, track->GetGlobalIndex()));
  m_lines.resize(index);
  m_lines.push_back(Line());
  m_lines.back().track = track;
  return m_lines.back();
}

void CMidiKaraokeView::Layout() {
  CMidi* midi = GetMidi();
  if (!midi) {
    m_lines.clear();
    return;
  }
  // Lines of tracks that went away are dropped; the rest are built again.
  std::vector<CMidiTrack*> tracks;
  for (int p = 0; p < midi->GetPartCount(); ++p) {
    CMidiPart* part = midi->GetPart(p);
    for (int i = 0; i < part->GetTrackCount(); ++i) tracks.push_back(part->GetTrack(static_cast<size_t>(i)));
  }
  // The old pointer is only compared, never followed, as its track may be gone. The slot stays as
  // a blank line without a track, which RenderFrame passes over.
  for (Line& line : m_lines)
    if (std::find(tracks.begin(), tracks.end(), line.track) == tracks.end()) line = Line();
  for (CMidiTrack* track : tracks) LayoutLine(LineOf(track), track->GetPart());
}

// Builds the syllables from left to right without gaps, each with its absolute tick and pixel
// range. The height grows only with real lyrics, so a track without any keeps height 0 and is
// neither drawn nor counted for the ball.
void CMidiKaraokeView::LayoutLine(Line& line, CMidiPart* part) {
  line.syllables.clear();
  line.current = -1;
  line.offset = -1;
  const QFontMetrics metrics(m_font);
  int x = 0, height = 0;
  CPlayOrder order;
  part->GetPlayOrder(order);
  // With a play order, a repeated system comes up once per pass with its own start tick, and the
  // pass number picks the verse. Without one, the systems run in score order with the first verse.
  const bool ordered = !order.IsEmpty();
  CMidiSystem* system = ordered ? order.GetMidiSystem(0) : part->GetFirstSystem();
  for (int entry = 0; system;) {
    const int32_t start = ordered ? order.GetStartTicks(entry) : system->GetStartTicks();
    int verse = ordered ? order.GetEntry(static_cast<unsigned>(entry)).pass : 0;
    if (CMidiMeasure* measure = system->GetMeasureOfTrack(line.track)) {
      const std::vector<LyricItem> items = CollectLyrics(measure);
      for (const LyricItem& item : items) {
        // A position with fewer verses lowers the verse for the rest of the bar.
        verse = std::min(verse, static_cast<int>(item.verses.size()) - 1);
        if (verse < 0) continue;
        const LyricVerse& v = item.verses[static_cast<size_t>(verse)];
        std::string text = DisplayText(v.text, v.separator, m_showDashes);
        // A syllable that ends in '-' joins the next one directly; after the others a space is
        // added and counted in the width.
        if (v.separator != '-') text += ' ';
        const int width = metrics.horizontalAdvance(QString::fromStdString(text));
        line.syllables.push_back({text, v.separator, item.time + start, item.duration, x, x + width});
        x += width;
        height = std::max(height, metrics.height());
      }
      // A bar without lyrics gets a blank stretch of fixed width, so the position keeps moving
      // through it.
      if (items.empty()) {
        line.syllables.push_back({std::string(), ' ', start, measure->GetLengthTicks(), x, x + kEmptyBarWidth});
        x += kEmptyBarWidth;
      }
    }
    if (ordered) {
      ++entry;
      system = entry < order.GetCount() ? order.GetMidiSystem(entry) : nullptr;
    } else {
      system = system->GetNext();
    }
  }
  line.width = x;
  line.height = height;
}

// ---- Drawing ------------------------------------------------------------------------------------

int64_t CMidiKaraokeView::DrawnColor(size_t line, size_t syllable) const {
  // -1 also stands for a syllable that was not drawn; the 64-bit result keeps it apart from any
  // 32-bit colour.
  if (line >= m_drawn.size() || syllable >= m_drawn[line].size()) return -1;
  return m_drawn[line][syllable];
}

const QImage& CMidiKaraokeView::RenderFrame() {
  const CRect c = GetClientRect();
  const QSize size(std::max(1, c.Width()), std::max(1, c.Height()));
  if (m_image.size() != size) m_image = QImage(size, QImage::Format_RGB32);
  m_image.fill(ToQColor(m_background));
  m_drawn.assign(m_lines.size(), {});
  CMidi* midi = GetMidi();
  if (!midi) return m_image;
  QPainter dc(&m_image);
  dc.setFont(m_font);
  const int width = size.width();
  const int ballX0 = width / 10;
  const int top0 = size.height() / 3;
  const int32_t t = m_time;
  int ballX = ballX0;
  // Here the text stands still and the ball travels at about the mean x of the lines. All lines
  // share m_pageOffset, which goes up by a page when the ball passes the right limit and comes
  // down again after a jump back.
  if (m_scrollBall) {
    int64_t sum = 0;
    int count = 0;
    for (Line& line : m_lines)
      if (line.track && line.height > 0) {
        sum += XAtTime(line, t);
        ++count;
      }
    const int g = count > 0 ? static_cast<int>((sum - 1) / count) : -1;
    const int page = std::max(1, width - ballX0);
    while (m_pageOffset > -ballX0 && g - m_pageOffset < ballX0) m_pageOffset = std::max(-ballX0, m_pageOffset - page);
    while (g - m_pageOffset > width - ballX0) m_pageOffset += page;
    ballX = g - m_pageOffset;
    for (Line& line : m_lines) line.offset = m_pageOffset;
  } else {
    // Here the ball stays at ballX0 and each line slides below it: with x = 250 and ballX0 = 80
    // the offset is 170, so that point is drawn at 80.
    for (Line& line : m_lines)
      if (line.track && line.height > 0) line.offset = XAtTime(line, t) - ballX0;
  }
  m_ballX = ballX;
  const int ballBottom = top0;
  // A tick of -1 counts as 0 here, which leaves the ball resting on the first line.
  const int ballTop = BallTop(std::max(0, t), midi->GetDivision(), m_ballFrequency, ballBottom);
  dc.drawImage(ballX, ballTop, m_balls[static_cast<size_t>(m_ballColor % 2)]);

  int top = top0;
  for (size_t li = 0; li < m_lines.size(); ++li) {
    Line& line = m_lines[li];
    if (!line.track || line.height <= 0) continue;
    const int bottom = top + line.height;
    const int n = static_cast<int>(line.syllables.size());
    // Syllables skipped below as out of sight keep the -1.
    m_drawn[li].assign(line.syllables.size(), -1);
    const auto draw = [&](int i, uint32_t color) {
      const Syllable& s = line.syllables[static_cast<size_t>(i)];
      m_drawn[li][static_cast<size_t>(i)] = color;
      if (s.text.empty()) return;
      dc.setPen(ToQColor(color));
      const QRect r(s.left - line.offset, top, s.right - s.left, line.height);
      dc.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(s.text));
    };
    const int k = line.current;
    // XAtTime may have left -1 or the syllable count here, and then nothing is drawn as current.
    if (k >= 0 && k < n) draw(k, m_currentColor);
    for (int i = std::min(k, n) - 1; i >= 0; --i) {
      const Syllable& s = line.syllables[static_cast<size_t>(i)];
      // Syllables run from left to right, so everything before this one is out of sight too.
      if (s.right - line.offset < 0) break;
      const int centre = (s.left - line.offset + s.right - line.offset) / 2;
      draw(i, FadeColor(m_background, m_lyricColor, centre, ballX));
    }
    // Starts at 0 when nothing is current yet, and does not run at all once the line is over.
    for (int i = std::max(k + 1, 0); i < n; ++i) {
      if (line.syllables[static_cast<size_t>(i)].left - line.offset > width) break;
      draw(i, m_lyricColor);
    }
    top = bottom;
  }
  return m_image;
}

void CMidiKaraokeView::paintEvent(QPaintEvent*) {
  const QImage& image = RenderFrame();
  QPainter p(this);
  p.drawImage(0, 0, image);
}

// ---- Commands -----------------------------------------------------------------------------------

void CMidiKaraokeView::MapKaraokeCommands() {
  MapCommandRange(
      kCmdLargest, kCmdSmallest,
      [this](UINT id) {
        // Stored as an index counted from the smallest size; TextSizeOfSetting turns it into
        // pixels.
        StoreInt(kSetTextSize, static_cast<int>(kCmdSmallest - id));
        SetTextSize(TextSizeOfSetting(static_cast<int>(kCmdSmallest - id)));
        Reload();
      },
      [this](CCmdUI& ui) { ui.SetCheck(TextSizeOfSetting(static_cast<int>(kCmdSmallest - ui.GetId())) == m_textSize); });
  MapCommandRange(
      kCmdQuarter, kCmdSixteenth,
      [this](UINT id) {
        StoreInt(kSetBallFrequency, static_cast<int>(id - kCmdQuarter));
        Reload();
      },
      [this](CCmdUI& ui) { ui.SetCheck(BallFrequencyOfSetting(static_cast<int>(ui.GetId() - kCmdQuarter)) == m_ballFrequency); });
  MapCommandRange(
      kCmdScrollLyrics, kCmdScrollBall,
      [this](UINT id) {
        StoreInt(kSetScrollBall, id == kCmdScrollBall ? 1 : 0);
        Reload();
      },
      [this](CCmdUI& ui) { ui.SetCheck((ui.GetId() == kCmdScrollBall) == m_scrollBall); });
  MapCommand(
      kCmdShowDashes,
      [this](UINT) {
        if (IPropertiesOwner* p = Settings(kSetShowDashes)) p->SetPrefBool(kSetShowDashes, !m_showDashes);
        Reload();
      },
      [this](CCmdUI& ui) { ui.SetCheck(m_showDashes); });
  // One handler serves three neighbouring ids; the middle one falls through to the current lyric's
  // colour.
  MapCommandRange(kCmdBackground, kCmdLyricText, [this](UINT id) {
    const UINT setting = id == kCmdBackground ? kSetBackground : id == kCmdLyricText ? kSetLyricText : kSetCurrentLyric;
    const uint32_t now = setting == kSetBackground ? m_background : setting == kSetLyricText ? m_lyricColor : m_currentColor;
    const QColor chosen = QColorDialog::getColor(ToQColor(now), this);
    // Cancelling the dialog returns an invalid colour, and the setting stays as it is.
    if (!chosen.isValid()) return;
    if (IPropertiesOwner* p = Settings(setting)) p->SetPrefDword(setting, FromQColor(chosen));
    Reload();
  });
}

}  // namespace cant::midieditor
