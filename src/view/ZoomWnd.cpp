/*
 * Keeps one floating window whose contents are drawn by whichever registered owner is current.
 * Owners sit in a fixed array with the newest or last activated at the front, and each is paired
 * with a guarded QObject pointer so a destroyed one is skipped. Callers store a point and a value
 * through Update, which repaints at once and so calls back into the current owner. Zoom lives in
 * the low byte of the flags; flags and rectangle are read from the profile in Create and written
 * back on destruction.
 */
#include "view/ZoomWnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/framework/MDIFrameWnd.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "base/StringTable.h"
#include "image/Gear.h"
#include "image/ImageLib.h"
#include "platform/Profile.h"

namespace cant::view {

namespace {

constexpr uint32_t kStrTitle = 111;
constexpr char kSection[] = "Settings";
constexpr char kFlagsEntry[] = "ZoomWndFlags";
constexpr char kRectEntry[] = "ZoomWndRect";

// Returns a reference, so callers can assign the pointer as well as read it.
CZoomWnd*& Instance() {
  static CZoomWnd* window = nullptr;
  return window;
}

// Sizes are compared first because std::equal reads as many characters from b as a holds. The
// unsigned char parameters keep bytes above 127 valid for std::tolower.
bool SameFile(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

// Positions in this table are the entry numbers used by SetZoom, IsZoomChecked and the menu. The
// all-zero row is the menu separator: its empty mask and value change no flag.
const std::array<CZoomWnd::ZoomEntry, 4>& CZoomWnd::ZoomTable() {
  static const std::array<ZoomEntry, 4> table = {{
      {0xFF, 1, 768, 291, 285},
      {0xFF, 2, 1024, 292, 286},
      {0xFF, 4, 1280, 293, 287},
      {0, 0, 0, 0, 0},
  }};
  return table;
}

CZoomWnd* CZoomWnd::Get() {
  // A QWidget needs a QApplication, so a plain QCoreApplication also yields null here.
  if (!Instance() && qobject_cast<QApplication*>(QCoreApplication::instance())) Instance() = new CZoomWnd();
  return Instance();
}

void CZoomWnd::DestroyInstance() {
  delete Instance();
  Instance() = nullptr;
}

CZoomWnd::CZoomWnd() : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("ScanViewWindow");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowTitle(QString::fromStdString(cant::LoadString(kStrTitle)));
}

CZoomWnd::~CZoomWnd() {
  if (created_) SaveState();
  // A Qt parent may delete the window without DestroyInstance; clearing the pointer lets Get build
  // a new one instead of returning a dangling one.
  if (Instance() == this) Instance() = nullptr;
}

bool CZoomWnd::Create() {
  if (created_) return true;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // QRect::right() is inclusive: with a work area 1920 wide starting at 0 it is 1919, so x becomes
  // 1664 and the window ends flush at the edge.
  QRect r(work.right() + 1 - 256, work.top() + 140, 256, 256);
  if (const std::optional<std::string> stored = cant::GetProfileBinary(kSection, kRectEntry);
      stored && stored->size() == 4 * sizeof(int32_t)) {
    int32_t v[4];
    std::memcpy(v, stored->data(), sizeof v);
    // The stored right and bottom are exclusive, hence the minus 1: 100, 100, 356, 356 gives a 256
    // by 256 window. Empty or inverted rectangles leave the default in place.
    if (v[2] > v[0] && v[3] > v[1]) r = QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
  }
  // Kept inside the work area.
  if (r.right() > work.right()) r.moveRight(work.right());
  if (r.bottom() > work.bottom()) r.moveBottom(work.bottom());
  // Left and top are corrected last, so a window larger than the work area keeps its top-left
  // corner visible.
  if (r.left() < work.left()) r.moveLeft(work.left());
  if (r.top() < work.top()) r.moveTop(work.top());
  flags_ = cant::GetProfileInt(kSection, kFlagsEntry, kDefaultFlags);
  // Passing windowFlags() keeps this a separate tool window; setParent with the parent alone would
  // turn it into an embedded child. Reparenting comes before setGeometry because it can move the
  // widget.
  if (g_app && g_app->GetMainWnd())
    setParent(static_cast<QWidget*>(g_app->GetMainWnd()), windowFlags());
  setGeometry(r);
  created_ = true;
  return true;
}

void CZoomWnd::SaveState() const {
  // A minimized or maximized window leaves the previously stored rectangle untouched; the flags
  // are written regardless.
  if (!isMinimized() && !isMaximized()) {
    const QRect r = geometry();
    const int32_t v[4] = {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    cant::WriteProfileBinary(kSection, kRectEntry, v, sizeof v);
  }
  cant::WriteProfileInt(kSection, kFlagsEntry, flags_);
}

// Counts live owners only up to the first dead or empty slot: live, dead, live gives 1.
int CZoomWnd::LeadingLive() const {
  int n = 0;
  while (n < kMostOwners && owners_[size_t(n)].Alive()) ++n;
  return n;
}

int CZoomWnd::AddOwner(IScanViewOwner* owner) {
  if (!owner) return LeadingLive();
  // The object check matters because a new owner may get the address of a destroyed one; it must
  // then be added afresh with its own guard.
  if (owners_[0].owner == owner && owners_[0].object) return LeadingLive();
  // Shifts from the back so no slot is overwritten before it is copied; the owner in the last slot
  // drops out.
  for (int i = kMostOwners - 1; i > 0; --i) owners_[size_t(i)] = owners_[size_t(i - 1)];
  owners_[0] = Owner{QPointer<QObject>(dynamic_cast<QObject*>(owner)), owner};
  return LeadingLive();
}

int CZoomWnd::RemoveOwner(IScanViewOwner* owner) {
  for (int i = 0; i < kMostOwners; ++i) {
    if (owners_[size_t(i)].owner != owner) continue;
    for (int k = i; k + 1 < kMostOwners; ++k) owners_[size_t(k)] = owners_[size_t(k + 1)];
    owners_[kMostOwners - 1] = Owner{};
    break;
  }
  return LeadingLive();
}

// Returns the slot the owner held before the swap, or kMostOwners if it is not listed. With A, B,
// C, activating C gives C, B, A and returns 2.
int CZoomWnd::ActivateOwner(IScanViewOwner* owner) {
  if (!owner) return 0;
  for (int i = 0; i < kMostOwners; ++i)
    if (owners_[size_t(i)].owner == owner) {
      if (i > 0) std::swap(owners_[0], owners_[size_t(i)]);
      return i;
    }
  return kMostOwners;
}

IScanViewOwner* CZoomWnd::GetCurrentOwner() const {
  for (const Owner& o : owners_)
    if (o.Alive()) return o.owner;
  return nullptr;
}

IScanViewOwner* CZoomWnd::GetOwner(int index) const {
  if (index < 0 || index >= kMostOwners) return nullptr;
  return owners_[size_t(index)].Alive() ? owners_[size_t(index)].owner : nullptr;
}

int CZoomWnd::FindZoomByCommand(UINT command) {
  const auto& table = ZoomTable();
  // Skipping zero commands keeps command 0 from matching the separator row.
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].ownerCommand != 0 && table[i].ownerCommand == command) return int(i);
  return -1;
}

bool CZoomWnd::IsZoomChecked(int entry) const {
  if (entry < 0 || entry > 3) return false;
  return (ZoomTable()[size_t(entry)].value & flags_) != 0;
}

int CZoomWnd::GetZoomPercent() const {
  switch (flags_ & 0xFF) {
    case 2: return 50;
    case 4: return 25;
    default: return 100;
  }
}

int CZoomWnd::SetZoom(int entry) {
  if (entry < 0 || entry > 3) return -1;
  const ZoomEntry& e = ZoomTable()[size_t(entry)];
  // Replaces only the masked bits: 65796 with entry 0 becomes 65793, so the percentage goes from
  // 25 to 100 and the higher flags stay.
  flags_ = (flags_ & ~e.mask) | e.value;
  if (isVisible()) Update(std::nullopt, 0, true);
  return entry;
}

int CZoomWnd::Update(std::optional<QPoint> point, int value, bool erase) {
  if (!created_ || !isVisible()) return 0;
  if (hasFocus() && g_app && g_app->GetMainWnd()) static_cast<QWidget*>(g_app->GetMainWnd())->activateWindow();
  if (point) point_ = *point;
  value_ = value;
  erase_ = erase;
  // Unlike update(), repaint() paints before returning, so the point and value must be stored
  // first.
  repaint();
  return 1;
}

bool CZoomWnd::HasImage() const { return image_ && image_->image && cant::ImageGetBits(image_->image); }

int CZoomWnd::SetImageFile(const std::string* path, int page) {
  if (!path) {
    imagePath_.clear();
    imagePage_ = 0;
    image_.reset();
    return 0;
  }
  // HasImage is part of the test so that a path whose load failed is tried again on the next call.
  if (SameFile(*path, imagePath_) && page == imagePage_ && HasImage()) return 0;
  imagePath_ = *path;
  imagePage_ = page;
  image_.reset();
  if (imagePath_.empty() || !QFileInfo::exists(QString::fromStdString(imagePath_))) return 0;
  auto gear = std::make_unique<cant::CGear>();
  // Counts attempts, including those that fail.
  ++loads_;
  if (gear->LoadImageFile(imagePath_.c_str(), page, 0) != 0) return 0;
  image_ = std::move(gear);
  return 1;
}

void CZoomWnd::FillMenu(QMenu& menu) {
  const auto& table = ZoomTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].textId == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(QString::fromStdString(cant::LoadString(table[i].textId)));
    a->setCheckable(true);
    a->setChecked(IsZoomChecked(int(i)));
    a->setData(int(i));
    connect(a, &QAction::triggered, this, [this, i] { SetZoom(int(i)); });
  }
}

void CZoomWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  IScanViewOwner* owner = GetCurrentOwner();
  // WA_OpaquePaintEvent stops Qt from clearing the background, so it must be filled here unless
  // the owner has erased it.
  if (!owner || !owner->EraseScanView(painter, size(), value_)) painter.fillRect(rect(), palette().window());
  if (owner) owner->PaintScanView(painter, size(), value_);
}

void CZoomWnd::closeEvent(QCloseEvent* e) {
  // Ignoring the event stops Qt from hiding the window itself.
  e->ignore();
  if (IScanViewOwner* owner = GetCurrentOwner())
    owner->OnScanViewCommand(kCmdToggle);
  else
    hide();
}

void CZoomWnd::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  FillMenu(menu);
  menu.exec(e->globalPos());
}

}  // namespace cant::view
