/*
 * Connects the player to its Qt windows through a factory of callbacks, runs the setup dialog
 * around one stored option, and offers the menu's calls for the first plug-in's editor. Those
 * calls look the player up each time, use index 0, and do nothing or answer false without a
 * player.
 */
#include "playback/vst/ui/VstWindows.h"

#include <QWidget>
#include <memory>

#include "base/PropertiesOwner.h"
#include "playback/vst/NativeSoundsPlayer.h"
#include "playback/vst/ui/EffectParamsDialog.h"
#include "playback/vst/ui/PlaybackSetupDialog.h"
#include "playback/vst/ui/VstEditorWnd.h"

namespace cant::vst {

namespace {
constexpr uint32_t kSetModWheelVelocity = 1825;
}  // namespace

void InstallVstWindows(std::function<QWidget*()> mainWindow) {
  VstWindowFactory f;
  f.editorsAvailable = [] { return AreEditorsEmbeddable(); };
  // The main window is asked for only when a window is made, and may be null. If Create fails, the
  // unique_ptr destroys the unfinished window and the player gets null.
  f.editor = [mainWindow](CVstPlugin& plugin, CVstWndListener* listener) -> std::unique_ptr<IVstWindow> {
    if (!AreEditorsEmbeddable()) return nullptr;
    auto window = std::make_unique<CVstEditorWnd>(mainWindow ? mainWindow() : nullptr, plugin, listener);
    if (!window->Create()) return nullptr;
    return window;
  };
  f.parameters = [mainWindow](CVstPlugin* plugin, CVstWndListener* listener) -> std::unique_ptr<IVstWindow> {
    return std::make_unique<CNativeEffectParamsDialog>(mainWindow ? mainWindow() : nullptr, plugin, listener);
  };
  SetVstWindowFactory(std::move(f));
}

void RunVstPlaybackSetup(QWidget* parent) {
  IPropertiesOwner* settings = cant::GetAppProperties();
  // Without settings the box starts unchecked and its final state is dropped.
  const bool haveSettings = settings && settings->GetInternalSet();
  CNativePlaybackSetupDialog dialog(parent);
  dialog.SetUseModWheel(haveSettings && settings->GetBool(kSetModWheelVelocity));
  dialog.exec();
  if (haveSettings) settings->SetBool(kSetModWheelVelocity, dialog.GetUseModWheel());
}

void ToggleVstEditor() {
  CNativeSoundsPlayer* player = GetNativeSoundsPlayer();
  if (!player) return;
  if (player->IsEditorVisible(0)) player->HideEditor(0);
  else player->ShowEditor(0);
}

bool IsVstEditorCommandEnabled() {
  const CNativeSoundsPlayer* player = GetNativeSoundsPlayer();
  return player && player->CanShowEditor(0);
}

bool IsVstEditorShown() {
  const CNativeSoundsPlayer* player = GetNativeSoundsPlayer();
  return player && player->IsEditorVisible(0);
}

}  // namespace cant::vst
