// The score clipboard on the desktop clipboard.
#include "view/ScoreClipboardDesktop.h"

#include <QByteArray>
#include <QClipboard>
#include <QApplication>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>
#include <string>

#include "app/framework/MessageBox.h"
#include "base/StringTable.h"
#include "base/PropertiesOwner.h"
#include "undo/ScoreClipboard.h"
#include "view/DialogPaste.h"

namespace {
constexpr uint32_t kFileCorrupted = 162;

// The bytes this process last put on the desktop: seeing them again means the desktop still
// holds our own copy.
QByteArray& LastPublished() {
  static QByteArray bytes;
  return bytes;
}
}  // namespace

CScoreClipboard& GetApplicationClipboard() {
  static std::unique_ptr<CScoreClipboard> clipboard = [] {
    auto made = std::make_unique<CScoreClipboard>();
    made->SetOptionsAsker([](CScoreClipboard& c) { return RunPasteDialog(QApplication::activeWindow(), c); });
    return made;
  }();
  // The settings of the application running now (the clipboard outlives an application object
  // that ends before another starts).
  clipboard->SetApplicationSettings(cant::GetAppProperties());
  return *clipboard;
}

void PublishToDesktop(const CScoreClipboard& clipboard) {
  const std::string bytes = clipboard.GetBytes();
  if (bytes.empty()) return;
  QClipboard* desktop = QGuiApplication::clipboard();
  if (!desktop) return;
  LastPublished() = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  auto* data = new QMimeData;
  data->setData(CScoreClipboard::kMimeType, LastPublished());
  desktop->setMimeData(data);
}

bool HasFragmentToPaste(const CScoreClipboard& clipboard) {
  if (!clipboard.IsEmpty()) return true;
  QClipboard* desktop = QGuiApplication::clipboard();
  const QMimeData* data = desktop ? desktop->mimeData() : nullptr;
  return data && data->hasFormat(CScoreClipboard::kMimeType);
}

DesktopFragment TakeFromDesktop(CScoreClipboard& clipboard) {
  QClipboard* desktop = QGuiApplication::clipboard();
  const QMimeData* data = desktop ? desktop->mimeData() : nullptr;
  if (!data || !data->hasFormat(CScoreClipboard::kMimeType)) return DesktopFragment::Own;
  const QByteArray bytes = data->data(CScoreClipboard::kMimeType);
  // Our own bytes while the copy they came from is still held: that copy is pasted.
  if (!clipboard.IsEmpty() && bytes == LastPublished()) return DesktopFragment::Own;
  if (!clipboard.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())))
    return DesktopFragment::Damaged;
  // Read once: until another process copies again this is the copy to paste.
  LastPublished() = bytes;
  return DesktopFragment::Taken;
}

bool ArmClipboardForPaste(CScoreClipboard& clipboard, QWidget* parent) {
  if (TakeFromDesktop(clipboard) != DesktopFragment::Damaged) return true;
  cant::fw::ShowMessageBox(cant::LoadString(kFileCorrupted), cant::fw::MB_OK | cant::fw::MB_ICONSTOP);
  (void)parent;
  return false;
}
