#pragma once
// The score file type for the user's desktop: a shared-mime-info type, a desktop entry and,
// only while the user has chosen no other program, the default-application line.
// Nothing is written that already holds the same content, so running this at every start
// changes no file after the first. No outside program is run (the desktop's own tools
// rebuild the MIME cache; see RegisterFileType).
#include <filesystem>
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
};

struct FileTypeResult {
  bool ok = false;
  bool mimeWritten = false;      // the MIME package file was created or changed
  bool desktopWritten = false;   // the desktop entry was created or changed
  bool defaultSet = false;       // the default-application line was added
  bool defaultKept = false;      // another program is the user's default: left alone
};

// $XDG_DATA_HOME (default ~/.local/share) and $XDG_CONFIG_HOME (default ~/.config).
std::filesystem::path XdgDataHome();
std::filesystem::path XdgConfigHome();

// The files written for a registration.
std::filesystem::path MimePackagePath(const FileTypeRegistration& reg);
std::filesystem::path DesktopEntryPath(const FileTypeRegistration& reg);
std::filesystem::path MimeAppsListPath();

std::string BuildMimePackageXml(const FileTypeRegistration& reg);
std::string BuildDesktopEntry(const FileTypeRegistration& reg);

// The desktop id that the user's mimeapps.list names as default for the type ("" when none).
std::string FindDefaultApplication(const std::string& mimeType);

// Writes what differs. The MIME package takes effect when the user's MIME cache is next
// rebuilt (update-mime-database, which desktops run themselves); we never run it.
FileTypeResult RegisterFileType(const FileTypeRegistration& reg);

// The score template's association from its document string (window title, document name,
// new-file name, filter name, filter extension, file-type id, file-type name, separated by
// '\n'). Nothing is written when the file-type id is empty; without a filter extension only
// the desktop entry is written.
FileTypeResult RegisterShellFileType(const std::string& docString, const std::string& mimeType, const std::string& exec);

}  // namespace cant::desktop
