/*
 * Runs the transport bar: a row of picture buttons with a tempo slider below it. Button presses
 * leave as commands posted by the tool box base, while the slider sends packed speed words as it
 * moves and a neutral one when it springs back. The looks travel the other way, from the
 * document's MIDI object through UpdateTransportState. The word sink and the readiness query are
 * static, so every console shares them.
 */
#include "view/palettes/MiniConsole.h"

#include <algorithm>

#include "app/framework/CmdTarget.h"
#include "base/StringTable.h"
#include "midi/model/Midi.h"
#include "app/shell/ShellServices.h"
#include "playback/TimerBinding.h"
#include "view/Cantorelle4Doc.h"

namespace {

std::function<void(uint32_t)>& WordSink() {
  static std::function<void(uint32_t)> sink;
  return sink;
}

std::function<bool(CCantorelle4Doc*)>& ReadyQuery() {
  static std::function<bool(CCantorelle4Doc*)> query;
  return query;
}

struct ConsoleButton {
  UINT command;
  int width;
  UINT normal, hover, disabled, checked;
};
constexpr ConsoleButton kButtons[] = {
    {CKVMiniConsole::kToBeginning, 31, 661, 663, 662, 660},
    {CKVMiniConsole::kStop, 29, 665, 667, 666, 664},
    {CKVMiniConsole::kPlayPause, 29, 653, 655, 654, 652},
    {CKVMiniConsole::kRecord, 31, 657, 659, 658, 656},
};

}  // namespace

// ---- Tempo slider -----------------------------------------------------------------------------

CKVTempoToolBoxSlider::CKVTempoToolBoxSlider(QWidget* parent, UINT command) : CKVToolBoxSlider(parent, command) {}

void CKVTempoToolBoxSlider::SetWordSink(std::function<void(uint32_t)> sink) { WordSink() = std::move(sink); }

// Only one side leaves 100, by 4 per step, so the far ends reach 300 and fit the 12-bit fields.
// Position 75 gives r 200 and l 100, word 0x9D0C8064; position 0 gives r 100 and l 300, word
// 0x9D06412C; the middle gives 0x9D064064.
uint32_t CKVTempoToolBoxSlider::SpeedWord(int p) {
  const int middle = 50;
  const uint32_t r = static_cast<uint32_t>(p > middle ? 100 + 4 * (p - middle) : 100);
  const uint32_t l = static_cast<uint32_t>(p < middle ? 100 + 4 * (middle - p) : 100);
  return 0x9D000000u | ((r & 0xFFF) << 12) | (l & 0xFFF);
}

void CKVTempoToolBoxSlider::SetPos(int position) {
  position = std::clamp(position, GetMin(), GetMax());
  // An unchanged position sends nothing, so a drag that rests on one position does not repeat its
  // word.
  if (position == GetPos()) return;
  SetPosQuietly(position);
  const uint32_t word = SpeedWord(position);
  if (WordSink())
    WordSink()(word);
  else
    DllMidiMessage(word, -1);
  update();
}

void CKVTempoToolBoxSlider::LeftUp() {
  update();
  EndDrag();
  // The jump back to 50 goes through SetPos, which sends the neutral word. A thumb already at 50
  // sends none, but the command is still posted.
  SetPos((GetMin() + GetMax()) / 2);
  CKVToolBox::PostCommand(GetCommandId());
}

// ---- Console ----------------------------------------------------------------------------------

void CKVMiniConsole::SetPlaybackReadyQuery(std::function<bool(CCantorelle4Doc*)> query) {
  ReadyQuery() = std::move(query);
}

bool CKVMiniConsole::Create(QWidget* frame, DWORD style, UINT id) {
  if (!CKVToolBox::Create(frame, style, id)) return false;
  // Plain widget flags turn the base's tool window into an embedded child. Qt hides a widget whose
  // window flags change, hence the show() after it.
  setWindowFlags(Qt::Widget);
  show();
  setWindowTitle(QString::fromUtf8(cant::LoadStringView(110)));
  for (const ConsoleButton& b : kButtons) {
    SetButtonSize(b.width, 24);
    CKVToolBoxBtn* button = AddButton(b.command, b.normal, b.hover, b.disabled, b.checked);
    button->setToolTip(CommandToolTip(b.command));
  }
  m_slider = new CKVTempoToolBoxSlider(this, kTempo);
  m_slider->setToolTip(CommandToolTip(kTempo));
  AddControl(m_slider);
  Layout();
  return true;
}

void CKVMiniConsole::Layout() {
  int x = 2;
  for (CKVToolBoxCtrl* c : Controls()) {
    if (c == m_slider) {
      c->setGeometry(2, 42 - c->Height(), c->Width(), c->Height());
    } else {
      c->setGeometry(x, 2, c->Width(), c->Height());
      x += c->Width();
    }
  }
  // The button widths add up to 120, so the row runs from 2 to 122 and leaves a margin of 2 on the
  // right.
  setFixedSize(124, 44);
}

CKVToolBoxBtn* CKVMiniConsole::ButtonOf(UINT command) const {
  return dynamic_cast<CKVToolBoxBtn*>(FindControl(command));
}

void CKVMiniConsole::EnableButtons(bool enable) {
  m_enabled = enable;
  for (CKVToolBoxCtrl* c : Controls()) c->setEnabled(enable);
  update();
}

void CKVMiniConsole::ShowTransportState(bool playing, bool recording) {
  if (CKVToolBoxBtn* b = ButtonOf(kPlayPause)) b->SetCheck(playing);
  if (CKVToolBoxBtn* b = ButtonOf(kRecord)) b->SetCheck(recording);
}

void CKVMiniConsole::UpdateTransportState(CCantorelle4Doc* doc) {
  CMidi* midi = doc ? doc->GetMidi() : nullptr;
  // Without a MIDI object the buttons keep their last looks.
  if (!midi) return;
  ShowTransportState(midi->IsPlaying(), midi->IsRecording() || doc->IsRecordingArmed());
}

void CKVMiniConsole::OnDocumentHint(CCantorelle4Doc* doc, int hint) {
  if (doc && doc->GetMidi() && hint == kDocumentHint) UpdateTransportState(doc);
}

void CKVMiniConsole::UpdateCommandUI(CCmdUI& ui, CCantorelle4Doc* activeScore) const {
  if (!activeScore) {
    ui.Enable(false);
    return;
  }
  if (ui.GetId() == kRecord) {
    ui.Enable(ReadyQuery() ? ReadyQuery()(activeScore) : GetMidiPlayback(false) != nullptr);
    return;
  }
  ui.Enable(m_enabled);
}
