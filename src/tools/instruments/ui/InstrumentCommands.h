#pragma once
// The notation view's Instrument Templates (32816) and Automatic Drum Track (33174)
// commands and the MIDI views' Create Automatic Drum Track Pattern (22466), mapped on the
// application.
class CWinApp;

void InstallInstrumentCommands(CWinApp* app);
