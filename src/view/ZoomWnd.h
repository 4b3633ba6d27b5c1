#pragma once
// CZoomWnd, the "Scan View window": a small floating tool window that shows the scanned page
// under the point the user looks at in a notation view, at 100, 50 or 25 percent. One window
// serves the whole program. It keeps the page image loaded and the point to show; its current
// owner (the most recent notation view still alive) paints it. Its zoom entries are in its
// context menu; closing it asks the owner to toggle it (command 288) so the owner's check
// stays right.
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "base/WinTypes.h"

class QMenu;
class QPainter;

namespace cant {
class CGear;
}

namespace cant::view {

// What an owner of the Scan View window does for it.
class IScanViewOwner {
 public:
  virtual ~IScanViewOwner() = default;
  // Paints the window's client area (the page image around the window's point); `value` as
  // given with the point.
  virtual void PaintScanView(QPainter& painter, const QSize& client, int value) = 0;
  // Erases the background; false: the window erases it itself.
  virtual bool EraseScanView(QPainter& painter, const QSize& client, int value) = 0;
  // A command of the owner's (288 "Show/Hide Scan View window").
  virtual void OnScanViewCommand(UINT id) = 0;
};

class CZoomWnd : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMostOwners = 8;
  static constexpr int kDefaultFlags = 65796;  // 25 percent, image shown, following
  static constexpr UINT kCmdToggle = 288;
  struct ZoomEntry {
    int mask;
    int value;
    UINT systemCommand;
    uint32_t textId;
    UINT ownerCommand;
  };
  static const std::array<ZoomEntry, 4>& ZoomTable();

  // The program's one window, made on first use (null before a Qt application exists).
  static CZoomWnd* Get();
  static void DestroyInstance();

  CZoomWnd();
  ~CZoomWnd() override;

  // Places the window (work-area default or "ZoomWndRect", kept inside the work area) and
  // reads "ZoomWndFlags"; true once done.
  bool Create();
  bool IsCreated() const { return created_; }

  // Owners: `owner` must be a QObject (its liveness is followed).
  int AddOwner(IScanViewOwner* owner);
  int RemoveOwner(IScanViewOwner* owner);
  int ActivateOwner(IScanViewOwner* owner);
  IScanViewOwner* GetCurrentOwner() const;
  IScanViewOwner* GetOwner(int index) const;

  static int FindZoomByCommand(UINT command);
  bool IsZoomChecked(int entry) const;
  int GetZoomPercent() const;
  int SetZoom(int entry);
  int GetFlags() const { return flags_; }
  void SetFlags(int flags) { flags_ = flags; }
  bool ShowsImage() const { return (flags_ & 0xFF00) != 0; }
  bool FollowsPointer() const { return (flags_ & 0x10000) != 0; }

  // Stores the point (when given) and the value, and repaints at once; 0 when not visible.
  int Update(std::optional<QPoint> point, int value, bool erase);
  QPoint GetPoint() const { return point_; }
  int GetValue() const { return value_; }

  // The page image to show: none clears it. The same file (without regard to case) and page
  // with an image loaded: 0, nothing reloaded. True when the image is loaded.
  int SetImageFile(const std::string* path, int page);
  const std::string& GetImagePath() const { return imagePath_; }
  int GetImagePage() const { return imagePage_; }
  cant::CGear* GetImage() const { return image_.get(); }
  bool HasImage() const;
  int GetLoadCount() const { return loads_; }

  // The context menu with the zoom entries (checked as IsZoomChecked says).
  void FillMenu(QMenu& menu);
  // Saves the rectangle and flags ("Settings": "ZoomWndRect", "ZoomWndFlags").
  void SaveState() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  struct Owner {
    QPointer<QObject> object;
    IScanViewOwner* owner = nullptr;
    bool Alive() const { return owner && object; }
  };
  int LeadingLive() const;

  std::array<Owner, kMostOwners> owners_{};
  int flags_ = 65794;
  std::string imagePath_;
  int imagePage_ = 0;
  std::unique_ptr<cant::CGear> image_;
  QPoint point_;
  int value_ = 0;
  bool erase_ = true;
  bool created_ = false;
  int loads_ = 0;
};

}  // namespace cant::view
