/*
 * Builds and runs the playback console: general volume, transposition, tempo, position and
 * transport above a scrolling panel with one strip of controls per instrument. SetMidi takes the
 * song and Reload reads it into the general controls, rebuilds the strips and fits the window to
 * them. User changes go to the song, the player or the device manager through the cant::console
 * helpers, or out through onCommand, and several handlers then read the result back so that the
 * controls show what was stored. The strips hold plain pointers to tracks and instruments, so
 * RefreshStripValues checks that they still match the song before it reads them. Strip widgets are
 * deleted by a rebuild, which is why refreshes started from their own signals are queued.
 */
#include "midieditor/console/MidiConsoleWindow.h"

#include <QTimer>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "midi/events/MidiMetaEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ModelSeams.h"
#include "app/framework/MessageBox.h"
#include "base/StringTable.h"
#include "midieditor/console/ConsoleWidgets.h"
#include "midieditor/dialogs/TrackSettings.h"
#include "midieditor/eventlist/MidiParamEditors.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayer.h"
#include "tools/instruments/ui/InstrumentTemplatesDialog.h"

namespace {

constexpr int kTrackPicture = 761;

// Calls back when the watched widget is double-clicked, in place of its own handling.
class DoubleClickFilter : public QObject {
 public:
  // The parent owns the filter. Callers pass the watched widget itself, so filter and widget go
  // together.
  DoubleClickFilter(std::function<void()> clicked, QObject* parent) : QObject(parent), m_clicked(std::move(clicked)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The first click of a double click has already reached the button and run its clicked
    // handler; the callback then sets the final state.
    if (event->type() != QEvent::MouseButtonDblClick) return QObject::eventFilter(watched, event);
    m_clicked();
    return true;
  }

 private:
  std::function<void()> m_clicked;
};

// Calls back when the watched widget is clicked.
class ClickFilter : public QObject {
 public:
  ClickFilter(std::function<void()> clicked, QObject* parent) : QObject(parent), m_clicked(std::move(clicked)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Acts on the release, not the press, and for the left button alone; other buttons go on to
    // the widget.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      m_clicked();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_clicked;
};
constexpr int kThumbPicture = 763;

QColor Shift(const QColor& c, int amount) {
  // Each channel is clamped by itself, as QColor takes 0 to 255: 250 raised by 10 gives 255, and 3
  // lowered by 5 gives 0.
  return QColor(std::clamp(c.red() + amount, 0, 255), std::clamp(c.green() + amount, 0, 255),
                std::clamp(c.blue() + amount, 0, 255));
}

void Fill(QComboBox* box, const std::vector<cant::console::ComboItem>& items, int select) {
  box->clear();
  for (const auto& item : items) box->addItem(QString::fromStdString(item.text), item.data);
  // Looks the selection up by the item's data, not by its row. A value that is not in the list
  // selects the first item. Handlers here listen to activated, which Qt sends for user choices, so
  // filling a box does not write back to the song.
  const int at = box->findData(select);
  box->setCurrentIndex(at >= 0 ? at : 0);
}

CMCScrollBar* Slider(QWidget* parent, const char* id, int minimum, int maximum) {
  auto* s = new CMCScrollBar(Qt::Horizontal, parent);
  s->setObjectName(id);
  // The range and the pictures are set here; the caller adds onScroll where the slider should
  // react.
  s->SetBitmaps(kTrackPicture, kThumbPicture);
  s->SetScrollRange(minimum, maximum);
  s->setMinimumWidth(90);
  return s;
}

// Makes a transport button named by its command number. At least two pictures are required, since
// the first two are read without a check; any left out are passed as 0.
CMCButton* Transport(QWidget* parent, int id, std::initializer_list<int> pictures, int hover, int disabled = 0) {
  auto* b = new CMCButton(parent);
  b->setObjectName(QString::number(id));
  const std::vector<int> p(pictures);
  b->SetBitmaps(p[0], p[1], p.size() > 2 ? p[2] : 0, p.size() > 3 ? p[3] : 0, p.size() > 4 ? p[4] : 0,
                p.size() > 5 ? p[5] : 0);
  b->SetHoverBitmaps(hover);
  if (disabled) b->SetDisabledBitmaps(disabled);
  // The size is frozen after the pictures are set, because the hint is taken from the button as it
  // stands then.
  b->setFixedSize(b->sizeHint());
  return b;
}

// The value a scroll code gives a slider: line and page steps, the ends, the thumb.
int Stepped(const CMCScrollBar* bar, int code, int position, int line, int page) {
  // Starts from the bar's present value; `position` counts for the two thumb codes alone. On the
  // tempo slider (20 to 300) a page down from 295 gives 305, which the clamp at the end brings
  // back to 300.
  int value = bar->GetScrollPos();
  switch (code) {
    case CMCScrollBar::kLineUp: value -= line; break;
    case CMCScrollBar::kLineDown: value += line; break;
    case CMCScrollBar::kPageUp: value -= page; break;
    case CMCScrollBar::kPageDown: value += page; break;
    case CMCScrollBar::kThumbPosition:
    case CMCScrollBar::kThumbTrack: value = position; break;
    case CMCScrollBar::kTop: value = bar->GetMinimum(); break;
    case CMCScrollBar::kBottom: value = bar->GetMaximum(); break;
    // An unknown code leaves the value where it is, still clamped to the range.
    default: break;
  }
  return std::clamp(value, bar->GetMinimum(), bar->GetMaximum());
}

// Null without a song, without a player, or with a player of another type; callers then fall back
// to the song's own values.
CMidiPlayer* PlayerOf(CMidi* song) { return song ? dynamic_cast<CMidiPlayer*>(song->PeekPlayer()) : nullptr; }

// Grid columns from left to right, in the order of the titles in BuildStrips. Each value column
// must directly follow its slider's, because the label is placed at the slider's column plus one.
enum Column { kTrack, kChannelBox, kName, kChannel, kPort, kLock, kInstrument, kMute, kSolo, kVolume, kVolumeValue,
              kPan, kPanValue, kTranspose, kColumnCount };

}  // namespace

// Creates the general controls and their connections once; the strips come later with Reload.
// There is no song yet, so the handlers that need one test m_song when they run.
CMidiConsoleWindow::CMidiConsoleWindow(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName("20609");
  setWindowTitle("PLAYBACK CONSOLE");
  setAutoFillBackground(true);
  auto* top = new QVBoxLayout(this);

  // General volume and its port, general transposition.
  auto* general = new QGridLayout;
  general->addWidget(new QLabel("General Volume:", this), 0, 0);
  m_volume = Slider(this, "20888", 0, 100);
  general->addWidget(m_volume, 0, 1);
  m_volumeText = new QLabel("100%", this);
  m_volumeText->setObjectName("1118");
  m_volumeText->setMinimumWidth(40);
  general->addWidget(m_volumeText, 0, 2);
  general->addWidget(new QLabel("of MIDI port:", this), 0, 3);
  m_port = new CMCComboBox(this);
  m_port->setObjectName("21131");
  general->addWidget(m_port, 0, 4);
  // Which side of a stereo port's volume a change writes.
  auto* sides = new QHBoxLayout;
  // Goes through the addresses of the members because the buttons are created in this loop. Both
  // start ticked.
  for (auto [box, text, id] : {std::tuple{&m_left, "L", "20992"}, std::tuple{&m_right, "R", "20993"}}) {
    *box = new QPushButton(text, this);
    (*box)->setObjectName(id);
    (*box)->setCheckable(true);
    (*box)->setChecked(true);
    (*box)->setFixedWidth(24);
    sides->addWidget(*box);
  }
  general->addLayout(sides, 1, 4, Qt::AlignLeft);
  general->addWidget(new QLabel("General transposition by:", this), 1, 0);
  m_transposition = new CMCComboBox(this);
  m_transposition->setObjectName("21129");
  general->addWidget(m_transposition, 1, 1);
  general->addWidget(new QLabel("halftones", this), 1, 2);

  // Tempo and position with the transport.
  general->addWidget(new QLabel("Tempo:", this), 2, 0);
  m_tempo = Slider(this, "20889", 20, 300);
  general->addWidget(m_tempo, 2, 1);
  m_tempoText = new QLabel(" 00", this);
  m_tempoText->setObjectName("1125");
  general->addWidget(m_tempoText, 2, 2);
  m_defaultTempo = new QPushButton("Default Tempo", this);
  m_defaultTempo->setObjectName("2109");
  general->addWidget(m_defaultTempo, 2, 3);
  general->addWidget(new QLabel("Measure/Beat:", this), 3, 0);
  // The range stays empty until Reload takes it from the song's play range.
  m_position = Slider(this, "21103", 0, 0);
  general->addWidget(m_position, 3, 1);
  m_positionText = new QLabel("0 : 0", this);
  m_positionText->setObjectName("1128");
  general->addWidget(m_positionText, 3, 2);
  auto* transport = new QHBoxLayout;
  m_rewind = Transport(this, kRewind, {661, 660}, 663);
  m_play = Transport(this, kPlay, {653, 652, 655, 652, 652, 652}, 655);
  m_stop = Transport(this, kStop, {666, 666, 665, 664}, 667);
  m_record = Transport(this, kRecord, {657, 656, 656, 656}, 659, 658);
  m_stop->SetHoverBitmaps(0, 667);
  for (CMCButton* b : {m_rewind, m_play, m_stop, m_record}) transport->addWidget(b);
  transport->addStretch(1);
  general->addLayout(transport, 3, 3, 1, 2);

  auto* buttons = new QVBoxLayout;
  auto* defaults = new QPushButton("Default", this);
  defaults->setObjectName("20994");
  auto* close = new QPushButton("Close", this);
  close->setObjectName("20991");
  m_lock = new QPushButton("Lock", this);
  m_lock->setObjectName("21033");
  m_lock->setCheckable(true);
  auto* instruments = new QPushButton("Set Instrument ...", this);
  instruments->setObjectName("21032");
  for (QPushButton* b : {close, defaults, m_lock, instruments}) buttons->addWidget(b);
  // The device manager's instrument settings; the strips show their names afresh.
  connect(instruments, &QPushButton::clicked, this, [this] {
    // Without a device manager no dialog opens, but the strips are still reloaded. Reload can be
    // called directly here, since this button is not one of the strip widgets it deletes.
    if (CMidiDeviceManager* devices = CMidiDeviceManager::Get()) devices->EditInstrumentSettings();
    Reload();
  });
  general->addLayout(buttons, 0, 5, 4, 1);
  general->setColumnStretch(4, 1);
  top->addLayout(general);

  // Goes through closeEvent, the same way as Escape.
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(defaults, &QPushButton::clicked, this, [this] {
    // Sent without asking for a song, unlike the tempo and transport commands below, so the
    // receiver must expect kDefault with none set.
    if (onCommand) onCommand(kDefault);
  });
  connect(m_defaultTempo, &QPushButton::clicked, this, [this] {
    if (m_song && onCommand) onCommand(kDefaultTempo);
  });
  for (auto [button, command] : {std::pair{m_rewind, kRewind}, std::pair{m_play, kPlay}, std::pair{m_stop, kStop},
                                 std::pair{m_record, kRecord}})
    connect(button, &QAbstractButton::clicked, this, [this, command = command] {
      // Both are tested at the click, as the song can change and the callback be set after the
      // window is built.
      if (m_song && onCommand) onCommand(command);
    });
  connect(m_lock, &QPushButton::clicked, this, [this](bool on) {
    if (m_song) m_song->SetInstrumentsLocked(on);
  });
  connect(m_transposition, &QComboBox::activated, this, [this](int index) {
    // The helper answers the value the song now has, and the box is set from that answer rather
    // than from the row chosen.
    const int stored = cant::console::ApplyGeneralTransposition(m_song, m_transposition->itemData(index).toInt());
    m_transposition->setCurrentIndex(m_transposition->findData(stored));
  });
  // Choosing a port writes nothing; it reads the volume of that port into the slider and the side
  // boxes.
  connect(m_port, &QComboBox::activated, this, [this](int) { ShowGeneralVolume(); });
  for (auto [clicked, other] : {std::pair{&m_left, &m_right}, std::pair{&m_right, &m_left}})
    connect(*clicked, &QPushButton::clicked, this, [this, clicked = *clicked, other = *other] {
      // The click already toggled the box: put it back and toggle by the rule.
      bool c = !clicked->isChecked(), o = other->isChecked();
      // For a click on a ticked box, Qt has already cleared it, so `c` is turned back to true
      // before the rule is applied to the pair. setChecked does not send clicked, so writing the
      // result does not call this handler again.
      cant::console::ToggleSide(c, o);
      clicked->setChecked(c);
      other->setChecked(o);
      ShowGeneralVolume();
    });
  // A double click ticks that side alone.
  for (auto [alone, other] : {std::pair{m_left, m_right}, std::pair{m_right, m_left}})
    alone->installEventFilter(new DoubleClickFilter(
        [this, alone = alone, other = other] {
          // An event filter also sees the mouse events of a disabled button, so the state has to
          // be tested here.
          if (!alone->isEnabled()) return;
          alone->setChecked(true);
          other->setChecked(false);
          ShowGeneralVolume();
        },
        alone));
  m_volume->onScroll = [this](int code, int position) {
    // The end of a scroll brings no new value. The steps are 1 percent for a line and 10 for a
    // page.
    if (code != CMCScrollBar::kEndScroll) SetGeneralVolume(Stepped(m_volume, code, position, 1, 10));
  };
  m_tempo->onScroll = [this](int code, int position) {
    // The steps are 1 and 10 beats per minute, within the slider's 20 to 300.
    if (m_song && code != CMCScrollBar::kEndScroll) SetTempo(Stepped(m_tempo, code, position, 1, 10));
  };
  m_position->onScroll = [this](int code, int position) { OnPositionScroll(code, position); };

  // The layout and, below, the scroll area are kept because FitToStrips measures the window from
  // their sizes.
  m_general = general;
  auto* scroll = new QScrollArea(this);
  m_scroll = scroll;
  // Lets the panel grow with the scroll area, so the strip bands reach its full width.
  scroll->setWidgetResizable(true);
  m_panel = new QWidget(scroll);
  m_panel->setObjectName("1139");
  m_grid = new QGridLayout(m_panel);
  m_grid->setVerticalSpacing(0);
  scroll->setWidget(m_panel);
  top->addWidget(scroll, 1);
  setCursor(CMCResourceCache::GetCursor(219));
  // A first size only; FitToStrips sets the real one at each Reload.
  resize(kWidth, 460);
}

QComboBox* CMidiConsoleWindow::GetTranspositionBox() const { return m_transposition; }
QComboBox* CMidiConsoleWindow::GetPortBox() const { return m_port; }

CMCButton* CMidiConsoleWindow::GetButton(Command command) const {
  // Covers the four transport buttons; any other command gives null.
  switch (command) {
    case kRewind: return m_rewind;
    case kStop: return m_stop;
    case kPlay: return m_play;
    case kRecord: return m_record;
    default: return nullptr;
  }
}

void CMidiConsoleWindow::SetMidi(CMidi* song) {
  // The song is held as a plain pointer and is not deleted here; null empties the console. A song
  // that goes away must be replaced through this method first.
  m_song = song;
  // Has to come before Reload, which shows the instruments' channels in the strips.
  if (m_song) m_song->ValidateInstrumentChannels();
  Reload();
}

void CMidiConsoleWindow::Reload() {
  // Reads everything from the song again and deletes the strip widgets, so it must not run inside
  // a signal of one of them; RefreshStripValues defers it for that reason.
  UpdateTransportState(m_song && m_song->IsPlaying(), m_song && m_song->CanStartPlayback(),
                       m_song && m_song->IsRecording());
  Fill(m_transposition, cant::console::TranspositionItems(), m_song ? m_song->GetGlobalTranspose() : 0);
  // Without a device manager the port box keeps the entries it had.
  if (CMidiDeviceManager* devices = CMidiDeviceManager::Get())
    Fill(m_port, cant::console::PortItems(devices->GetOutputs(), devices->GetOutputMask(), 1, true), -1);
  if (m_song) {
    // A negative end of the play range counts as 0, so the slider does not reach below the song's
    // start.
    m_position->SetScrollRange(std::max(m_song->GetPlayRangeStartTicks(), 0),
                               std::max(m_song->GetPlayRangeEndTicks(), 0));
    const CMidiPlayer* player = PlayerOf(m_song);
    // A player knows where playback stands; without one the song's stored start position is shown.
    // A negative tick from the player becomes 0.
    const int32_t tick = player ? std::max(player->GetCurrentTick(), 0) : m_song->GetPlayStartPosition();
    m_position->SetScrollPos(tick);
    m_positionText->setText(PositionText(tick));
    ReadTempo();
  }
  // Both sides again at every reload.
  m_left->setChecked(true);
  m_right->setChecked(true);
  // Needs the port box filled and both sides ticked, as it reads the volume through them.
  ShowGeneralVolume();
  const bool scored = m_song && m_song->GetScore();
  m_lock->setVisible(scored);
  m_lock->setChecked(m_song && m_song->AreInstrumentsLocked());
  // With a score the tempo is the score's: its button replaces the slider.
  m_tempo->setVisible(!scored);
  m_defaultTempo->setVisible(scored);
  BuildStrips();
  // Comes last, because the strips decide the size of the window.
  FitToStrips();
}

QRect CMidiConsoleWindow::FitIntoArea(QRect window, const QRect& area, const QSize& minimum) {
  // First cuts the window to the area. A window wholly outside ends up with a negative width or
  // height, which the minimum checks below repair as well.
  window.setLeft(std::max(window.left(), area.left()));
  window.setTop(std::max(window.top(), area.top()));
  window.setRight(std::min(window.right(), area.right()));
  window.setBottom(std::min(window.bottom(), area.bottom()));
  if (window.width() < minimum.width()) {
    // Room is won by moving the left edge first. With an area from 0 to 1919 and a minimum of 800,
    // a window 900 wide at 1800 is cut to 1800..1919, 120 wide; its left edge then moves to 1919 +
    // 1 - 800 = 1120.
    window.setLeft(std::max(window.right() + 1 - minimum.width(), area.left()));
    // In an area narrower than the minimum the left edge stops at the area's, and the window runs
    // out over the right side.
    if (window.width() < minimum.width()) window.setRight(window.left() + minimum.width() - 1);
  }
  if (window.height() < minimum.height()) {
    // The same for the height: the top edge moves up first, and the bottom edge gives way when
    // that is not enough.
    window.setTop(std::max(window.bottom() + 1 - minimum.height(), area.top()));
    if (window.height() < minimum.height()) window.setBottom(window.top() + minimum.height() - 1);
  }
  return window;
}

void CMidiConsoleWindow::FitToStrips() {
  // The width is the general controls' and the strips' width, always; the height never
  // less than the general controls and, room allowing, enough for every strip.
  const QMargins margins = layout()->contentsMargins();
  // The height of all that lies above the scroll area.
  const int top = margins.top() + m_general->sizeHint().height() + layout()->spacing();
  const int width = std::max({kWidth, m_general->sizeHint().width() + margins.left() + margins.right(),
                              m_panel->sizeHint().width() + 2 * m_scroll->frameWidth() + margins.left() + margins.right()});
  // Width and minimum height must be set before minimumSize() is read below, since FitIntoArea
  // takes its lower bounds from there.
  setFixedWidth(width);
  // No strip is counted in, so on a low screen the scroll area shrinks and scrolls while the
  // general controls stay whole.
  setMinimumHeight(top + margins.bottom());
  const int full = top + m_panel->sizeHint().height() + 2 * m_scroll->frameWidth() + margins.bottom();
  QRect wanted(pos(), QSize(width, full));
  // The position is kept as far as the free area of the screen allows; without a screen the wanted
  // size is used uncut.
  if (const QScreen* s = screen()) wanted = FitIntoArea(wanted, s->availableGeometry(), minimumSize());
  setGeometry(wanted);
}

void CMidiConsoleWindow::EnableDefaultTempo(bool on) { m_defaultTempo->setEnabled(on); }

void CMidiConsoleWindow::UpdateTransportState(bool playing, bool canStart, bool recordingOrArmed) {
  // Play has three states: 2 while playing, 1 when it can start, else 0. Stop is on in both of the
  // first two, so a stopped song that can play gives play 1 and stop 1.
  m_play->SetState(playing ? 2 : canStart ? 1 : 0);
  m_stop->SetState(playing || canStart ? 1 : 0);
  m_record->SetState(recordingOrArmed ? 1 : 0);
}

QString CMidiConsoleWindow::PositionText(int32_t tick) const {
  // The song counts bars and beats from 0 and the display from 1. Without a song the zeros stay
  // and the text is "1:1". The ticks left over within the beat are not shown.
  int32_t bar = 0, beat = 0, rest = 0;
  if (m_song) m_song->TicksToBarBeatTick(tick, &bar, &beat, &rest);
  return QString::asprintf("%d:%d", bar + 1, beat + 1);
}

void CMidiConsoleWindow::UpdatePlayPosition(int32_t tick) {
  // Right after a drag the next two reports are of the old position.
  if (m_position->IsDragging()) {
    // Set again by each report during a drag, so the count starts from 2 whenever the drag ends.
    // The following reports lower it to 1 and 0 and are dropped; the third moves the slider again.
    m_positionGuard = 2;
    return;
  }
  if (m_positionGuard > 0) {
    --m_positionGuard;
    return;
  }
  tick = std::max(tick, 0);
  m_position->SetScrollPos(tick);
  m_positionText->setText(PositionText(tick));
}

void CMidiConsoleWindow::OnPositionScroll(int code, int position) {
  if (!m_song || code == CMCScrollBar::kEndScroll) return;
  // Steps are measured in the song's division: at 480 a line moves 480 ticks and a page 3840. The
  // lower bound of 1 keeps the steps from being zero.
  const int division = std::max(m_song->GetDivision(), 1);
  // While the thumb is dragged only the text follows; the position is set once, when the thumb is
  // let go.
  if (code == CMCScrollBar::kThumbTrack) {
    m_positionText->setText(PositionText(position));
    return;
  }
  const int value = Stepped(m_position, code, position, division, 8 * division);
  m_position->SetScrollPos(value);
  m_positionText->setText(PositionText(value));
  // Covers a drag during which no report came in, so UpdatePlayPosition had no chance to set the
  // guard.
  if (code == CMCScrollBar::kThumbPosition) m_positionGuard = 2;
  // With a player the jump happens there at once; without one it becomes the place where playback
  // will start.
  if (CMidiPlayer* player = PlayerOf(m_song)) player->SetPosition(value);
  else m_song->SetPlayStartPosition(value);
}

void CMidiConsoleWindow::ReadTempo() {
  if (!m_song) return;
  const CMidiPlayer* player = PlayerOf(m_song);
  // The player's tempo goes first, then the song's tempo event, then 500000 microseconds per beat,
  // the MIDI default of 120 beats per minute.
  const int32_t microseconds = player                    ? player->GetTempo()
                               : m_song->GetTempoEvent() ? m_song->GetTempoEvent()->GetMicroseconds()
                                                         : 500000;
  // Whole division drops the fraction: 434783 microseconds is just under 138 and shows as 137. A
  // tempo of zero or less shows 0 instead of dividing by it.
  ShowTempo(microseconds > 0 ? 60000000 / microseconds : 0);
}

void CMidiConsoleWindow::ShowTempo(int32_t bpm) {
  m_tempoText->setText(QString::asprintf("%3d", bpm));
  m_tempo->SetScrollPos(bpm);
}

void CMidiConsoleWindow::SetTempo(int bpm) {
  // The override belongs to the player. Without one just the display changes, until ReadTempo
  // shows the song's tempo again.
  if (CMidiPlayer* player = PlayerOf(m_song)) player->SetTempoOverride(bpm);
  ShowTempo(bpm);
}

void CMidiConsoleWindow::ShowGeneralVolume() {
  CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  // Without a song or a device manager this default view is what the controls show.
  cant::console::GeneralVolume view;
  if (m_song && devices) {
    // A box with no selection stands for port -1, here and in SetGeneralVolume.
    const int port = m_port->currentIndex() >= 0 ? m_port->currentData().toInt() : -1;
    view = cant::console::ReadGeneralVolume(m_song, devices->Outputs(), devices->GetOutputMask(), port,
                                            m_left->isChecked(), m_right->isChecked());
  }
  // The reading may change which sides are ticked and whether they can be used, so the boxes are
  // set from it and not just read.
  m_left->setChecked(view.left);
  m_right->setChecked(view.right);
  m_left->setEnabled(view.sidesEnabled);
  m_right->setEnabled(view.sidesEnabled);
  const int32_t shown = view.shown;
  // The volume runs from 0 to 65535 and is rounded to the nearest percent: 32768 gives 50.
  const int percent = static_cast<int>(std::lround(shown * 100.0 / 65535.0));
  m_volume->SetScrollPos(percent);
  m_volumeText->setText(QString::asprintf("%d%%", percent));
}

void CMidiConsoleWindow::SetGeneralVolume(int percent) {
  CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  if (m_song && devices) {
    const int port = m_port->currentIndex() >= 0 ? m_port->currentData().toInt() : -1;
    // Uses the same port and sides as the reading in ShowGeneralVolume, which then shows what the
    // outputs report and may move the slider off the value asked for.
    cant::console::WriteGeneralVolume(m_song, devices->Outputs(), devices->GetOutputMask(), port,
                                      m_left->isChecked(), m_right->isChecked(), percent);
  }
  m_volume->SetScrollPos(percent);
  ShowGeneralVolume();
}

void CMidiConsoleWindow::BuildStrips() {
  // Deleting a widget also ends its connections and the filters it owns. The control records point
  // to these widgets and are cleared with them before anything new is built.
  for (QWidget* w : m_stripWidgets) delete w;
  m_stripWidgets.clear();
  m_controls.clear();
  m_strips = cant::console::BuildStrips(m_song);
  const bool scored = m_song && m_song->GetScore();
  // One title per Column value, in that order; the value columns have none, and neither has the
  // lock column without a score.
  const char* titles[] = {"Track", "Voice", "Part Name", "Chan", "Port", scored ? "Lock" : "", "Instrument",
                          "Mute",  "Solo",  "Volume",    "",     "Pan",  "",     "Transp."};
  for (int c = 0; c < kColumnCount; ++c) {
    QWidget* title = nullptr;
    if (c == 2 && scored) {
      // A score's parts have a manager of their own: the heading opens it.
      auto* button = new QPushButton(titles[c], m_panel);
      button->setObjectName(QString::number(kPartName));
      // A click on the heading leaves the keyboard focus where it was.
      button->setFocusPolicy(Qt::NoFocus);
      connect(button, &QPushButton::clicked, this, [this] {
        if (onCommand) onCommand(kPartName);
      });
      title = button;
    } else {
      auto* label = new QLabel(titles[c], m_panel);
      if (c == 2) label->setObjectName("1131");
      title = label;
    }
    m_grid->addWidget(title, 0, c);
    m_stripWidgets.push_back(title);
  }
  const QColor face = palette().color(QPalette::Window);
  for (size_t i = 0; i < m_strips.size(); ++i) {
    const auto& strip = m_strips[i];
    const int row = static_cast<int>(i) + 1;
    CMidiInstrument* instrument = strip.instrument;
    // The two bands lie around the window's own colour: a grey of 240 gives 250 for band 0 and 235
    // for the other.
    const QColor band = Shift(face, strip.band == 0 ? 10 : -5);
    // Made before the controls of its row and spread over all columns, so it lies beneath them.
    auto* background = new QWidget(m_panel);
    background->setAutoFillBackground(true);
    QPalette bp = background->palette();
    bp.setColor(QPalette::Window, band);
    background->setPalette(bp);
    m_grid->addWidget(background, row, 0, 1, kColumnCount);
    m_stripWidgets.push_back(background);
    // Also records the widget for the next rebuild; one placed in the grid without this would stay
    // behind when the strips are deleted.
    auto add = [&](QWidget* w, int column) {
      m_grid->addWidget(w, row, column);
      m_stripWidgets.push_back(w);
    };
    add(new QLabel(QString::number(strip.track->GetTrackIndex()), m_panel), kTrack);
    auto* channel = new QLabel(m_panel);
    channel->setObjectName("21201");
    channel->setAlignment(Qt::AlignCenter);
    channel->setAutoFillBackground(true);
    channel->setMinimumWidth(24);
    PaintChannelBox(channel, instrument);
    // A click asks for the voice's colour.
    channel->installEventFilter(new ClickFilter([this, instrument] { OnChannelBox(instrument); }, channel));
    add(channel, kChannelBox);
    CMidiTrack* track = strip.track;
    QLineEdit* name = nullptr;
    QComboBox* partName = nullptr;
    if (!scored) {
      name = new QLineEdit(QString::fromStdString(track->GetName()), m_panel);
      name->setObjectName("21203");
      name->setMinimumWidth(110);
      add(name, kName);
      // A new name, when the edit is left: one step "Change staff name".
      connect(name, &QLineEdit::editingFinished, this, [this, name, track] {
        // The signal also comes when the edit is left unchanged, and that must not make an undo
        // step.
        if (name->text().toStdString() == track->GetName()) return;
        CUndoTransaction* transaction = m_song ? m_song->GetUndoTransaction() : nullptr;
        // Without a transaction from the song the track is not renamed.
        if (transaction) cant::midiedit::ApplyTrackProperties(transaction, track, name->text().toStdString(), 0);
      });
    } else {
      // A staff's track: the part names of the score and its templates to choose or type.
      partName = new QComboBox(m_panel);
      partName->setObjectName("21204");
      partName->setEditable(true);
      // A typed name is not added to the list by Qt; FillPartNames makes the list from the score.
      partName->setInsertPolicy(QComboBox::NoInsert);
      partName->setMinimumWidth(110);
      FillPartNames(partName, track);
      add(partName, kName);
      const auto apply = [this, partName, track] {
        // Leaving the edit and choosing an entry both arrive here; when the helper answers false,
        // nothing is refreshed.
        if (!cant::console::ApplyPartName(m_song, track, partName->currentText().toStdString())) return;
        cant::midiedit::UpdateSongViews(m_song);
        // Queued, because the refresh may clear and refill the very box whose signal is being
        // handled.
        QMetaObject::invokeMethod(this, [this] { RefreshStripValues(); }, Qt::QueuedConnection);
      };
      connect(partName->lineEdit(), &QLineEdit::editingFinished, this, apply);
      connect(partName, &QComboBox::activated, this, apply);
    }
    auto* channels = new CMCComboBox(m_panel);
    channels->setObjectName("21204");
    // Shows 1 to 16 and stores 0 to 15. The row therefore equals the channel, so the box can be
    // set by index.
    for (int c = 1; c <= 16; ++c) channels->addItem(QString::number(c), c - 1);
    channels->setCurrentIndex(instrument->GetChannel());
    add(channels, kChannel);
    auto* ports = new CMCComboBox(m_panel);
    ports->setObjectName("21205");
    // Without a device manager the instrument's own port is the single entry, as a letter: port 0
    // is A, port 2 is C.
    if (CMidiDeviceManager* devices = CMidiDeviceManager::Get())
      Fill(ports, cant::console::PortItems(devices->GetOutputs(), devices->GetOutputMask(), 1, false),
           instrument->GetPort());
    else
      ports->addItem(QString(QChar('A' + instrument->GetPort())), instrument->GetPort());
    add(ports, kPort);
    // A channel or port chosen: the instrument moves there.
    const auto move = [this, instrument, channels, ports](int) {
      CMidiDeviceManager* devices = CMidiDeviceManager::Get();
      // Both boxes are read whichever one was used, since the move needs the port and channel
      // together.
      const int port = ports->currentData().toInt(), channel = channels->currentData().toInt();
      if (devices && (port != instrument->GetPort() || channel != instrument->GetChannel()) &&
          devices->MoveInstrument(instrument, port, channel)) {
        cant::midiedit::UpdateSongViews(m_song);
      }
      // Set from the instrument whether or not it moved, so a refused move puts both boxes back.
      channels->setCurrentIndex(instrument->GetChannel());
      const int at = ports->findData(instrument->GetPort());
      if (at >= 0) ports->setCurrentIndex(at);
    };
    connect(channels, &QComboBox::activated, this, move);
    connect(ports, &QComboBox::activated, this, move);
    auto box = [&](const char* id, int normal, int checked, bool on, int column) {
      auto* b = new CMCCheckBox(m_panel);
      b->setObjectName(id);
      b->SetBitmaps(normal, checked);
      b->setFixedSize(b->sizeHint());
      b->setChecked(on);
      add(b, column);
      return b;
    };
    CMCCheckBox* lock = box("21206", 20813, 20814, instrument->IsLocked(), kLock);
    // The lock of port and channel belongs to a score's staves.
    lock->setVisible(scored);
    connect(lock, &QAbstractButton::clicked, this, [this, instrument](bool on) {
      // Ticking locks this instrument alone and leaves the song's lock as it is.
      instrument->SetLocked(on);
      // Unlocking one instrument ends the lock of the whole song.
      if (!on && m_song) {
        m_song->SetInstrumentsLocked(false);
        m_lock->setChecked(false);
      }
    });
    auto* program = new CMCComboBox(m_panel);
    program->setObjectName("21207");
    for (const std::string& text : cant::console::ProgramNames(instrument)) program->addItem(QString::fromStdString(text));
    // The row is the program number; a program outside 0 to 127 shows the nearest end of the list.
    program->setCurrentIndex(std::clamp(instrument->GetProgram(), 0, 127));
    program->setMinimumWidth(130);
    add(program, kInstrument);
    connect(program, &QComboBox::activated, this, [this, instrument, track, program](int index) {
      // Whether the song is live or playing is asked at the moment of the change, here and in the
      // mute, solo and slider handlers. The row is then read back from the instrument.
      cant::console::ApplyStripProgram(instrument, track, index, m_live || (m_song && m_song->IsPlaying()));
      program->setCurrentIndex(std::clamp(instrument->GetProgram(), 0, 127));
    });
    CMCCheckBox* mute = box("21209", 20813, 20814, instrument->IsMuted(), kMute);
    CMCCheckBox* solo = box("21210", 20815, 20816, instrument->IsSolo(), kSolo);
    connect(mute, &QAbstractButton::clicked, this, [this, instrument](bool on) {
      cant::console::SetStripMute(instrument, on, m_live || (m_song && m_song->IsPlaying()));
      // Solo and mute can affect other strips, so all of them are refreshed and not just this one.
      RefreshMuteSolo();
    });
    connect(solo, &QAbstractButton::clicked, this, [this, instrument](bool on) {
      cant::console::SetStripSolo(instrument, on, m_live || (m_song && m_song->IsPlaying()));
      RefreshMuteSolo();
    });
    // The values must stand in the order of the StripControls members. The empty places are filled
    // below by the sliders and the transposition box; of name and partName one stays null,
    // depending on the score.
    StripControls controls{mute,     solo,  nullptr, nullptr, nullptr, nullptr, nullptr,
                           name,     channels, ports, lock,    program, channel, partName};
    // Makes a slider with its number for controller 7, volume, or 10, pan. Pan is stored as 0 to
    // 127 but shown around the centre: 64 reads 0, 0 reads -64 and 127 reads 63.
    auto slider = [&](int32_t controller, int value, int column) {
      auto* s = new CMCScrollBar(Qt::Horizontal, m_panel);
      s->setObjectName(controller == 7 ? "21211" : "21213");
      s->SetBitmaps(kTrackPicture, kThumbPicture);
      s->SetScrollRange(0, 127);
      s->SetScrollPos(value);
      s->setMinimumWidth(90);
      add(s, column);
      auto* label = new QLabel(QString::number(controller == 10 ? value - 64 : value), m_panel);
      label->setMinimumWidth(28);
      add(label, column + 1);
      s->onScroll = [this, s, label, instrument, controller](int code, int position) {
        // Steps from the slider's present value, then sets slider and number before the value is
        // applied. The scroll code is passed on with it.
        const int32_t value = cant::console::StepChannelValue(s->GetScrollPos(), code, position);
        s->SetScrollPos(value);
        label->setNum(controller == 10 ? value - 64 : value);
        cant::console::ApplyStripValue(instrument, controller, code, value, m_live || (m_song && m_song->IsPlaying()));
      };
      (controller == 7 ? controls.volume : controls.pan) = s;
      (controller == 7 ? controls.volumeText : controls.panText) = label;
    };
    slider(7, instrument->GetVolume(), kVolume);
    slider(10, instrument->GetPan(), kPan);
    auto* transpose = new CMCComboBox(m_panel);
    transpose->setObjectName("21215");
    Fill(transpose, cant::console::TranspositionItems(instrument->GetTranspose()), instrument->GetTranspose());
    connect(transpose, &QComboBox::activated, this, [instrument, transpose](int index) {
      instrument->SetTranspose(transpose->itemData(index).toInt());
    });
    add(transpose, kTranspose);
    controls.transpose = transpose;
    // Stored by copy, so it has to wait until the sliders and the transposition box are in the
    // record.
    m_controls.push_back(controls);
  }
  // The empty row after the last strip takes the spare height, which keeps the strips together at
  // the top.
  m_grid->setRowStretch(static_cast<int>(m_strips.size()) + 1, 1);
  // Runs after the last widget is made, because the new widgets have no key filter yet.
  WatchPanelKeys();
}

void CMidiConsoleWindow::WatchPanelKeys() {
  // (A filter installed twice is still called once.)
  m_panel->installEventFilter(this);
  // The search goes through all levels, so it also reaches the line edits inside the editable
  // boxes.
  for (QWidget* w : m_panel->findChildren<QWidget*>()) w->installEventFilter(this);
}

bool CMidiConsoleWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return QWidget::eventFilter(watched, event);
  auto* widget = static_cast<QWidget*>(watched);
  // isAncestorOf does not count the panel itself, hence the separate test.
  if (widget != m_panel && !m_panel->isAncestorOf(widget)) return QWidget::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key == Qt::Key_Escape) {
    // The panel's Escape closes the console showing a song.
    if (m_song) close();
    // Taken even without a song, so Escape inside the panel then does nothing.
    return true;
  }
  if (key != Qt::Key_Space) return QWidget::eventFilter(watched, event);
  // The name boxes take a space as typed; elsewhere Space plays or pauses.
  for (const StripControls& c : m_controls)
    for (QWidget* box : {static_cast<QWidget*>(c.name), static_cast<QWidget*>(c.partName)})
      if (box && (box == widget || box->isAncestorOf(widget))) return QWidget::eventFilter(watched, event);
  // The key is used up even when no command goes out, so Space does not toggle the check box or
  // open the list that has the focus.
  if (m_song && onCommand) onCommand(kPlay);
  return true;
}

void CMidiConsoleWindow::FillPartNames(QComboBox* box, const CMidiTrack* track) const {
  box->clear();
  for (const std::string& name : cant::console::PartNames(m_song)) box->addItem(QString::fromStdString(name));
  const QString current = QString::fromStdString(track->GetName());
  const int at = box->findText(current, Qt::MatchExactly);
  // The track's name may be missing from the list, which gives -1 and empties the edit; the text
  // is therefore set after the index.
  box->setCurrentIndex(at);
  box->setEditText(current);
}

void CMidiConsoleWindow::PaintChannelBox(QLabel* box, const CMidiInstrument* instrument) {
  // A staff's voice shows its slot on the voice colour, any other instrument its channel.
  int32_t slot = -1;
  // The call also fills `slot`. An instrument without a staff leaves the voice branch unused and
  // keeps its channel's colour.
  const bool voice = instrument->GetStaff(&slot) != nullptr;
  QColor colour = ChannelColor(instrument->GetChannel());
  if (voice) {
    const uint32_t ref = instrument->GetColor();
    // Red is in the lowest byte: 0xFF8000 gives red 0, green 128 and blue 255.
    colour = QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
  }
  // Slots and channels count from 0 and are shown from 1; a negative slot is shown as 1.
  box->setText(QString::asprintf("%2d", (voice ? std::max(slot, 0) : instrument->GetChannel()) + 1));
  QPalette p = box->palette();
  p.setColor(QPalette::Window, colour);
  // White text on dark colours, black on light ones, with green counted twice because it looks
  // brighter. Pure red gives 255, below 385, so white; pure green gives 510, so black.
  p.setColor(QPalette::WindowText, 2 * colour.green() + colour.red() + colour.blue() < 385 ? Qt::white : Qt::black);
  box->setPalette(p);
}

void CMidiConsoleWindow::OnChannelBox(CMidiInstrument* instrument) {
  constexpr uint32_t kStrColorModeOnly = 126;
  // The helper decides whether a colour is asked for; the chooser is chooseColor when one is set,
  // else the dialog.
  const auto result = cant::console::ChangeVoiceColor(m_song, instrument, [this](uint32_t& color) {
    return chooseColor ? chooseColor(color) : ChooseVoiceColor(color, this);
  });
  if (result == cant::console::VoiceColorChange::kNotAvailable) {
    cant::fw::ShowMessageBox(cant::LoadString(kStrColorModeOnly), cant::fw::MB_OK | cant::fw::MB_ICONSTOP, {}, this);
    return;
  }
  // Any other answer leaves the song as it was, so no view needs an update.
  if (result != cant::console::VoiceColorChange::kChanged) return;
  cant::midiedit::UpdateSongViews(m_song);
  // All boxes are painted again, since the changed colour may show in more than one strip.
  for (size_t i = 0; i < m_controls.size() && i < m_strips.size(); ++i)
    PaintChannelBox(m_controls[i].channelBox, m_strips[i].instrument);
}

void CMidiConsoleWindow::RefreshMuteSolo() {
  // Mute and solo of every strip: one box can change the state of all channels.
  for (size_t i = 0; i < m_controls.size() && i < m_strips.size(); ++i) {
    // setChecked does not send clicked, so the handlers that call this method are not started
    // again.
    m_controls[i].mute->setChecked(m_strips[i].instrument->IsMuted());
    m_controls[i].solo->setChecked(m_strips[i].instrument->IsSolo());
  }
}

bool CMidiConsoleWindow::StripsAreCurrent() const {
  // Builds a fresh list and compares addresses only, so stale pointers in m_strips are not
  // followed. A changed order counts as a difference too.
  const std::vector<cant::console::StripInfo> now = cant::console::BuildStrips(m_song);
  if (now.size() != m_strips.size()) return false;
  for (size_t i = 0; i < now.size(); ++i)
    if (now[i].track != m_strips[i].track || now[i].instrument != m_strips[i].instrument) return false;
  return true;
}

void CMidiConsoleWindow::RefreshStripValues() {
  // A track or staff deleted since the strips were built took its instruments along: the
  // strips are built again (once the current message is over) rather than read.
  if (!StripsAreCurrent()) {
    // Tied to the window, so the call is dropped if the window is gone by then. Until it runs the
    // old strips stay on screen unread.
    QTimer::singleShot(0, this, [this] { Reload(); });
    return;
  }
  RefreshMuteSolo();
  for (size_t i = 0; i < m_controls.size() && i < m_strips.size(); ++i) {
    const CMidiInstrument* instrument = m_strips[i].instrument;
    StripControls& c = m_controls[i];
    // A slider held by the pointer keeps what the hand shows.
    if (!c.volume->IsDragging() && !c.volume->IsRepeating()) {
      c.volume->SetScrollPos(instrument->GetVolume());
      c.volumeText->setNum(instrument->GetVolume());
    }
    if (!c.pan->IsDragging() && !c.pan->IsRepeating()) {
      c.pan->SetScrollPos(instrument->GetPan());
      c.panText->setNum(instrument->GetPan() - 64);
    }
    // A transposition the list lacks makes a new list, built for that value, so that it can be
    // selected.
    const int at = c.transpose->findData(instrument->GetTranspose());
    if (at >= 0)
      c.transpose->setCurrentIndex(at);
    else
      Fill(c.transpose, cant::console::TranspositionItems(instrument->GetTranspose()), instrument->GetTranspose());
    // A name box with the focus is left alone, so a refresh does not overwrite what is being
    // typed.
    if (c.name && !c.name->hasFocus()) c.name->setText(QString::fromStdString(m_strips[i].track->GetName()));
    if (c.partName && !c.partName->hasFocus()) FillPartNames(c.partName, m_strips[i].track);
    c.channel->setCurrentIndex(instrument->GetChannel());
    // A port that is not in the list leaves the box as it is.
    if (const int port = c.port->findData(instrument->GetPort()); port >= 0) c.port->setCurrentIndex(port);
    c.lock->setChecked(instrument->IsLocked());
    c.program->setCurrentIndex(std::clamp(instrument->GetProgram(), 0, 127));
  }
  if (m_song) m_lock->setChecked(m_song->AreInstrumentsLocked());
}

void CMidiConsoleWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // Queued so that the receiver runs after the close event is over and may then delete the window.
  // The callback is tested again at that point, as it can be cleared in between.
  if (onClosed) QMetaObject::invokeMethod(this, [this] { if (onClosed) onClosed(); }, Qt::QueuedConnection);
}

void CMidiConsoleWindow::keyPressEvent(QKeyEvent* event) {
  // For keys that come to the window from outside the panel; here Escape closes even without a
  // song.
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CMidiConsoleWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_dragging = true;
    // The window has no frame to drag by, so the pointer's distance from its corner is kept.
    // Pressed at (500, 300) with the window at (420, 280), the offset is (80, 20); a pointer at
    // (510, 300) then puts the window at (430, 280).
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QWidget::mousePressEvent(event);
}

void CMidiConsoleWindow::mouseMoveEvent(QMouseEvent* event) {
  // The button is tested besides the flag, so a release that went elsewhere does not leave the
  // window stuck to the pointer.
  if (m_dragging && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - m_dragOffset);
  QWidget::mouseMoveEvent(event);
}

void CMidiConsoleWindow::mouseReleaseEvent(QMouseEvent* event) {
  m_dragging = false;
  QWidget::mouseReleaseEvent(event);
}
