#pragma once
// The playback console window: a frameless tool window, dragged by its background, with the
// song's general controls (port volume, transposition, tempo, play position, the transport
// buttons, the instrument lock) above one channel strip per track and instrument. Its
// controls are the console's own picture controls.
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>
#include <vector>

#include "midieditor/console/ConsoleLogic.h"

class CMidi;
class CMidiInstrument;
class CMidiTrack;
class CMCButton;
class CMCCheckBox;
class CMCComboBox;
class CMCScrollBar;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class CMidiConsoleWindow : public QWidget {
 public:
  // Control ids of the transport and the other command buttons.
  enum Command { kRewind = 20983, kStop = 20984, kPlay = 20985, kRecord = 20986, kDefaultTempo = 2109,
                 kDefault = 20994, kClose = 20991, kPartName = 32819 };
  explicit CMidiConsoleWindow(QWidget* parent = nullptr);
  void SetMidi(CMidi* song);
  CMidi* GetMidi() const { return m_song; }
  // Rebuilds every display and the strips from the song.
  void Reload();
  QComboBox* GetTranspositionBox() const;
  QComboBox* GetPortBox() const;
  // "L" and "R": the sides of a stereo port's volume.
  QPushButton* GetSideBox(bool left) const { return left ? m_left : m_right; }
  CMCButton* GetButton(Command command) const;
  CMCScrollBar* GetTempoBar() const { return m_tempo; }
  CMCScrollBar* GetVolumeBar() const { return m_volume; }
  CMCScrollBar* GetPositionBar() const { return m_position; }
  int GetStripCount() const { return static_cast<int>(m_strips.size()); }
  // Whether the strips still show the song's tracks and instruments.
  bool StripsAreCurrent() const;
  // Whether strips play live (their changes sound at once and record nothing).
  void SetLive(bool live) { m_live = live; }
  // The transport buttons' pictures from the song's state: Play 2 playing, 1 able to
  // start, else 0; Stop 1 playing or able to start; Record 1 recording or armed.
  void UpdateTransportState(bool playing, bool canStart, bool recordingOrArmed);
  // The play position moved (the player's report).
  void UpdatePlayPosition(int32_t tick);
  // The playing tempo changed.
  void ShowTempo(int32_t bpm);
  // Every strip's boxes, sliders and values again from its instrument (the strips stay).
  void RefreshStripValues();
  // Whether the document offers Default Tempo (the button of a scored song).
  void EnableDefaultTempo(bool on);
  // The playing tempo of the song (the player's, else the song's) shown.
  void ReadTempo();
  // A window rectangle within the work area and no smaller than the minimum: each edge
  // clamped into the area, then a short side widened away from the area's edge.
  static QRect FitIntoArea(QRect window, const QRect& area, const QSize& minimum);
  // The document's commands behind the transport and Default Tempo buttons (set by the
  // owner; without it they do nothing).
  std::function<void(Command)> onCommand;
  // Edits a voice colour (tests answer here; unset: the colour dialog).
  std::function<bool(uint32_t& color)> chooseColor;
  // The window was closed by the user (Close, Escape, the window's close).
  std::function<void()> onClosed;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The track panel's keys, whatever control of it has the focus.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildStrips();
  // The panel's key filter on the panel and every control of its strips.
  void WatchPanelKeys();
  void FitToStrips();
  static constexpr int kWidth = 1010;
  void RefreshMuteSolo();
  void FillPartNames(QComboBox* box, const CMidiTrack* track) const;
  static void PaintChannelBox(QLabel* box, const CMidiInstrument* instrument);
  void OnChannelBox(CMidiInstrument* instrument);
  void ShowGeneralVolume();
  void SetGeneralVolume(int percent);
  void SetTempo(int bpm);
  void OnPositionScroll(int code, int position);
  QString PositionText(int32_t tick) const;

  CMidi* m_song = nullptr;
  CMCComboBox* m_transposition = nullptr;
  CMCComboBox* m_port = nullptr;
  CMCScrollBar* m_volume = nullptr;
  QLabel* m_volumeText = nullptr;
  CMCScrollBar* m_tempo = nullptr;
  QLabel* m_tempoText = nullptr;
  QPushButton* m_defaultTempo = nullptr;
  CMCScrollBar* m_position = nullptr;
  QLabel* m_positionText = nullptr;
  CMCButton* m_rewind = nullptr;
  CMCButton* m_stop = nullptr;
  CMCButton* m_play = nullptr;
  CMCButton* m_record = nullptr;
  QPushButton* m_lock = nullptr;
  QPushButton* m_left = nullptr;
  QPushButton* m_right = nullptr;
  QWidget* m_panel = nullptr;
  QGridLayout* m_general = nullptr;
  QScrollArea* m_scroll = nullptr;
  QGridLayout* m_grid = nullptr;
  std::vector<cant::console::StripInfo> m_strips;
  std::vector<QWidget*> m_stripWidgets;
  struct StripControls {
    CMCCheckBox* mute;
    CMCCheckBox* solo;
    CMCScrollBar* volume;
    QLabel* volumeText;
    CMCScrollBar* pan;
    QLabel* panText;
    QComboBox* transpose;
    QLineEdit* name;
    QComboBox* channel;
    QComboBox* port;
    CMCCheckBox* lock;
    QComboBox* program;
    QLabel* channelBox;
    QComboBox* partName;  // a staff's track: the part-name box instead of the name edit
  };
  std::vector<StripControls> m_controls;
  int m_positionGuard = 0;
  bool m_live = false;
  bool m_dragging = false;
  QPoint m_dragOffset;
};
