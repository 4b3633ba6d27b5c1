/*
 * Keeps one program-wide slot for each service the model reaches through an interface; setters
 * overwrite a slot and getters return its current content, null included.
 */
#include "midi/model/ModelSeams.h"

namespace {
// Not owned: replacing a pointer deletes nothing, so the installer manages the object's lifetime.
IMidiPlayback* g_playback = nullptr;
IMidiDeviceManager* g_devices = nullptr;
MidiPlayerFactory g_playerFactory = nullptr;
IMidiOperationFactory* g_operations = nullptr;
IMidiScoreBridge* g_bridge = nullptr;
}  // namespace

// Overwrites all three slots together; a null argument clears its slot instead of keeping the
// earlier value.
void SetMidiPlaybackServices(IMidiPlayback* playback, IMidiDeviceManager* devices, MidiPlayerFactory factory) {
  g_playback = playback;
  g_devices = devices;
  g_playerFactory = factory;
}
IMidiPlayback* GetMidiPlaybackWindow() { return g_playback; }
IMidiDeviceManager* GetMidiDeviceManagerService() { return g_devices; }
MidiPlayerFactory GetMidiPlayerFactory() { return g_playerFactory; }
void SetMidiOperationFactory(IMidiOperationFactory* factory) { g_operations = factory; }
IMidiOperationFactory* GetMidiOperationFactory() { return g_operations; }
void SetMidiScoreBridge(IMidiScoreBridge* bridge) { g_bridge = bridge; }
IMidiScoreBridge* GetMidiScoreBridge() { return g_bridge; }
