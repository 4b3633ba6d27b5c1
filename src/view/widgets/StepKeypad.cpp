/*
 * Shows a picture of a step keypad and turns clicks on it and key presses in the application into
 * the same step codes. CStepRecWnd gives CBtnBmpStatic the picture and the regions of kRegions; a
 * click goes through LeftDown and LeftUp to SendStepKey, and a key through eventFilter, KeyCode
 * and FilterStepKey to the same place. The receiver of the codes and the text-entry query are
 * shared by all windows and can be set before one exists. CCheckedWindow supplies the check box
 * and the Close button, and closing it just hides it.
 */
#include "view/widgets/StepKeypad.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "base/StringTable.h"

namespace {

// The static inside the function is built at the first call, so the setter can run at any time,
// even during static initialisation.
std::function<void(int)>& StepSink() {
  static std::function<void(int)> sink;
  return sink;
}

std::function<bool()>& TextQuery() {
  static std::function<bool()> query;
  return query;
}

// The window built last. The destructor clears it only if it still points to the window being
// destroyed, so the end of an older window leaves a newer one in place.
CStepRecWnd* g_current = nullptr;

// One key of the picture: edges in logical pixels, the step code it sends, and the key code and
// Ctrl state that FindRegion looks it up by. The step code alone is not unique: 325 belongs to the
// right arrow and to Enter.
struct Region {
  int left, top, right, bottom, code, key, ctrl;
  const char* label;
};

// The order counts: CBtnBmpStatic latches regions 0 to 12, which are the operators of the top row
// and the digits. A key inserted among them would shift that limit.
constexpr Region kRegions[] = {
    {150, 14, 199, 49, 310, 111, 0, "/"},   {200, 14, 249, 49, 311, 106, 0, "*"},
    {250, 14, 298, 49, 312, 109, 0, "\u2212"}, {101, 50, 149, 99, 313, 103, 0, "7"},
    {150, 50, 199, 99, 314, 104, 0, "8"},   {200, 50, 249, 99, 315, 105, 0, "9"},
    {101, 101, 149, 149, 320, 100, 0, "4"}, {150, 101, 199, 149, 321, 101, 0, "5"},
    {200, 101, 249, 149, 322, 102, 0, "6"}, {101, 150, 149, 199, 317, 97, 0, "1"},
    {150, 150, 199, 199, 318, 98, 0, "2"},  {200, 150, 249, 199, 319, 99, 0, "3"},
    {101, 200, 199, 234, 316, 96, 0, "0"},  {200, 200, 249, 234, 323, 110, 0, "."},
    {8, 53, 37, 80, 324, 37, 0, "\u2190"},  {58, 53, 87, 80, 325, 39, 0, "\u2192"},
    {250, 126, 298, 234, 325, 13, 0, "Enter"}, {8, 152, 37, 179, 326, 37, 1, "\u2190"},
    {58, 152, 87, 179, 327, 39, 1, "\u2192"}, {250, 50, 298, 124, 327, 107, 0, "+"},
};

// Text typed into a field is not a step key.
bool TextHasFocus() {
  // An unset query has to be skipped, because calling an empty std::function throws.
  if (TextQuery() && TextQuery()()) return true;
  QWidget* w = QApplication::focusWidget();
  return w && (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
               qobject_cast<QAbstractSpinBox*>(w));
}

}  // namespace

// ---- CBtnBmpStatic ----------------------------------------------------------------------------

CBtnBmpStatic::CBtnBmpStatic(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setObjectName("1088");
}

void CBtnBmpStatic::SetPicture(const QImage& picture) {
  m_picture = picture;
  // The widget is sized in logical pixels: an image of 612 by 484 at ratio 2 gives 306 by 242.
  setFixedSize(picture.size() / std::max<qreal>(1, picture.devicePixelRatio()));
  update();
}

void CBtnBmpStatic::AddRegion(int left, int top, int right, int bottom, int code, int key, int ctrl) {
  // A QRect made from two points includes both, while right and bottom are exclusive here. Edges
  // 150 and 199 thus cover pixels 150 to 198.
  m_regions.push_back({QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), code, key, ctrl});
}

int CBtnBmpStatic::HitTest(int x, int y) const {
  for (size_t i = 0; i < m_regions.size(); ++i)
    if (m_regions[i].rect.contains(x, y)) return static_cast<int>(i);
  return -1;
}

int CBtnBmpStatic::FindRegion(int key, int ctrl) const {
  for (size_t i = 0; i < m_regions.size(); ++i)
    if (m_regions[i].key == key && m_regions[i].ctrl == ctrl) return static_cast<int>(i);
  return -1;
}

// Gives a key from the keyboard the same look as a click. Keys without a region of their own, such
// as Delete (46), leave the picture as it is.
void CBtnBmpStatic::ShowKey(int key, int ctrl, bool down) {
  if (down) {
    const int r = FindRegion(key, ctrl);
    // Auto-repeat sends the same key again and again; the comparison avoids a redraw for each
    // repeat.
    if (r >= 0 && r != m_keyPressed) {
      m_keyPressed = r;
      m_pressed = -1;
      m_inside = true;
      if (r <= 12) m_latched = r;
      update();
    }
  } else {
    m_keyPressed = -1;
    update();
  }
}

void CBtnBmpStatic::LeftDown(QPoint at) {
  const int r = HitTest(at.x(), at.y());
  if (r < 0 || r == m_pressed) return;
  // Keeps moves and the release coming here when the pointer leaves the widget. LeftUp gives the
  // mouse back.
  grabMouse();
  m_pressed = r;
  m_inside = true;
  if (r <= 12) m_latched = r;
  update();
}

// While the button is held, only the pressed region matters: leaving it lifts the key and coming
// back sinks it again. Hover is tracked only with the button up.
void CBtnBmpStatic::MoveTo(QPoint at, bool leftHeld) {
  if (leftHeld) {
    if (m_pressed < 0) return;
    const bool inside = m_regions[static_cast<size_t>(m_pressed)].rect.contains(at);
    if (inside != m_inside) {
      m_inside = inside;
      update();
    }
    return;
  }
  const int r = HitTest(at.x(), at.y());
  if (r != m_hover) {
    m_hover = r;
    update();
  }
}

void CBtnBmpStatic::LeftUp(QPoint at) {
  const int r = HitTest(at.x(), at.y());
  // A click counts only when it ends on the region where it began, so dragging off a key cancels
  // it.
  if (m_pressed >= 0 && r == m_pressed && m_sink) m_sink(m_regions[static_cast<size_t>(r)].code);
  m_hover = r;
  if (m_pressed >= 0) {
    m_pressed = -1;
    update();
    releaseMouse();
  }
}

void CBtnBmpStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(QPoint(0, 0), m_picture);
  const auto raised = [&p](const QRect& r) {
    p.fillRect(QRect(r.left(), r.top(), r.width(), 2), Qt::white);
    p.fillRect(QRect(r.left(), r.top(), 2, r.height()), Qt::white);
    p.fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), QColor(0x80, 0x80, 0x80));
    p.fillRect(QRect(r.right() - 1, r.top(), 2, r.height()), QColor(0x80, 0x80, 0x80));
  };
  const auto sunken = [&p, this](const QRect& r) {
    const qreal dpr = std::max<qreal>(1, m_picture.devicePixelRatio());
    // The source rectangle is in image pixels, the target in logical ones. At ratio 2, a region at
    // (150, 14) of 49 by 35 is read from (300, 28) as 98 by 70, then drawn one pixel further right
    // and down.
    const QRect source(QPointF(r.topLeft() * dpr).toPoint(), QSizeF(QSizeF(r.size()) * dpr).toSize());
    p.drawImage(QRect(r.topLeft() + QPoint(1, 1), r.size() - QSize(1, 1)), m_picture, source);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 2), QColor(0x80, 0x80, 0x80));
    p.fillRect(QRect(r.left(), r.top(), 2, r.height()), QColor(0x80, 0x80, 0x80));
    p.fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), Qt::white);
    p.fillRect(QRect(r.right() - 1, r.top(), 2, r.height()), Qt::white);
  };
  // A key held on the keyboard takes precedence over the mouse, and a mouse press shows only while
  // the pointer is on its region.
  const int down = m_keyPressed >= 0 ? m_keyPressed : (m_inside ? m_pressed : -1);
  if (down >= 0) sunken(m_regions[static_cast<size_t>(down)].rect);
  if (m_hover >= 0 && m_hover != down) raised(m_regions[static_cast<size_t>(m_hover)].rect);
  // Drawn after the hover edge, so the latched key looks sunken even with the pointer on it.
  if (m_latched >= 0 && static_cast<size_t>(m_latched) < m_regions.size())
    sunken(m_regions[static_cast<size_t>(m_latched)].rect);
}

void CBtnBmpStatic::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) LeftDown(e->position().toPoint());
}
// Qt sends a double click in place of the second press; without this, every second one of a run of
// fast clicks would be lost.
void CBtnBmpStatic::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }
void CBtnBmpStatic::mouseMoveEvent(QMouseEvent* e) {
  MoveTo(e->position().toPoint(), (e->buttons() & Qt::LeftButton) != 0);
}
void CBtnBmpStatic::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) LeftUp(e->position().toPoint());
}

// ---- CCheckedWindow ---------------------------------------------------------------------------

CCheckedWindow::CCheckedWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle("[Window Title]");
  auto* layout = new QVBoxLayout(this);
  m_picture = new CBtnBmpStatic(this);
  m_check = new QCheckBox("[CheckBox Text]", this);
  m_check->setObjectName("1040");
  m_close = new QPushButton("&Close", this);
  m_close->setObjectName("2");
  // In a dialog, Enter would otherwise press this button, but Enter is a step key here.
  m_close->setAutoDefault(false);
  layout->addWidget(m_picture);
  layout->addWidget(m_check);
  layout->addWidget(m_close, 0, Qt::AlignRight);
  connect(m_close, &QPushButton::clicked, this, &CCheckedWindow::reject);
  setModal(false);
}

void CCheckedWindow::Setup(unsigned titleId, unsigned checkTextId, const QImage& picture, bool show) {
  setWindowTitle(QString::fromUtf8(cant::LoadStringView(titleId)));
  m_check->setText(QString::fromUtf8(cant::LoadStringView(checkTextId)));
  m_check->setChecked(m_checkState != 0);
  m_picture->SetPicture(picture);
  adjustSize();
  if (show) this->show();
}

// Esc and the Close button both end here, so the check state is stored before the window goes. The
// window is hidden without QDialog::reject, so no finished or rejected signal is sent.
void CCheckedWindow::reject() {
  m_checkState = m_check->isChecked() ? 1 : 0;
  hide();
}

// ---- CStepRecWnd ------------------------------------------------------------------------------

CStepRecWnd::CStepRecWnd(QWidget* parent) : CCheckedWindow(parent) {
  Setup(146, 145, DrawKeypad(), false);
  // Regions get the indexes they have in kRegions, which the latch limit depends on.
  for (const Region& r : kRegions) Picture()->AddRegion(r.left, r.top, r.right, r.bottom, r.code, r.key, r.ctrl);
  Picture()->SetClickSink([this](int code) { SendStepKey(code); });
  g_current = this;
  // On the application object the filter sees events for all widgets. It is installed once here
  // and not at show time, so the keys also work while the window is hidden.
  qApp->installEventFilter(this);
}

CStepRecWnd::~CStepRecWnd() {
  if (g_current == this) g_current = nullptr;
}

CStepRecWnd* CStepRecWnd::Current() { return g_current; }

void CStepRecWnd::SetStepKeySink(std::function<void(int)> sink) { StepSink() = std::move(sink); }
void CStepRecWnd::SetTextEntryQuery(std::function<bool()> query) { TextQuery() = std::move(query); }

// Ctrl makes a difference for the arrows only. Enter shares 325 with the right arrow, and plus
// shares 327 with Ctrl and the right arrow. A result of −1 means that the key is no step key.
int CStepRecWnd::StepCode(int key, bool ctrl) {
  switch (key) {
    case 37: return ctrl ? 326 : 324;
    case 39: return ctrl ? 327 : 325;
    case 13: return 325;
    case 107: return 327;
    case 46:
    case 110: return 323;
    case 57:
    case 105: return 315;
    case 96: return 316;
    case 97: return 317;
    case 98: return 318;
    case 99: return 319;
    case 100: return 320;
    case 101: return 321;
    case 102: return 322;
    case 103: return 313;
    case 104: return 314;
    case 106: return 311;
    case 109: return 312;
    case 111: return 310;
    default: return -1;
  }
}

// Translates Qt's key to the key codes that StepCode and kRegions use. The keypad's 5 gives 96 + 5
// = 101, which StepCode turns into 321.
int CStepRecWnd::KeyCode(int qtKey, bool keypad) {
  if (keypad) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 96 + (qtKey - Qt::Key_0);
    switch (qtKey) {
      case Qt::Key_Slash: return 111;
      case Qt::Key_Asterisk: return 106;
      case Qt::Key_Minus: return 109;
      case Qt::Key_Plus: return 107;
      case Qt::Key_Period:
      case Qt::Key_Comma: return 110;
      default: break;
    }
  }
  // Also reached by keypad keys without a match above, such as the keypad's Enter. Plus, minus,
  // slash and asterisk off the keypad end at −1.
  switch (qtKey) {
    case Qt::Key_Left: return 37;
    case Qt::Key_Right: return 39;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Delete: return 46;
    case Qt::Key_9: return 57;
    default: return -1;
  }
}

void CStepRecWnd::SendStepKey(int code) {
  if (StepSink()) StepSink()(code);
}

// True means that the key is used up. Releases of step keys are used up too, but they only change
// the picture; each press sends a code, auto-repeats included.
bool CStepRecWnd::FilterStepKey(int keyCode, bool ctrl, bool down) {
  const int code = StepCode(keyCode, ctrl);
  if (code < 0 || TextHasFocus()) return false;
  Picture()->ShowKey(keyCode, ctrl ? 1 : 0, down);
  if (down) SendStepKey(code);
  return true;
}

bool CStepRecWnd::FilterKeyEvent(const QKeyEvent& e) {
  const int key = KeyCode(e.key(), (e.modifiers() & Qt::KeypadModifier) != 0);
  if (key < 0) return false;
  return FilterStepKey(key, (e.modifiers() & Qt::ControlModifier) != 0, e.type() == QEvent::KeyPress);
}

// An unused key event travels on from the focus widget to its parents, and each stop passes this
// filter; without the focus test one press could send several steps. A result of true keeps the
// event from the widget.
bool CStepRecWnd::eventFilter(QObject* watched, QEvent* event) {
  // Each key reaches the filter once, at the widget it is meant for.
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWidgetType() &&
      watched == QApplication::focusWidget())
    return FilterKeyEvent(static_cast<const QKeyEvent&>(*event));
  return CCheckedWindow::eventFilter(watched, event);
}

QImage CStepRecWnd::DrawKeypad() {
  const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
  QImage img(QSize(306, 242) * dpr, QImage::Format_ARGB32_Premultiplied);
  // Set before the painter is made, so that the regions can be drawn with their logical
  // coordinates at any ratio.
  img.setDevicePixelRatio(dpr);
  const QPalette pal = QApplication::palette();
  img.fill(pal.color(QPalette::Window));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f("Liberation Sans");
  for (const Region& r : kRegions) {
    const QRectF key(r.left + 1, r.top + 1, r.right - r.left - 2, r.bottom - r.top - 2);
    p.setPen(pal.color(QPalette::Mid));
    p.setBrush(pal.color(QPalette::Button));
    p.drawRoundedRect(key, 4, 4);
    p.setPen(pal.color(QPalette::ButtonText));
    // Ctrl keys carry two lines, "Ctrl" and the arrow, in a region 27 pixels high, hence the
    // smaller font.
    f.setPixelSize(r.ctrl ? 11 : 14);
    p.setFont(f);
    p.drawText(key, Qt::AlignCenter, r.ctrl ? QString("Ctrl\n") + QString::fromUtf8(r.label) : QString::fromUtf8(r.label));
  }
  return img;
}
