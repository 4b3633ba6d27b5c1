#pragma once
// The notation view's music-tool commands: Transpose (32851) and the Guitar Chord Library
// (149), mapped on the application and run on the active score view.
#include "base/WinTypes.h"

class CWinApp;
class CProgressJob;
class CTransposer;

constexpr UINT ID_GUITAR_CHORD_LIBRARY = 149;

// Runs the transposer as a progress job (a worker under the "Please Wait" window); the
// job's result, 0 when the transposer was not configured.
int RunTransposeJob(CTransposer& transposer);

void InstallMusicToolCommands(CWinApp* app);
