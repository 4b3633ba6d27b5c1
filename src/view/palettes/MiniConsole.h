#pragma once
// The mini console: a transport bar of the main window with four buttons (to the beginning,
// stop, play/pause, record) and a spring-loaded tempo slider that speeds playback up or
// slows it down while it is held and springs back to normal tempo when let go.
#include <functional>

#include "view/palettes/KVToolBox.h"

class CCantorelle4Doc;

// The slider of the console: while it moves it sends the engine its speed word; released it
// goes back to the middle and posts its command.
class CKVTempoToolBoxSlider : public CKVToolBoxSlider {
 public:
  CKVTempoToolBoxSlider(QWidget* parent, UINT command);
  void SetPos(int position) override;
  void LeftUp() override;
  // The speed word of a position: 0x9D, then faster (r) and slower (l) percentages.
  static uint32_t SpeedWord(int position);
  // Where the words go (the playback engine by default).
  static void SetWordSink(std::function<void(uint32_t)> sink);
};

class CKVMiniConsole : public CKVToolBox {
 public:
  static constexpr UINT kToBeginning = 1171;
  static constexpr UINT kStop = 1172;
  static constexpr UINT kPlayPause = 1173;
  static constexpr UINT kRecord = 1174;
  static constexpr UINT kTempo = 1175;
  static constexpr int kDocumentHint = 13;

  CKVMiniConsole() = default;
  // A child of the frame (the bar it is docked in); false for a null frame.
  bool Create(QWidget* frame, DWORD style, UINT id);
  void EnableButtons(bool enable);
  bool IsConsoleEnabled() const { return m_enabled; }
  CKVToolBoxBtn* ButtonOf(UINT command) const;
  CKVTempoToolBoxSlider* Slider() const { return m_slider; }
  // The play/pause and record looks.
  void ShowTransportState(bool playing, bool recording);
  void UpdateTransportState(CCantorelle4Doc* doc);
  void OnDocumentHint(CCantorelle4Doc* doc, int hint);
  // The frame's update for 1171 to 1174: with a score document, record while its playback is
  // ready, the others while the console is enabled; without one, off.
  void UpdateCommandUI(CCmdUI& ui, CCantorelle4Doc* activeScore) const;
  // Whether the document's MIDI playback can play (default: the playback object exists).
  static void SetPlaybackReadyQuery(std::function<bool(CCantorelle4Doc*)> query);

 private:
  void Layout();

  bool m_enabled = false;
  CKVTempoToolBoxSlider* m_slider = nullptr;
};
