#pragma once
// Objects of the application shell with program lifetime. None of them reads settings or
// creates windows when built: the application object, g_app and g_mainFrame are set during
// start-up.
#include <string>

class CCantorelle4App;
class CMainFrame;

// The application object; null until start-up reaches the point where settings are defined.
extern CCantorelle4App* g_app;
// The main frame; null until its window exists.
extern CMainFrame* g_mainFrame;
// The application's data folder (fonts, samples, templates), without a trailing slash.
extern std::string g_programFolder;
// The face name of the music font the painter uses.
extern std::string g_musicFontFace;
