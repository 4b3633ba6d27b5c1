/*
 * Holds the shell's shared state, null or empty until assigned elsewhere.
 */
#include "app/shell/Globals.h"

CCantorelle4App* g_app = nullptr;
CMainFrame* g_mainFrame = nullptr;
std::string g_programFolder;
std::string g_musicFontFace;
