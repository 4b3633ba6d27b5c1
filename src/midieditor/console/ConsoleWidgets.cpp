/*
 * Draws the console's buttons, check boxes and sliders from SVG pictures and turns mouse input
 * into scroll codes for the owner. The widgets keep picture ids and ask a process-wide cache for a
 * pixmap when they paint. In the slider a press on the thumb starts a drag, while a press beside
 * it sends a line step and starts a timer for further steps. A line step does not move the thumb
 * by itself: the owner has to answer the code with SetScrollPos. The combo box lets Qt open its
 * list, then places the list anew.
 */
#include "midieditor/console/ConsoleWidgets.h"

#include <QAbstractItemView>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimerEvent>
#include <algorithm>

namespace {

// A picture asked for without a size has the default QSize, -1 by -1, in its key. A 20x20 picture
// fetched once that way and once as 20x20 takes two entries.
struct CacheKey {
  int id;
  int width;
  int height;
  bool operator<(const CacheKey& o) const { return std::tie(id, width, height) < std::tie(o.id, o.width, o.height); }
};

// GetBitmap hands out references into this map. Nodes of a std::map stay where they are when
// others are added, so such a reference holds until FreeAll.
std::map<CacheKey, QPixmap>& Pictures() {
  static std::map<CacheKey, QPixmap> pictures;
  return pictures;
}

QString PicturePath(int id) { return QString(":/console/%1.svg").arg(id); }

}  // namespace

// The pictures live in the console library's resources, which a static link keeps only when
// something names them.
static void InitConsolePictures() {
  // The static's initialiser runs the registration once. The function stands outside the unnamed
  // namespace because Q_INIT_RESOURCE cannot be used inside a namespace.
  static const bool done = [] {
    Q_INIT_RESOURCE(ConsolePictures);
    return true;
  }();
  (void)done;
}

// ---- CMCResourceCache ------------------------------------------------------------------------------

bool CMCResourceCache::Has(int id) {
  InitConsolePictures();
  return id > 0 && QFile::exists(PicturePath(id));
}

const QPixmap& CMCResourceCache::GetBitmap(int id, QSize size) {
  static const QPixmap none;
  if (!Has(id)) return none;
  const CacheKey key{id, size.width(), size.height()};
  auto it = Pictures().find(key);
  if (it != Pictures().end()) return it->second;
  QSvgRenderer renderer(PicturePath(id));
  const QSize natural = renderer.defaultSize();
  const QSize target = size.isValid() && !size.isEmpty() ? size : natural;
  QPixmap pixmap(target);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  // Painting ends before the pixmap is copied into the map, as a pixmap still being painted on
  // cannot simply share its data.
  painter.end();
  return Pictures().emplace(key, pixmap).first->second;
}

// The hot spot scales across with the picture but stays 2 pixels from the top: a picture 32 wide
// gets (13, 2), one 64 wide (26, 2). An id without a picture gives the arrow.
QCursor CMCResourceCache::GetCursor(int id) {
  const QPixmap& picture = GetBitmap(id);
  if (picture.isNull()) return QCursor(Qt::ArrowCursor);
  // The finger's tip is the hot spot.
  return QCursor(picture, picture.width() * 13 / 32, 2);
}

void CMCResourceCache::FreeAll() { Pictures().clear(); }

// ---- CMCButton --------------------------------------------------------------------------------------

CMCButton::CMCButton(QWidget* parent) : QAbstractButton(parent) {
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::TabFocus);
}

// The arguments come in pairs per state, the slots are grouped by kind, so the array reorders
// them. The result is false when a nonzero id has no picture or state 0 lacks either of its two;
// states 1 and 2 may be left at 0.
bool CMCButton::SetBitmaps(int normal0, int pushed0, int normal1, int pushed1, int normal2, int pushed2) {
  const int ids[] = {normal0, normal1, normal2, pushed0, pushed1, pushed2};
  bool all = true;
  for (int slot = 0; slot < 6; ++slot) {
    m_pictures[static_cast<size_t>(slot)] = ids[slot];
    if (ids[slot] && !CMCResourceCache::Has(ids[slot])) all = false;
  }
  updateGeometry();
  return all && normal0 && pushed0;
}

void CMCButton::SetDisabledBitmaps(int d0, int d1, int d2) {
  m_pictures[6] = d0, m_pictures[7] = d1, m_pictures[8] = d2;
}

void CMCButton::SetHoverBitmaps(int h0, int h1, int h2) {
  m_pictures[9] = h0, m_pictures[10] = h1, m_pictures[11] = h2;
}

void CMCButton::SetState(int state) {
  state = std::clamp(state, 0, 2);
  if (state == m_state) return;
  m_state = state;
  update();
}

// The order of the tests is the precedence: disabled, pressed or checked, hover, normal. In state
// 1 a disabled button takes slot 7, or slot 6 when that is 0; a hover slot of 0 falls through to
// the normal picture.
int CMCButton::CurrentPicture() const {
  const auto slot = [this](int base) { return m_pictures[static_cast<size_t>(base + m_state)]; };
  if (!isEnabled()) return slot(6) ? slot(6) : m_pictures[6];
  if (isDown() || (isCheckable() && isChecked())) return slot(3);
  if (m_hover && slot(9)) return slot(9);
  return slot(0);
}

// The size covers the largest width and height among the pictures, so a change of state needs no
// new layout: 20x18 and 22x16 give 22x18.
QSize CMCButton::sizeHint() const {
  QSize size(0, 0);
  for (int id : m_pictures)
    if (id) size = size.expandedTo(CMCResourceCache::GetBitmap(id).size());
  return size.isEmpty() ? QSize(16, 16) : size;
}

void CMCButton::paintEvent(QPaintEvent*) {
  const int id = CurrentPicture();
  if (!id) return;
  QPainter painter(this);
  painter.drawPixmap(rect(), CMCResourceCache::GetBitmap(id, size()));
}

void CMCButton::enterEvent(QEnterEvent* event) {
  m_hover = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CMCButton::leaveEvent(QEvent* event) {
  m_hover = false;
  update();
  QAbstractButton::leaveEvent(event);
}

CMCCheckBox::CMCCheckBox(QWidget* parent) : CMCButton(parent) { setCheckable(true); }

// ---- CMCScrollBar ------------------------------------------------------------------------------------

CMCScrollBar::CMCScrollBar(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), m_orientation(orientation) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setMouseTracking(true);
}

bool CMCScrollBar::SetBitmaps(int track, int thumb, int inset) {
  m_track = track;
  m_thumb = thumb;
  m_inset = inset;
  updateGeometry();
  update();
  return CMCResourceCache::Has(track) && CMCResourceCache::Has(thumb);
}

void CMCScrollBar::SetScrollRange(int minimum, int maximum) {
  m_minimum = minimum;
  m_maximum = std::max(minimum, maximum);
  SetScrollPos(m_position);
}

// Does not call onScroll, so an owner can set the position from within its handler without a loop.
// During a drag m_trackPos is left alone, which keeps the thumb under the pointer.
void CMCScrollBar::SetScrollPos(int position) {
  m_position = std::clamp(position, m_minimum, m_maximum);
  if (!m_dragging) m_trackPos = m_position;
  update();
}

QSize CMCScrollBar::sizeHint() const {
  const QSize track = CMCResourceCache::GetBitmap(m_track).size();
  const QSize thumb = CMCResourceCache::GetBitmap(m_thumb).size();
  const int across = std::max({track.height(), thumb.height(), 12});
  return m_orientation == Qt::Horizontal ? QSize(std::max(track.width(), 60), across)
                                         : QSize(across, std::max(track.height(), 60));
}

// The travel is that of the thumb's leading edge. With a width of 100, an inset of 3 and a thumb
// of 10 it runs from 3 to 87; a slider too short for its thumb gets an end equal to its start.
cant::console::SliderTravel CMCScrollBar::Travel() const {
  const QSize thumb = CMCResourceCache::GetBitmap(m_thumb).size();
  const int length = m_orientation == Qt::Horizontal ? width() : height();
  const int thumbLength = m_orientation == Qt::Horizontal ? thumb.width() : thumb.height();
  cant::console::SliderTravel t;
  t.start = m_inset;
  t.end = std::max(t.start, length - m_inset - std::max(thumbLength, 1));
  t.minimum = m_minimum;
  t.maximum = m_maximum;
  return t;
}

QRect CMCScrollBar::ThumbRect() const {
  const QSize thumb = CMCResourceCache::GetBitmap(m_thumb).size();
  const int at = Travel().PixelOf(m_dragging ? m_trackPos : m_position);
  if (m_orientation == Qt::Horizontal) return QRect(at, 0, std::max(thumb.width(), 1), height());
  return QRect(0, at, width(), std::max(thumb.height(), 1));
}

void CMCScrollBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!isEnabled()) painter.setOpacity(0.5);
  if (m_track) painter.drawPixmap(rect(), CMCResourceCache::GetBitmap(m_track, size()));
  if (m_thumb) {
    const QRect thumb = ThumbRect();
    painter.drawPixmap(thumb, CMCResourceCache::GetBitmap(m_thumb, thumb.size()));
  }
}

void CMCScrollBar::Send(int code, int position) {
  if (onScroll) onScroll(code, position);
}

// The direction was fixed by the press, so a thumb that passes the pointer stops instead of
// swinging back. With the thumb on pixels 40 to 49 and the pointer at 70 a line down goes out;
// once the owner has moved it to 62 to 71, 70 is no longer beyond its far edge and the result is
// false.
bool CMCScrollBar::StepTowardsPointer() {
  const QRect thumb = ThumbRect();
  const int pointer = Along(m_pointer);
  const int near = m_orientation == Qt::Horizontal ? thumb.left() : thumb.top();
  const int far = m_orientation == Qt::Horizontal ? thumb.right() : thumb.bottom();
  if (m_pressBefore ? pointer >= near : pointer <= far) return false;
  Send(m_pressBefore ? kLineUp : kLineDown, 0);
  return true;
}

void CMCScrollBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  m_pointer = event->position().toPoint();
  const QRect thumb = ThumbRect();
  if (thumb.contains(m_pointer)) {
    m_dragging = true;
    m_trackPos = m_position;
    // Keeps the grabbed point under the pointer: a thumb at 40 pressed at 45 gives 5, and a move
    // to 60 then asks for the position at 55.
    m_dragOffset = Along(m_pointer) - (m_orientation == Qt::Horizontal ? thumb.left() : thumb.top());
    return;
  }
  m_pressBefore = Along(m_pointer) < (m_orientation == Qt::Horizontal ? thumb.left() : thumb.top());
  TrackPointer(true);
  if (StepTowardsPointer()) {
    StartRepeat();
    if (!m_timer) m_timer = startTimer(kTimerMs);
  }
}

void CMCScrollBar::mouseMoveEvent(QMouseEvent* event) {
  m_pointer = event->position().toPoint();
  if (m_dragging) {
    const int position = Travel().PositionAt(Along(m_pointer) - m_dragOffset);
    if (position != m_trackPos) {
      m_trackPos = position;
      update();
      Send(kThumbTrack, position);
    }
    return;
  }
  TrackPointer(rect().contains(m_pointer));
}

void CMCScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (m_dragging) {
    // The drag ends and m_position is set before the codes go out, so a handler reads the final
    // position and its SetScrollPos also reaches m_trackPos.
    m_dragging = false;
    const int position = m_trackPos;
    m_position = std::clamp(position, m_minimum, m_maximum);
    Send(kThumbPosition, position);
    Send(kEndScroll, 0);
    update();
    return;
  }
  if (IsRepeating()) {
    StopRepeat();
    Send(kEndScroll, 0);
  }
  if (m_timer) killTimer(m_timer), m_timer = 0;
}

void CMCScrollBar::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_timer) return;
  // A repeat that has stopped itself leaves the timer running; the next tick ends it here.
  if (!IsRepeating()) {
    killTimer(m_timer);
    m_timer = 0;
    return;
  }
  OnRepeatTimer();
}

void CMCScrollBar::OnRepeat() {
  if (!StepTowardsPointer()) StopRepeat();
}

// ---- CMCComboBox ------------------------------------------------------------------------------------

CMCComboBox::CMCComboBox(QWidget* parent) : QComboBox(parent) {
  setMaxVisibleItems(9);
  // Qt also emits activated when the current row is chosen again, so that counts as a choice and
  // not as a cancel.
  connect(this, &QComboBox::activated, this, [this](int) { m_chosen = true; });
}

void CMCComboBox::showPopup() {
  m_chosen = false;
  QComboBox::showPopup();
  QWidget* container = view() ? view()->parentWidget() : nullptr;
  if (!container) return;
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  const QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1600, 1000);
  const int itemHeight = std::max(1, view()->sizeHintForRow(0));
  m_layout = cant::console::LayOutPopup(origin.x(), origin.y(), width(), height(), count(), currentIndex(), itemHeight,
                                        work.top(), work.bottom());
  // The frame is what the container needs beyond its rows. Nine rows of 18 pixels with a frame of
  // 4 make it 166 high. The base class must have opened the list before this can be measured.
  const int frame = container->height() - view()->viewport()->height();
  container->setGeometry(m_layout.left, m_layout.top, std::max(m_layout.width, width()),
                         m_layout.rows * itemHeight + std::max(frame, 0));
  view()->scrollTo(view()->model()->index(currentIndex(), 0), QAbstractItemView::PositionAtCenter);
}

// The queued call is bound to this box and is dropped if the box is destroyed first.
void CMCComboBox::hidePopup() {
  QComboBox::hidePopup();
  // The activation of a chosen row follows the close: a cancel is known a moment later.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!m_chosen && onSelEndCancel) onSelEndCancel();
        m_chosen = false;
      },
      Qt::QueuedConnection);
}
