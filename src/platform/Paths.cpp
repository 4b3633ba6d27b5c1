/*
 * Works out where the program's data, settings, autosave and temporary files belong, trying the
 * environment before fixed fallbacks. The per-user folders go through one XDG helper that falls
 * back to the home folder, and its empty result means no home was found. Paths are computed but
 * not created, and nothing is cached, so a changed variable counts at the next call.
 */
#include "platform/Paths.h"
#include "BuildPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include <QStandardPaths>
#include <QString>

namespace fs = std::filesystem;

namespace cant {
namespace {

// A variable that is unset or empty counts as absent.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

// XDG base folders must be absolute; a relative value is ignored as the XDG rules ask.
fs::path XdgBase(const char* var, const char* fallbackUnderHome) {
  if (const char* v = Env(var)) {
    fs::path p(v);
    if (p.is_absolute()) return p;
  }
  // With HOME=/home/u and XDG_DATA_HOME=data, the relative value is dropped and the result is
  // /home/u/.local/share.
  fs::path home = HomeDir();
  if (home.empty()) return {};
  return home / fallbackUnderHome;
}

bool IsDir(const fs::path& p) {
  // The error_code overload keeps a missing or unreadable folder from throwing; it just counts as
  // no folder.
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

}  // namespace

fs::path HomeDir() {
  if (const char* h = Env("HOME")) return fs::path(h);
  // getpwuid may reuse its static storage, so the string is copied into a path at once.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return {};
}

fs::path ExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

fs::path ProgramDataDir() {
  if (const char* d = Env("CANTORELLE_DATA_DIR")) return fs::path(d);
  fs::path exeDir = ExecutableDir();
  if (!exeDir.empty()) {
    // A program in /opt/x/bin looks in /opt/x/share/cantorelle, so an installed tree can be moved
    // as a whole.
    fs::path beside = exeDir.parent_path() / "share" / "cantorelle";
    if (IsDir(beside)) return beside.lexically_normal();
  }
#ifdef CANTORELLE_BUILD_SHARE_DIR
  if (IsDir(CANTORELLE_BUILD_SHARE_DIR)) return fs::path(CANTORELLE_BUILD_SHARE_DIR);
#endif
#ifdef CANTORELLE_INSTALL_PREFIX
  // The last resort is returned without checking that it exists.
  return fs::path(CANTORELLE_INSTALL_PREFIX) / "share" / "cantorelle";
#else
  return fs::path("/usr/local/share/cantorelle");
#endif
}

fs::path UserDataDir() {
  fs::path base = XdgBase("XDG_DATA_HOME", ".local/share");
  return base.empty() ? fs::path() : base / "Cantorelle";
}

fs::path TempDir() {
  if (const char* t = Env("TMPDIR")) return fs::path(t);
  return fs::path("/tmp");
}

fs::path AutosaveDir() {
  fs::path base = XdgBase("XDG_STATE_HOME", ".local/state");
  return base.empty() ? fs::path() : base / "Cantorelle" / "Autosave";
}

fs::path ProfilePath() {
  if (const char* p = Env("CANTORELLE_PROFILE")) return fs::path(p);
  fs::path base = XdgBase("XDG_CONFIG_HOME", ".config");
  // Without a base folder the bare name resolves against the current working directory.
  return base.empty() ? fs::path("Cantorelle.ini") : base / "Cantorelle" / "Cantorelle.ini";
}

fs::path DocumentsDir() {
  // QStandardPaths follows user-dirs.dirs (XDG_DOCUMENTS_DIR) and falls back to ~/Documents.
  QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!docs.isEmpty()) return fs::path(docs.toStdString());
  fs::path home = HomeDir();
  return home.empty() ? fs::path() : home / "Documents";
}

}  // namespace cant
