#pragma once
// The playback console window: a frameless tool window, dragged by its background, with the
// song's general controls above one channel strip per track and instrument.
#include <QPoint>
#include <QWidget>
#include <vector>

#include "midieditor/console/ConsoleLogic.h"

class CMidi;
class QComboBox;
class QGridLayout;
class QVBoxLayout;

class CMidiConsoleWindow : public QWidget {
 public:
  explicit CMidiConsoleWindow(QWidget* parent = nullptr);
  void SetMidi(CMidi* song);
  CMidi* GetMidi() const { return m_song; }
  // Rebuilds every display and the strips from the song.
  void Reload();
  QComboBox* GetTranspositionBox() const { return m_transposition; }
  QComboBox* GetPortBox() const { return m_port; }
  int GetStripCount() const { return static_cast<int>(m_strips.size()); }
  // Whether strips play live (their changes sound at once).
  void SetLive(bool live) { m_live = live; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void BuildStrips();
  void RefreshMuteSolo();

  CMidi* m_song = nullptr;
  QComboBox* m_transposition = nullptr;
  QComboBox* m_port = nullptr;
  QWidget* m_panel = nullptr;
  QGridLayout* m_grid = nullptr;
  std::vector<cant::console::StripInfo> m_strips;
  std::vector<QWidget*> m_stripWidgets;
  bool m_live = false;
  bool m_dragging = false;
  QPoint m_dragOffset;
};
