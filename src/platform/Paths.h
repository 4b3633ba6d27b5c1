#pragma once
// Where the program's files live on Linux. Every function reads the environment at the
// time of the call, so a test that points a variable elsewhere sees the change at once.
#include <filesystem>

namespace cant {

// The application's read-only data folder (fonts, templates, dictionaries, "SysTempl.dat"):
// $CANTORELLE_DATA_DIR when set; else <executable>/../share/cantorelle when it exists (an
// installed or a build-tree program); else the build tree's share/cantorelle; else
// <install prefix>/share/cantorelle.
std::filesystem::path ProgramDataDir();

// The user's own data (presets, templates, libraries): $XDG_DATA_HOME/Cantorelle
// (default ~/.local/share/Cantorelle). Not created here.
std::filesystem::path UserDataDir();

// Temporary files: $TMPDIR, else /tmp.
std::filesystem::path TempDir();

// Crash copies of open scores: $XDG_STATE_HOME/Cantorelle/Autosave
// (default ~/.local/state/Cantorelle/Autosave). Not created here.
std::filesystem::path AutosaveDir();

// The INI profile: $CANTORELLE_PROFILE, else $XDG_CONFIG_HOME/Cantorelle/Cantorelle.ini
// (default ~/.config/Cantorelle/Cantorelle.ini).
std::filesystem::path ProfilePath();

// The user's documents folder (XDG user dirs, else ~/Documents); empty when no home is known.
std::filesystem::path DocumentsDir();

// The user's home folder ($HOME, else the password database); empty when unknown.
std::filesystem::path HomeDir();

// The running executable's folder (from /proc/self/exe); empty when it cannot be read.
std::filesystem::path ExecutableDir();

}  // namespace cant
