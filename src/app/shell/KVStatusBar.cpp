/*
 * Shows the panes of the main window's status bar and turns pointer moves and clicks on them into
 * pane states and frame commands. The labels cover the bar, so their mouse events arrive through
 * the event filter, which maps them to bar coordinates before they are matched to a pane.
 * CKVStatusBarState holds the paging mode and the disabled flags and settles each icon's state;
 * the bar then redraws the five icons from it. A click does not change the paging mode here: it
 * posts a command, and the new mode comes back through StatusBarPagingChanged or
 * StatusBarViewActivated.
 */
#include "app/shell/KVStatusBar.h"

#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include "app/framework/MDIFrameWnd.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "app/shell/MainFrame.h"
#include "base/FileHelpers.h"
#include "base/StringTable.h"

// ---- Icon pane states ---------------------------------------------------------------------------

void CKVStatusBarState::UpdatePaneIcons() {
  // Mode 2 gives pane 3; mode 5 gives -1, which matches no pane, so no icon is active.
  const int active = PaneOfMode(m_mode);
  for (int p = 0; p < kIconPanes; ++p) {
    int& s = m_states[size_t(p)];
    // The order of these tests sets the priority. A pane enabled again first leaves the disabled
    // state, then the current mode makes it active even under the pointer, and the disabled flag
    // is applied last and wins. A hot pane that is neither active nor disabled stays hot.
    if (!m_disabled[size_t(p)] && s == kDisabled) s = kNormal;
    if (p == active) s = kActive;
    else if (s == kActive) s = kNormal;
    if (m_disabled[size_t(p)]) s = kDisabled;
  }
}

void CKVStatusBarState::SetPanesEnabled(const std::array<bool, kIconPanes>& enabled) {
  for (int p = 0; p < kIconPanes; ++p) m_disabled[size_t(p)] = !enabled[size_t(p)];
  UpdatePaneIcons();
}

void CKVStatusBarState::OnMouseMove(int paneUnderPointer) {
  for (int p : {4, 1, 2, 3, 0}) {
    if (m_disabled[size_t(p)]) continue;
    m_states[size_t(p)] = p == paneUnderPointer ? kHot : kNormal;
  }
  // The loop may have overwritten the active pane with hot or normal; this puts its active state
  // back.
  UpdatePaneIcons();
}

// ---- The bar ------------------------------------------------------------------------------------

namespace {

constexpr QSize kIconSize(30, 20);

// An icon pane: as wide as its icon while there is room; a narrow window may squeeze it.
class CIconPane : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override { return QSize(kIconSize.width() + 4, kIconSize.height()); }
  QSize minimumSizeHint() const override { return QSize(0, kIconSize.height()); }
};

QLabel* MakeTextPane(QWidget* parent, UINT id) {
  auto* label = new QLabel(parent);
  // The pane's string only sizes it; the views write the values.
  const QString widest = QString::fromStdString(cant::LoadString(id));
  // Measured with the label's current font, plus its margins and 8 pixels of slack, so that values
  // no wider than the string do not shift the neighbouring panes.
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + 2 * label->margin() + 8);
  label->setObjectName(QString("Pane%1").arg(id));
  return label;
}

}  // namespace

QPixmap CKVStatusBar::PaneIcon(int pane, int state) {
  // Drawn at double resolution, 60 by 40 pixels for a 30 by 20 icon, while the painting below uses
  // the logical 30 by 20 coordinates.
  const qreal dpr = 2;
  QPixmap pixmap(kIconSize * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the one-unit pen inside the image: the frame runs from 0.5 to
  // 29.5 across, so its line is not cut at the edges.
  const QRectF frame(0.5, 0.5, kIconSize.width() - 1, kIconSize.height() - 1);
  if (state == CKVStatusBarState::kHot) {
    p.setPen(QColor(120, 160, 215));
    p.setBrush(QColor(220, 232, 250));
    p.drawRoundedRect(frame, 3, 3);
  } else if (state == CKVStatusBarState::kActive) {
    p.setPen(QColor(60, 100, 170));
    p.setBrush(QColor(180, 205, 240));
    p.drawRoundedRect(frame, 3, 3);
  }
  QSvgRenderer svg(QString::fromStdString(MakeProgramFilePath("icons/statusbar/pane" + std::to_string(pane) + ".svg")));
  // A missing or unreadable image leaves just the state's background, without failing.
  if (svg.isValid()) svg.render(&p, QRectF(QPointF(0, 0), kIconSize));
  // The painter must let go of the pixmap before it is converted or returned.
  p.end();
  if (state == CKVStatusBarState::kDisabled) return QIcon(pixmap).pixmap(kIconSize, dpr, QIcon::Disabled);
  return pixmap;
}

CKVStatusBar::CKVStatusBar(CMDIFrameWnd* frame) : QStatusBar(frame), m_frame(frame) {
  setObjectName("StatusBar59393");
  // Without tracking, move events come only while a button is held, and the icons could not turn
  // hot. The labels need it as well.
  setMouseTracking(true);
  // Starts at 1 because the message pane has no label; its entry in m_panes stays null, and
  // PaneUsable turns index 0 away before using it.
  for (int pane = 1; pane < kPaneCount; ++pane) {
    QLabel* label = nullptr;
    if (pane >= kFirstIcon && pane < kZoom) {
      label = new CIconPane(this);
      label->setObjectName(QString("Pane%1").arg(kIndicators[pane]));
      label->setAlignment(Qt::AlignCenter);
      label->setFrameShape(QFrame::NoFrame);
    } else {
      label = MakeTextPane(this, kIndicators[pane]);
    }
    label->setMouseTracking(true);
    label->installEventFilter(this);
    m_panes[size_t(pane)] = label;
    addPermanentWidget(label);
  }
  // Must follow the loop, since it uses the icon labels made there.
  InitPanes();
}

void CKVStatusBar::InitPanes() {
  UpdatePaneIcons();
  // In the order of the icon panes, as kIconCommands is, so the ids do not rise evenly.
  static constexpr UINT kTips[5] = {63519, 63521, 63522, 63520, 63523};
  for (int i = 0; i < 5; ++i) m_panes[size_t(kFirstIcon + i)]->setToolTip(QString::fromStdString(cant::LoadString(kTips[i])));
  setMinimumHeight(22);
}

void CKVStatusBar::UpdatePaneIcons() {
  // Settling the states a second time changes nothing, so callers that have just changed m_state
  // may call this freely.
  m_state.UpdatePaneIcons();
  for (int i = 0; i < 5; ++i) {
    const int s = m_state.GetState(i);
    QLabel* label = m_panes[size_t(kFirstIcon + i)];
    label->setPixmap(PaneIcon(i, s));
    label->setProperty("iconState", s);
  }
}

void CKVStatusBar::SetPanesEnabled(const std::array<bool, 5>& enabled) {
  m_state.SetPanesEnabled(enabled);
  UpdatePaneIcons();
}

void CKVStatusBar::SetPagingMode(int mode) {
  m_state.SetPagingMode(mode);
  UpdatePaneIcons();
}

int CKVStatusBar::PaneAt(QPoint point) const {
  for (int pane = 1; pane < kPaneCount; ++pane) {
    const QLabel* label = m_panes[size_t(pane)];
    // A label's geometry is in the bar's coordinates, like the point. Hidden panes are skipped
    // because their old geometry may still contain it.
    if (label->isVisible() && label->geometry().contains(point)) return pane;
  }
  return -1;
}

bool CKVStatusBar::PaneUsable(int pane) const {
  // Text panes are switched off through their widgets, icon panes through the flags in m_state, so
  // both have to be asked. The first test also covers -1, for a point outside the panes.
  if (pane <= 0 || !m_panes[size_t(pane)]->isEnabled()) return false;
  return pane < kFirstIcon || pane >= kZoom || !m_state.IsDisabled(pane - kFirstIcon);
}

void CKVStatusBar::OnMouseMovePoint(QPoint point) {
  const int pane = PaneAt(point);
  // Pane 7 becomes icon 2. Text panes and gaps become -1, which clears the hot state.
  const int icon = pane >= kFirstIcon && pane < kZoom && m_panes[size_t(pane)]->isEnabled() ? pane - kFirstIcon : -1;
  m_state.OnMouseMove(icon);
  UpdatePaneIcons();
}

QMenu* CKVStatusBar::ZoomMenu() {
  if (m_zoomMenu) return m_zoomMenu;
  m_zoomMenu = new QMenu(this);
  m_zoomMenu->setObjectName("ZoomMenu");
  static const char* kSizes[] = {"8%", "10%", "12%", "14%", "16%", "20%", "25%", "33%",
                                 "50%", "100%", "200%", "400%", "800%", "1600%"};
  // The ids run in step with kSizes: index 9 is command 40279, "100%".
  for (UINT i = 0; i < 14; ++i) m_zoomMenu->addAction(m_frame->GetAction(40270 + i));
  m_zoomMenu->addSeparator();
  m_zoomMenu->addAction(m_frame->GetAction(40284));
  m_zoomMenu->addAction(m_frame->GetAction(40285));
  // A text that the command already has is kept; the sizes only fill empty ones.
  for (UINT i = 0; i < 14; ++i)
    if (QAction* a = m_frame->GetAction(40270 + i); a->text().isEmpty()) a->setText(kSizes[i]);
  if (QAction* a = m_frame->GetAction(40284); a->text().isEmpty()) a->setText("Fit page width");
  if (QAction* a = m_frame->GetAction(40285); a->text().isEmpty()) a->setText("Fit page height");
  return m_zoomMenu;
}

bool CKVStatusBar::OnLeftButtonDown(QPoint point) {
  const int pane = PaneAt(point);
  if (!PaneUsable(pane)) return false;
  switch (pane) {
    case kPart:
    case kPage:
    case kPosition:
      if (g_app) {
        // The pane index is the field number: the page pane gives 2 << 8 = 0x200. The old field is
        // masked out first so that two fields cannot mix, and the flags are set before the command
        // is posted so that it finds them.
        const DWORD field = static_cast<DWORD>(pane) << 8;  // 1 part, 2 page, 3 measure
        g_app->SetRequestFlags((g_app->GetRequestFlags() & ~REQ_GOTO_FIELD) | field);
      }
      m_frame->PostCommand(kCmdGoTo);
      return true;
    case kRecognized:
      // Page setup is routed at once because its result tells whether anything took it; if not,
      // the image information command is posted instead.
      if (!m_frame->RouteCommand(kCmdPageSetup)) m_frame->PostCommand(kCmdImageInfo);
      return true;
    case kZoom: {
      // The menu is built from the zoom commands, so it is always there.
      QMenu* menu = ZoomMenu();
      // Brings the zoom entries' enabled and checked states up to date before they are shown.
      m_frame->UpdateAllActions();
      menu->popup(mapToGlobal(point));
      return true;
    }
    default:
      if (pane >= kFirstIcon && pane < kZoom) {
        m_frame->PostCommand(kIconCommands[pane - kFirstIcon]);
        return true;
      }
      return false;
  }
}

bool CKVStatusBar::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget && widget->parentWidget() == this) {
    if (event->type() == QEvent::MouseMove) {
      // The event's position is relative to the label, so it is moved to the bar's coordinates: x
      // 5 in a label at 200 becomes 205.
      OnMouseMovePoint(widget->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint()));
    } else if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      // A click that a pane took ends here; moves and other clicks go on to the base class.
      if (OnLeftButtonDown(widget->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint()))) return true;
    }
  }
  return QStatusBar::eventFilter(watched, event);
}

void CKVStatusBar::leaveEvent(QEvent* event) {
  // A point outside the panes clears the hot icon, which would otherwise stay lit after the
  // pointer has left.
  OnMouseMovePoint(QPoint(-1, -1));
  QStatusBar::leaveEvent(event);
}

CKVStatusBar* GetMainStatusBar() {
  // Only direct children are searched, so a status bar deeper in the window is not taken for the
  // main one.
  return g_mainFrame ? g_mainFrame->findChild<CKVStatusBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void StatusBarViewActivated(bool activate, int pagingMode) {
  CKVStatusBar* bar = GetMainStatusBar();
  if (!bar) return;
  if (activate) bar->SetPagingMode(pagingMode);
  // Deactivation disables the icons but keeps the stored mode. On activation the mode is set
  // first, and enabling the panes then shows its icon as active.
  bar->SetPanesEnabled({activate, activate, activate, activate, activate});
}

void StatusBarPagingChanged(int pagingMode) {
  if (CKVStatusBar* bar = GetMainStatusBar()) bar->SetPagingMode(pagingMode);
}
