/*
 * Supplies an open-file dialog with its filter list, starting filter and starting folder, and
 * stores what the next one needs. Everything persistent lives in the settings object passed in:
 * one filter number and separate folders for scores, MIDI and images. The start folder is looked
 * up by the active view's kind, but a folder is stored by the chosen file's extension.
 */
#include "app/shell/OpenCommand.h"

#include <QFileInfo>
#include <QString>
#include <filesystem>
#include <system_error>

#include "base/PropertiesOwner.h"
#include "platform/Paths.h"

namespace {

constexpr unsigned kSetOpenFilter = 177;
constexpr unsigned kSetScoreFolder = 266;
constexpr unsigned kSetMidiFolder = 267;
constexpr unsigned kSetImageFolder = 268;
// Counts from 1, so 6 is the last row of kFilters; reordering or adding rows means changing it
// too.
constexpr int kAllReadableFilter = 6;

struct Filter {
  const char* name;
  const char* patterns;
};
// The readable kinds; ".midi" is read like ".mid" by the MIDI documents.
constexpr Filter kFilters[] = {
    {"Cantorelle Files", "*.ruz"},
    {"MIDI Files", "*.mid *.midi *.rmi"},
    {"Image Files", "*.tif *.tiff *.pdf *.bmp"},
    {"NIFFs", "*.nif"},
    {"Music XML", "*.xml *.musicxml"},
    {"All Readable Files", "*.ruz *.mid *.midi *.rmi *.tif *.tiff *.pdf *.bmp *.nif *.xml *.musicxml"},
};

unsigned FolderSettingOfPath(const std::string& path) {
  const QString ext = QFileInfo(QString::fromStdString(path)).suffix().toLower();
  if (ext == "mid" || ext == "midi" || ext == "rmi") return kSetMidiFolder;
  if (ext == "tif" || ext == "tiff" || ext == "bmp" || ext == "pdf") return kSetImageFolder;
  return kSetScoreFolder;
}

// The error_code overload makes an unreadable or missing path give false instead of throwing.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

std::vector<std::string> OpenDialogFilters() {
  std::vector<std::string> out;
  for (const Filter& f : kFilters) out.push_back(std::string(f.name) + " (" + f.patterns + ")");
  return out;
}

int OpenDialogStartFilter(const IPropertiesOwner& settings) {
  const int n = settings.GetInt(kSetOpenFilter);
  const int count = static_cast<int>(std::size(kFilters));
  return n >= 1 && n <= count ? n : kAllReadableFilter;
}

void PresetOpenDialogFilter(IPropertiesOwner& settings, int filter) { settings.SetInt(kSetOpenFilter, filter); }

// The 0x20 bit is tested first and wins: 0x22 gives the image folder, 0x02 the MIDI one, 0 the
// score one.
unsigned OpenDialogFolderSetting(int activeViewKind) {
  if (activeViewKind & 0x20) return kSetImageFolder;
  if (activeViewKind & 0x1E) return kSetMidiFolder;
  return kSetScoreFolder;
}

std::string OpenDialogStartFolder(const IPropertiesOwner& settings, int activeViewKind) {
  const std::string stored = settings.GetString(OpenDialogFolderSetting(activeViewKind));
  // The text "error" counts as no stored folder, even if a folder has that name.
  if (stored != "error" && IsFolder(stored)) return stored;
  const std::string docs = cant::DocumentsDir().string();
  if (IsFolder(docs)) return docs;
  return cant::HomeDir().string();
}

void RememberOpenDialogChoice(IPropertiesOwner& settings, const std::vector<std::string>& paths) {
  // Runs even when paths is empty, so a preset filter does not outlast this call.
  settings.SetInt(kSetOpenFilter, kAllReadableFilter);
  for (const std::string& p : paths) {
    const std::string folder = QFileInfo(QString::fromStdString(p)).absolutePath().toStdString();
    // With several files of one kind, the last existing folder stays stored.
    if (IsFolder(folder)) settings.SetString(FolderSettingOfPath(p), folder);
  }
}
