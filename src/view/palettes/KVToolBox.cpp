/*
 * Draws and runs boxes of tool buttons, separators and sliders, either floating or inside a tool
 * bar, and turns clicks into commands. Mouse events on a button end in a posted command, after
 * which a floating box gives the keyboard back to the score. A button can own a flyout, itself a
 * box; choosing there copies the chosen button's look and command onto the owner button. Enabled
 * and checked states come the other way, when a box asks for the state of each control's command.
 * The command poster and updater are shared by all boxes and, once set, take the place of the main
 * frame.
 */
#include "view/palettes/KVToolBox.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "app/framework/CmdTarget.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/View.h"
#include "base/StringTable.h"
#include "view/palettes/PaletteLooks.h"

namespace {

// A static inside the function is built on first use, so it doesn't depend on the order in which
// globals are set up. An empty function means the main frame gets the commands.
std::function<void(UINT)>& Poster() {
  static std::function<void(UINT)> poster;
  return poster;
}

std::function<void(CCmdUI&)>& Updater() {
  static std::function<void(CCmdUI&)> updater;
  return updater;
}

// Searched anew on each call, so no pointer to a closed frame is kept. Callers must expect null.
CMDIFrameWnd* MainFrame() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = dynamic_cast<CMDIFrameWnd*>(w)) return f;
  return nullptr;
}

constexpr int kSliderWidth = 120;
constexpr int kSliderHeight = 16;
constexpr int kThumbWidth = 15;

}  // namespace

// The tip is what follows the first line break: "Add a dot\nDot" would give "Dot". A string
// without a break is used whole.
QString CommandToolTip(UINT command) {
  const std::string_view s = cant::LoadStringView(command);
  const size_t nl = s.find('\n');
  return QString::fromUtf8(nl == std::string_view::npos ? s : s.substr(nl + 1));
}

// ---- CKVToolBoxCtrl ---------------------------------------------------------------------------

CKVToolBoxCtrl::CKVToolBoxCtrl(int width, int height, QWidget* parent)
    : QWidget(parent), m_width(width), m_height(height) {
  resize(width, height);
}

// The stored size and the widget's real size must change together, since drawing and layout work
// from the stored one.
void CKVToolBoxCtrl::SetSize(int width, int height) {
  m_width = width;
  m_height = height;
  resize(width, height);
}

// An ignored mouse event goes on to the parent widget, so a plain control leaves clicks to its
// box.
void CKVToolBoxCtrl::mousePressEvent(QMouseEvent* e) { e->ignore(); }
void CKVToolBoxCtrl::mouseReleaseEvent(QMouseEvent* e) { e->ignore(); }

// ---- CKVToolBox -------------------------------------------------------------------------------

CKVToolBox::CKVToolBox() : QWidget(nullptr) {}

CKVToolBox::~CKVToolBox() = default;

void CKVToolBox::SetCommandPoster(std::function<void(UINT)> poster) { Poster() = std::move(poster); }
void CKVToolBox::SetCommandUpdater(std::function<void(CCmdUI&)> updater) { Updater() = std::move(updater); }

// An installed poster gets the command alone, and the frame doesn't see it. With neither a poster
// nor a frame the command is dropped.
void CKVToolBox::PostCommand(UINT command) {
  if (Poster()) {
    Poster()(command);
    return;
  }
  if (CMDIFrameWnd* f = MainFrame()) f->PostCommand(command);
}

// Returns false without a frame and leaves the box as it was. The frame becomes the Qt parent and
// so deletes the box with itself, although the box is a window of its own.
bool CKVToolBox::Create(QWidget* frame, DWORD style, UINT id) {
  if (!frame) return false;
  m_frame = frame;
  m_style = style;
  m_id = id;
  // A floating tool window never takes the keyboard: the keys stay with the score.
  setParent(frame, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  // The window flag refuses focus, and this attribute keeps show() from activating the box; both
  // are needed to leave the score's window active.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setObjectName(QString::number(id));
  setGeometry(0, 0, 100, 200);
  hide();
  return true;
}

// Tries the box's own frame, then any main frame. Within it the active view comes first, then the
// widget with the focus, then the frame itself.
QWidget* CKVToolBox::KeyTarget() const {
  auto* frame = dynamic_cast<CMDIFrameWnd*>(m_frame.data());
  if (!frame) frame = MainFrame();
  if (!frame) return nullptr;
  if (QWidget* view = frame->GetActiveView()) return view;
  return frame->focusWidget() ? frame->focusWidget() : frame;
}

void CKVToolBox::ReturnFocus() {
  // Only a floating box hands the keyboard back; a box inside a tool bar never had it.
  if (!isWindow()) return;
  QWidget* target = KeyTarget();
  if (!target) return;
  // Qt gives the focus to a widget in an inactive window only once that window becomes active, so
  // activation goes first.
  if (!target->window()->isActiveWindow()) target->window()->activateWindow();
  target->setFocus(Qt::OtherFocusReason);
}

void CKVToolBox::keyPressEvent(QKeyEvent* e) { ForwardKey(e); }
void CKVToolBox::keyReleaseEvent(QKeyEvent* e) { ForwardKey(e); }

void CKVToolBox::ForwardKey(QKeyEvent* e) {
  QWidget* target = isWindow() ? KeyTarget() : nullptr;
  // A target in this same window would send the key back to where it came from. Ignoring it lets
  // Qt offer it to the parent instead.
  if (!target || target->window() == window()) {
    e->ignore();
    return;
  }
  // Keys typed while the window system still gives the box the keyboard are the score's.
  QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey(),
                 e->nativeModifiers(), e->text(), e->isAutoRepeat(), static_cast<quint16>(e->count()));
  // sendEvent delivers before it returns and doesn't take ownership, so a copy on the stack is
  // enough.
  QApplication::sendEvent(target, &copy);
  e->accept();
  ReturnFocus();
}

// Applies to buttons and separators added afterwards; existing ones keep their size. Call it
// before AddButton.
void CKVToolBox::SetButtonSize(int width, int height) {
  m_buttonWidth = width;
  m_buttonHeight = height;
}

CKVToolBoxBtn* CKVToolBox::AddButton(UINT command, UINT normal, UINT hover, UINT disabled, UINT checked) {
  auto* button = new CKVToolBoxBtn(this, command, m_buttonWidth, m_buttonHeight);
  button->SetBitmaps(normal, hover, disabled, checked);
  AddControl(button);
  return button;
}

void CKVToolBox::AddSeparator() { AddControl(new CKVToolBoxSeparator(10, m_buttonHeight, this)); }

// Controls are laid out in the order they are added. Changing the parent hides a widget in Qt,
// hence the show() that follows, and the box is measured again after each addition.
void CKVToolBox::AddControl(CKVToolBoxCtrl* control) {
  control->setParent(this);
  control->move(0, 0);
  control->show();
  m_controls.push_back(control);
  CalcFixedLayout(false, true);
}

void CKVToolBox::SelectCommand(UINT command) {
  for (CKVToolBoxCtrl* c : m_controls) c->SelectCommand(command);
}

// Works from the inside out: nested flyouts close first, then this box, but only if it is itself a
// flyout with an owner button.
void CKVToolBox::CloseFlyouts() {
  for (CKVToolBoxCtrl* c : m_controls) c->CloseFlyout();
  if (m_ownerButton && isVisible()) Hide();
}

// Searches depth first and tests a control before its flyout. An owner button that has taken over
// a command is therefore found ahead of the button inside its flyout.
CKVToolBoxCtrl* CKVToolBox::FindControl(UINT command) const {
  for (CKVToolBoxCtrl* c : m_controls) {
    if (c->GetCommandId() == command) return c;
    if (CKVToolBox* f = c->GetFlyout())
      if (CKVToolBoxCtrl* found = f->FindControl(command)) return found;
  }
  return nullptr;
}

void CKVToolBox::ShowFloatingAt(QPoint screen) {
  CalcFixedLayout(false, true);
  // Kept for CloseIfUnmoved, which compares it with the later position to tell whether the user
  // has moved the box.
  m_requestedPlace = screen;
  move(screen);
  show();
  raise();
}

void CKVToolBox::Hide() { hide(); }

// Makes the owner button stand in for the chosen one, so the next click on it repeats that tool
// without opening the flyout. A box with no owner button has nothing to update.
void CKVToolBox::ShowChosenButton(CKVToolBoxBtn* chosen, bool closeIfUnmoved) {
  if (!m_ownerButton || !chosen) return;
  m_ownerButton->SetBitmaps(chosen->Bitmap(0), chosen->Bitmap(1), chosen->Bitmap(2), chosen->Bitmap(3));
  m_ownerButton->SetCommandId(chosen->GetCommandId());
  m_ownerButton->SetCheck(chosen->IsChecked());
  m_ownerButton->setObjectName(chosen->objectName());
  m_ownerButton->setToolTip(chosen->toolTip());
  if (closeIfUnmoved) CloseIfUnmoved();
}

void CKVToolBox::CloseIfUnmoved() {
  // Moved by the user, the flyout stays open (the window manager may still have framed it
  // since it opened, so the place asked for is what counts).
  if (m_ownerButton && (frameGeometry() == m_openedRect || pos() == m_requestedPlace)) Hide();
}

// The extent grows to the furthest right and bottom edges seen so far, measured from the box's
// corner.
void CKVToolBox::Place(CKVToolBoxCtrl* control, int x, int y, QSize& extent) {
  control->setGeometry(x, y, control->Width(), control->Height());
  extent = extent.expandedTo(QSize(x + control->Width(), y + control->Height()));
}

// With m_perRow 2, three 20 by 20 buttons and a button height of 20, the places are (2,2), (22,2)
// and (2,22). The extent is 42 by 42 and the box 44 by 44.
QSize CKVToolBox::CalcFixedLayout(bool, bool horizontal) {
  QSize extent(0, 0);
  if (horizontal) {
    int x = 2, top = 2, n = 0;
    for (CKVToolBoxCtrl* c : m_controls) {
      c->PrepareRowLayout();
      // A control lower than the buttons is centred in its row: a height of 16 among buttons of 24
      // starts 4 pixels down.
      Place(c, x, top + (m_buttonHeight - c->Height()) / 2, extent);
      if (++n < m_perRow) {
        x += c->Width();
      } else {
        n = 0;
        x = 2;
        top += c->Height();
      }
    }
  } else {
    int x = 2, y = 2;
    for (CKVToolBoxCtrl* c : m_controls) {
      c->PrepareWrappedLayout();
      Place(c, x, y, extent);
      x += c->Width();
      // A button of full width ends its line at once, which gives a single column; narrower
      // controls share a line until the button width is reached.
      if (x >= m_buttonWidth) {
        x = 2;
        y += c->Height();
      }
    }
  }
  // Adds the same 2 pixel margin at the right and bottom that the start position leaves at the
  // left and top.
  m_fixedSize = extent + QSize(2, 2);
  setFixedSize(m_fixedSize);
  return m_fixedSize;
}

QSize CKVToolBox::CalcDynamicLayout(int, DWORD mode) { return CalcFixedLayout(false, mode != 16); }

// Asks only about this box's own controls, not those in their flyouts. A control is repainted only
// when its state differs, so frequent calls cost little drawing.
void CKVToolBox::OnUpdateCmdUI() {
  for (CKVToolBoxCtrl* c : m_controls) {
    const UINT id = c->GetCommandId();
    if (id == 0 || id == static_cast<UINT>(-1)) continue;
    CCmdUI ui(id);
    if (Updater()) {
      Updater()(ui);
    } else if (CMDIFrameWnd* f = MainFrame()) {
      f->RouteUpdate(ui);
    } else {
      continue;
    }
    if (c->isEnabled() != ui.IsEnabled()) {
      c->setEnabled(ui.IsEnabled());
      c->update();
    }
    // A command whose state function sets no check leaves the button's present check alone.
    if (ui.HasCheck() && c->IsChecked() != ui.IsChecked()) {
      c->SetCheck(ui.IsChecked());
      c->update();
    }
  }
}

void CKVToolBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
}

void CKVToolBox::contextMenuEvent(QContextMenuEvent* e) { e->ignore(); }

// ---- CKVToolBoxBtn ----------------------------------------------------------------------------

CKVToolBoxBtn::CKVToolBoxBtn(CKVToolBox* owner, UINT command, int width, int height)
    : CKVToolBoxCtrl(width, height, owner), m_owner(owner), m_command(command) {
  setObjectName(QString::number(static_cast<int>(command)));
  // Without tracking, Qt reports mouse moves only while a button is held, and the hover look would
  // miss them.
  setMouseTracking(true);
  m_timer = new QTimer(this);
  m_timer->setSingleShot(true);
  connect(m_timer, &QTimer::timeout, this, [this] { OpenFlyout(); });
}

// The flyout's Qt parent is the frame, not this button, so the button has to delete it itself.
CKVToolBoxBtn::~CKVToolBoxBtn() { delete m_flyout.data(); }

// Returns null if the box can't be created, and an earlier flyout then stays in place. On success
// the new one replaces it and inherits this button's size.
CKVToolBox* CKVToolBoxBtn::CreateFlyout(QWidget* frame, UINT id) {
  auto* flyout = new CKVToolBox();
  if (!flyout->Create(frame, CKVToolBox::kStyleFloatingFixed, id)) {
    delete flyout;
    return nullptr;
  }
  flyout->SetButtonSize(m_width, m_height);
  flyout->hide();
  flyout->SetOwnerButton(this);
  delete m_flyout.data();
  m_flyout = flyout;
  return flyout;
}

void CKVToolBoxBtn::SetBitmaps(UINT normal, UINT hover, UINT disabled, UINT checked) {
  m_bitmaps = {normal, hover, disabled, checked};
  update();
}

// Disabled outranks everything, then checked or pressed, then hover; a checked button therefore
// looks the same under the mouse.
UINT CKVToolBoxBtn::ShownBitmap() const {
  if (!isEnabled()) return m_bitmaps[2];
  if (m_checked || m_look == kPressed) return m_bitmaps[3];
  return m_look == kHover ? m_bitmaps[1] : m_bitmaps[0];
}

void CKVToolBoxBtn::SetCheck(bool check) {
  m_checked = check;
  update();
}

// The flyout goes first: a match inside it gives this button the command, so the test below can
// pass the choice up to the next box. No flyout is closed, since nobody clicked.
void CKVToolBoxBtn::SelectCommand(UINT command) {
  if (m_flyout) m_flyout->SelectCommand(command);
  if (command == m_command && m_owner) m_owner->ShowChosenButton(this, false);
}

void CKVToolBoxBtn::CloseFlyout() {
  if (m_flyout) m_flyout->CloseFlyouts();
}

bool CKVToolBoxBtn::IsFlyoutTimerRunning() const { return m_timer->isActive(); }
int CKVToolBoxBtn::FlyoutTimerInterval() const { return m_timer->interval(); }

void CKVToolBoxBtn::LeftDown(bool shift) {
  if (Inert()) return;
  m_look = kPressed;
  update();
  // Holding the button for half a second opens the flyout. With Shift the timer fires as soon as
  // the event loop runs again.
  if (m_flyout) m_timer->start(shift ? 0 : 500);
  m_pressedInside = true;
}

void CKVToolBoxBtn::MiddleDown() {
  if (Inert()) return;
  update();
  if (m_flyout) m_timer->start(0);
}

void CKVToolBoxBtn::LeftUp() {
  if (Inert()) return;
  m_look = kNormal;
  update();
  // The owner button takes the new tool before the command goes out, and an unmoved flyout closes.
  // Stopping the timer next keeps a quick click from opening this button's own flyout.
  if (m_owner) m_owner->ShowChosenButton(this, true);
  m_timer->stop();
  m_pressedInside = false;
  CKVToolBox::PostCommand(m_command);
  // The click chose a tool for the score: the keyboard goes back to it.
  if (m_owner) m_owner->ReturnFocus();
}

// Dragging off a pressed button opens its flyout without waiting for the timer. OpenFlyout clears
// m_pressedInside through LeftUp, so leaving again doesn't reopen it.
void CKVToolBoxBtn::Leave() {
  if (m_flyout && m_pressedInside) OpenFlyout();
  m_look = kNormal;
  update();
}

void CKVToolBoxBtn::OpenFlyout() {
  // The button's current tool is chosen before the flyout appears. This also ends the press, so
  // the later mouse release sends no second command.
  LeftUp();
  if (!m_flyout) return;
  // Beside the button, its top raised by a small caption's height.
  const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight) * 3 / 4;
  m_flyout->ShowFloatingAt(mapToGlobal(QPoint(m_width, -caption)));
  // Read after showing, because the frame's rectangle is the second thing CloseIfUnmoved compares.
  m_flyout->SetOpenedRect(m_flyout->frameGeometry());
}

void CKVToolBoxBtn::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  const QPixmap look = PaletteLook(ShownBitmap(), size(), devicePixelRatioF());
  if (!look.isNull()) p.drawPixmap(0, 0, look);
  if (m_flyout) p.drawPixmap(m_width - 10, m_height - 10, FlyoutMarker(devicePixelRatioF()));
}

void CKVToolBoxBtn::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton)
    LeftDown(e->modifiers() & Qt::ShiftModifier);
  else if (e->button() == Qt::MiddleButton)
    MiddleDown();
  else
    e->ignore();
}

void CKVToolBoxBtn::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    // Released outside the button after the flyout opened: nothing more to do.
    if (m_pressedInside) LeftUp();
  } else {
    e->ignore();
  }
}

void CKVToolBoxBtn::mouseMoveEvent(QMouseEvent* e) {
  if (Inert()) return;
  const bool inside = rect().contains(e->position().toPoint());
  // Qt keeps sending moves to the pressed widget while the mouse button is held, even outside it,
  // so the drag out is detected here.
  if (!inside && (e->buttons() & Qt::LeftButton)) {
    Leave();
    return;
  }
  m_look = (e->buttons() & Qt::LeftButton) ? kPressed : kHover;
  update();
}

void CKVToolBoxBtn::enterEvent(QEnterEvent*) {
  if (Inert()) return;
  m_look = kHover;
  update();
}

void CKVToolBoxBtn::leaveEvent(QEvent*) { Leave(); }

// ---- CKVToolBoxSeparator ----------------------------------------------------------------------

CKVToolBoxSeparator::CKVToolBoxSeparator(int width, int height, QWidget* parent)
    : CKVToolBoxCtrl(width, height, parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Taking the smaller side as the width stands the separator upright, and the wrapped layout lays
// it flat. Repeating either call changes nothing.
void CKVToolBoxSeparator::PrepareRowLayout() {
  SetSize(std::min(m_width, m_height), std::max(m_width, m_height));
}

void CKVToolBoxSeparator::PrepareWrappedLayout() {
  SetSize(std::max(m_width, m_height), std::min(m_width, m_height));
}

void CKVToolBoxSeparator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
}

// ---- CKVToolBoxSlider -------------------------------------------------------------------------

CKVToolBoxSlider::CKVToolBoxSlider(QWidget* parent, UINT command)
    : CKVToolBoxCtrl(kSliderWidth, kSliderHeight, parent), m_command(command) {
  setMouseTracking(true);
}

// The thumb travels 120 - 15 = 105 pixels. With a range of 0 to 100, position 50 gives 50 * 105 /
// 100 = 52. The maximum must differ from the minimum, or this divides by zero.
int CKVToolBoxSlider::ThumbX() const { return (m_pos - m_min) * (m_width - kThumbWidth) / (m_max - m_min); }

void CKVToolBoxSlider::SetPos(int position) {
  // The command sent below may lead back to this method; the guard drops such a nested call.
  // Positions out of range are clamped, and an unchanged one sends nothing.
  if (m_guard) return;
  m_guard = true;
  position = std::clamp(position, m_min, m_max);
  if (position != m_pos) {
    m_pos = position;
    // Sent at once: the console reads the position back while it handles the command.
    if (CMDIFrameWnd* f = MainFrame(); f && !Poster())
      f->RouteCommand(m_command);
    else
      CKVToolBox::PostCommand(m_command);
    update();
  }
  m_guard = false;
}

void CKVToolBoxSlider::LeftDown() {
  m_dragging = true;
  update();
}

void CKVToolBoxSlider::DragTo(int x) {
  if (!m_dragging) return;
  // Subtracting 7, half the thumb, keeps its middle under the pointer. With a range of 0 to 100, x
  // = 7 gives 0 and x = 112 gives 100; SetPos clamps what lies beyond.
  SetPos(m_min + (m_max - m_min) * (x - 7) / (m_width - kThumbWidth));
  m_hot = true;
  update();
}

void CKVToolBoxSlider::LeftUp() {
  m_dragging = false;
  // Sent on every release, even if the position hasn't changed since the last drag step.
  CKVToolBox::PostCommand(m_command);
  update();
}

void CKVToolBoxSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), palette().color(QPalette::Button));
  const QColor groove = isEnabled() ? palette().color(QPalette::Dark) : palette().color(QPalette::Mid);
  // The groove starts at 7.5 and is 105 long, matching the path of the thumb's centre.
  p.fillRect(QRectF(kThumbWidth / 2.0, m_height / 2.0 - 1.5, m_width - kThumbWidth, 3), groove);
  // The middle mark: normal speed.
  p.fillRect(QRectF(m_width / 2.0 - 0.5, 2, 1, m_height - 4), groove);
  QColor thumb = !isEnabled() ? palette().color(QPalette::Mid)
                 : (m_hot || m_dragging) ? palette().color(QPalette::Highlight)
                                         : palette().color(QPalette::ButtonText);
  // Drawn 11 pixels wide from ThumbX() + 2, so its centre is at ThumbX() + 7.5, on the groove's
  // start when the position is the minimum.
  const QRectF t(ThumbX() + 2, 1, kThumbWidth - 4, m_height - 2);
  p.setBrush(thumb);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(t, 2, 2);
}

void CKVToolBoxSlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    e->ignore();
    return;
  }
  LeftDown();
}

void CKVToolBoxSlider::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) DragTo(static_cast<int>(e->position().x()));
  m_hot = true;
  update();
}

void CKVToolBoxSlider::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) LeftUp();
}

void CKVToolBoxSlider::leaveEvent(QEvent*) {
  // Only the highlight ends here; m_dragging stays set until the release, so a drag continues
  // outside the slider.
  m_hot = false;
  update();
}
