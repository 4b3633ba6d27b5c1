#pragma once
// The score file type for the user's desktop: a shared-mime-info type, a desktop entry and,
// only while the user has chosen no other program, the default-application line.
// Nothing is written that already holds the same content, so running this at every start
// changes no file after the first. The desktop entry is the user's once written: it is
// replaced only when an older version of the program wrote it. After a change the desktop's
// cache tools run in the background (see RegisterFileType).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cant::desktop {

struct FileTypeRegistration {
  std::string mimeType;       // "application/x-cantorelle-score"
  std::string comment;        // the type's name shown by file managers
  std::vector<std::string> globs;  // "*.ruz"
  std::string desktopId = "cantorelle.desktop";
  std::string appName = "Cantorelle";
  std::string exec;           // the program's absolute path
  std::string icon = "cantorelle";
  // The icon's SVG file, installed into the user's hicolor theme ("" : none).
  std::string iconSource;
};

// The format of the desktop entry this version writes; an entry of a lower number (or none)
// was written by an older version and is replaced.
constexpr int kDesktopEntryVersion = 2;

struct FileTypeResult {
  bool ok = false;
  bool mimeWritten = false;      // the MIME package file was created or changed
  bool desktopWritten = false;   // the desktop entry was created or changed
  bool defaultSet = false;       // the default-application line was added
  bool defaultKept = false;      // another program is the user's default: left alone
  bool desktopKept = false;      // the desktop entry is the user's own (edited): left alone
  bool iconWritten = false;      // the icon was installed or changed
  int toolsStarted = 0;          // cache tools started in the background
};

// $XDG_DATA_HOME (default ~/.local/share) and $XDG_CONFIG_HOME (default ~/.config).
std::filesystem::path XdgDataHome();
std::filesystem::path XdgConfigHome();

// The files written for a registration.
std::filesystem::path MimePackagePath(const FileTypeRegistration& reg);
std::filesystem::path DesktopEntryPath(const FileTypeRegistration& reg);
std::filesystem::path MimeAppsListPath();
std::filesystem::path IconPath(const FileTypeRegistration& reg);

// Starts a program without waiting for it; tests install their own to see the calls.
using BackgroundRunner = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
BackgroundRunner SetBackgroundRunner(BackgroundRunner runner);

std::string BuildMimePackageXml(const FileTypeRegistration& reg);
std::string BuildDesktopEntry(const FileTypeRegistration& reg);

// The desktop id that the user's mimeapps.list names as default for the type ("" when none).
std::string FindDefaultApplication(const std::string& mimeType);

// Writes what differs. When the MIME package changed, "update-mime-database" runs on the
// user's MIME folder, and when the desktop entry changed "update-desktop-database" on the
// user's applications folder, each only when installed, in the background.
FileTypeResult RegisterFileType(const FileTypeRegistration& reg);

// The score template's association from its document string (window title, document name,
// new-file name, filter name, filter extension, file-type id, file-type name, separated by
// '\n'). Nothing is written when the file-type id is empty; without a filter extension only
// the desktop entry is written.
FileTypeResult RegisterShellFileType(const std::string& docString, const std::string& mimeType, const std::string& exec,
                                     const std::string& iconSource = {});

}  // namespace cant::desktop
