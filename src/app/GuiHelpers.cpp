/*
 * Puts Qt's clipboard, folder dialog, font list and painting behind plain strings and the
 * program's own rectangle type, and keeps window placement in the profile. Window rectangles are
 * stored in screen coordinates, so saving and restoring a child widget convert through its parent.
 * Tool-bar state is stored as the bytes Qt produces, under a section and entry split from one
 * string. A missing clipboard, window or profile entry ends a call early with an empty or false
 * result, or with nothing done.
 */
#include "app/GuiHelpers.h"

#include <QApplication>
#include <QBitmap>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstring>

#include "base/ProfileEntries.h"
#include "base/StringTable.h"
#include "platform/Profile.h"

namespace {
// The cast gives null both when no application object exists and when it is a console one, so
// callers get null there and Qt's clipboard is never asked for.
QClipboard* Clipboard() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }

// The right and bottom edges are computed from the size because QRect::right() is x + width - 1: a
// width of 1920 at x = 0 must give 1920 here, not 1919.
CRect ToCRect(const QRect& r) { return CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()); }
}  // namespace

std::string GetClipboardText() {
  QClipboard* cb = Clipboard();
  if (!cb) return {};
  return cb->text().toStdString();
}

bool SetClipboardText(const char* text) {
  QClipboard* cb = Clipboard();
  if (!cb) return false;
  cb->setText(QString::fromUtf8(text ? text : ""));
  return true;
}

// Builds a complete BMP file in memory and lets Qt decode it, which also checks the bytes. The
// clipboard then offers both the decoded image and the BMP bytes themselves.
bool SetClipboardDib(const void* header, size_t headerLength, const void* bits, size_t bitsLength) {
  QClipboard* cb = Clipboard();
  // 40 bytes is the size of a BITMAPINFOHEADER. A colour table must be counted in headerLength,
  // since the bits are placed directly behind it.
  if (!cb || !header || headerLength < 40) return false;
  // A BMP file is the DIB behind a 14-byte file header that gives the offset of the bits.
  const size_t total = 14 + headerLength + bitsLength;
  // The total is written to a 32-bit field, and larger sizes are refused before memory is
  // allocated for them.
  if (total > 0x7FFFFFFF) return false;
  QByteArray bmp(static_cast<qsizetype>(total), '\0');
  // Writes the lowest byte first, as BMP requires: 1078 (0x436) becomes 36 04 00 00.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[static_cast<qsizetype>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(total));
  // With a 40-byte header and a 1024-byte colour table the bits start at 14 + 1064 = 1078. The
  // four reserved bytes before this field keep the zeros of the fill.
  put32(10, static_cast<uint32_t>(14 + headerLength));
  std::memcpy(bmp.data() + 14, header, headerLength);
  if (bitsLength) std::memcpy(bmp.data() + 14 + headerLength, bits, bitsLength);
  QImage image;
  if (!image.loadFromData(bmp, "BMP")) return false;
  auto* mime = new QMimeData;
  mime->setImageData(image);
  mime->setData("image/bmp", bmp);
  // The clipboard takes ownership of the mime object, so it is not deleted here.
  cb->setMimeData(mime);
  return true;
}

// The path is also the folder the dialog starts in, and it keeps its value when the user cancels.
int BrowseForFolder(UINT titleId, std::string& path) {
  QWidget* owner = QApplication::activeWindow();
  const QString dir = QFileDialog::getExistingDirectory(owner, QString::fromStdString(cant::LoadString(titleId)),
                                                        QString::fromStdString(path), QFileDialog::ShowDirsOnly);
  if (dir.isEmpty()) return 2;
  path = dir.toStdString();
  return 1;
}

void EnumerateFontNames(std::list<std::string>& out) {
  out.clear();
  for (const QString& f : QFontDatabase::families(QFontDatabase::Latin)) out.push_back(f.toStdString());
}

void DrawTransparentBitmap(QPainter* painter, const QPixmap& bitmap, int x, int y, int width, int height,
                           COLORREF transparent, int srcX, int srcY) {
  if (!painter || bitmap.isNull()) return;
  QPixmap part = bitmap.copy(srcX, srcY, width, height);
  const QColor key(GetRValue(transparent), GetGValue(transparent), GetBValue(transparent));
  // MaskInColor makes the pixels of the key colour transparent. The mask is made from the copied
  // part and so has its size, and the caller's bitmap stays unchanged.
  part.setMask(part.createMaskFromColor(key, Qt::MaskInColor));
  painter->drawPixmap(x, y, part);
}

void GetWorkArea(CRect* rect) {
  QScreen* screen = QGuiApplication::primaryScreen();
  *rect = screen ? ToCRect(screen->availableGeometry()) : CRect();
}

bool RestoreWindowRect(UINT id, QWidget* window) {
  CRect work;
  GetWorkArea(&work);
  CRect stored;
  if (!window || !GetProfileRectById(id, &stored)) return false;
  // A child widget's geometry is relative to its parent, while the stored rectangle is on the
  // screen. With the parent's origin at (100, 50), a stored corner of (300, 250) becomes (200,
  // 200); the size stays the same.
  if (QWidget* parent = window->parentWidget(); parent && !window->isWindow()) {
    const QPoint tl = parent->mapFromGlobal(QPoint(stored.left, stored.top));
    stored.OffsetRect(tl.x() - stored.left, tl.y() - stored.top);
  }
  const CRect r = ClipToWorkArea(stored, work);
  // A rectangle wholly outside the work area would give a window of no size: keep the
  // window where it is.
  if (r.IsRectEmpty()) return false;
  window->setGeometry(r.left, r.top, r.Width(), r.Height());
  return true;
}

bool SaveWindowRect(UINT id, QWidget* window) {
  // The rectangle of a maximised or minimised window is not its normal place; returning here
  // leaves the one stored earlier in the profile.
  if (!window || window->isMaximized() || window->isMinimized()) return false;
  const QRect g = window->geometry();
  // A widget that is not a window always has a parent, so the pointer needs no check.
  const QPoint tl = window->isWindow() ? g.topLeft() : window->parentWidget()->mapToGlobal(g.topLeft());
  const CRect r(tl.x(), tl.y(), tl.x() + g.width(), tl.y() + g.height());
  return WriteProfileRectById(id, &r);
}

namespace {
// "Section\Entry" of a profile name held by a string.
bool BarStateKey(UINT id, std::string& section, std::string& entry) {
  const std::string name = cant::LoadString(id);
  // Only the first backslash divides the name: "A\B\C" gives the section "A" and the entry "B\C".
  const size_t slash = name.find('\\');
  if (name.empty() || slash == std::string::npos) return false;
  section = name.substr(0, slash);
  entry = name.substr(slash + 1);
  return true;
}
}  // namespace

// Qt matches bars and docks by object name, so they must exist and be named before this call. With
// nothing stored the frame stays as it was built.
void LoadBarStateById(UINT id, QMainWindow* frame) {
  std::string section, entry;
  if (!frame || !BarStateKey(id, section, entry)) return;
  if (auto state = cant::GetProfileBinary(section, entry))
    frame->restoreState(QByteArray(state->data(), static_cast<qsizetype>(state->size())));
}

void SaveBarStateById(UINT id, QMainWindow* frame) {
  std::string section, entry;
  if (!frame || !BarStateKey(id, section, entry)) return;
  const QByteArray state = frame->saveState();
  cant::WriteProfileBinary(section, entry, state.constData(), static_cast<size_t>(state.size()));
}

void MakeReadOut(QLineEdit* field) {
  if (!field) return;
  field->setReadOnly(true);
  field->setFocusPolicy(Qt::NoFocus);
  QPalette palette = field->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  field->setPalette(palette);
}
