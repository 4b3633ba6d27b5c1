/*
 * Holds the table of service callbacks and three objects made on demand. A getter calls its
 * factory while its pointer is empty, so a factory filled in late, or one that returned null, is
 * tried again on the next call.
 */
#include "app/shell/ShellServices.h"

namespace {
ShellServices g_services;
std::unique_ptr<IMidiPlayback> g_playback;
std::unique_ptr<IMidiDeviceManager> g_deviceManager;
std::unique_ptr<IKeyboardNoteMap> g_keyboardMap;
}  // namespace

ShellServices& GetShellServices() { return g_services; }

IMidiPlayback* GetMidiPlayback(bool create) {
  if (!g_playback && create && g_services.createPlayback) g_playback = g_services.createPlayback();
  return g_playback.get();
}

IMidiDeviceManager* GetMidiDeviceManager() {
  if (!g_deviceManager && g_services.createDeviceManager) g_deviceManager = g_services.createDeviceManager();
  return g_deviceManager.get();
}

IKeyboardNoteMap* GetKeyboardNoteMap() {
  if (!g_keyboardMap && g_services.createKeyboardNoteMap) g_keyboardMap = g_services.createKeyboardNoteMap();
  return g_keyboardMap.get();
}

void ReleasePlaybackObjects() {
  // The factories stay set, so a getter called after this can build a new object.
  g_playback.reset();
  g_deviceManager.reset();
  g_keyboardMap.reset();
}
