/*
 * Shows a score structure as columns of boxes joined to their parents, and lets the user edit it
 * by mouse, buttons and menus. The view holds no structure of its own: it paints the model's
 * working tree and hands mouse input to the dialog, which translates it into model calls and then
 * refreshes scroll bar, buttons and view. The model is initialised late, on the first show,
 * refresh, command or accept, because it needs the view's size. Closing with Apply succeeds only
 * if the model accepts the structure.
 */
#include "tools/ui/ScoreStructureDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "app/framework/MessageBox.h"
#include "base/PropertiesOwner.h"
#include "view/widgets/CheckedMessageBox.h"

namespace {

constexpr int kViewX = 10;
constexpr int kViewY = 30;
constexpr int kViewWidth = 720;
constexpr int kViewHeight = 380;

// The low byte is red, then green, then blue: 0xFF8040 gives red 64, green 128, blue 255. The
// default marker is tested first and follows the palette's text colour instead.
QColor ColourOf(uint32_t colour, const QPalette& palette) {
  if (colour == CScrStrucItem::kDefaultColour) return palette.color(QPalette::WindowText);
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// Box of an item in view coordinates (the scroll offset taken off).
QRect BoxOf(const CScrStrucItem& item, int level, int columnWidth, int scroll) {
  // Each column leaves 40 pixels free at its right for the connecting lines. With a column width
  // of 180, level 1 spans 180 to 320 and its box runs from x 181 to 318.
  const int left = level * columnWidth;
  const int right = left + columnWidth - 40;
  const int top = item.row * CScrStrucDlgModel::kRowHeight;
  const int bottom = top + item.Height() * CScrStrucDlgModel::kRowHeight;
  return QRect(QPoint(left + 1, top + 1 - scroll), QPoint(right - 2, bottom - 2 - scroll));
}

}  // namespace

// ---- View -----------------------------------------------------------------------------------------

CScrStrucCtrl::CScrStrucCtrl(CScrStrucDlg& dialog, QWidget* parent) : QWidget(parent), m_dialog(dialog) {
  m_font.setFamily("Liberation Sans");
  m_font.setPixelSize(12);
  m_font.setWeight(QFont::Light);
  setMouseTracking(false);
  // Qt does not clear the background for an opaque widget, so paintEvent has to cover the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CScrStrucCtrl::paintEvent(QPaintEvent*) {
  const CScrStrucDlgModel& model = m_dialog.Model();
  const CScrStrucTree& tree = model.Working();
  // Drawing goes to an off-screen image first. The lower bound of 1 matters because a QImage with
  // a zero side is null and cannot be painted on.
  QImage image(std::max(1, width() - 1), std::max(1, height() - 1), QImage::Format_RGB32);
  image.fill(palette().color(QPalette::Window));
  {
    QPainter p(&image);
    p.setFont(m_font);
    const int w = model.GetColumnWidth();
    const int scroll = model.GetScrollOffset();
    for (int level = 0; level < tree.GetLevelCount(); ++level) {
      for (int i = 0; i < tree.GetItemCount(level); ++i) {
        const CScrStrucItem& item = tree.GetItem(level, i);
        const QRect box = BoxOf(item, level, w, scroll);
        // Skipping a box outside the view also skips the line to its parent, since that line is
        // drawn in the child's turn.
        if (box.bottom() <= 0 || box.top() >= image.height()) continue;
        const bool selected = item.IsSelected();
        if (selected) {
          p.setPen(QPen(QColor(0, 0, 255), 1));
          p.setBrush(Qt::NoBrush);
          p.drawRect(box.adjusted(-1, -1, 1, 1));
        }
        p.setPen(Qt::black);
        p.setBrush(selected ? QColor(240, 240, 255) : QColor(240, 255, 240));
        p.drawRect(box);
        p.save();
        // Clipping keeps long names inside the border; save and restore confine the clip to this
        // box, as the connecting line below must run outside it.
        p.setClipRect(box.adjusted(1, 1, -2, -1));
        p.setPen(ColourOf(item.colour, palette()));
        for (size_t line = 0; line < item.names.size(); ++line) {
          const int top = item.row * CScrStrucDlgModel::kRowHeight - scroll + 1 + 19 * int(line);
          p.drawText(QRect(box.left() + 2, top + 1, box.width() - 4, 17), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(item.names[line]));
        }
        p.restore();
        // An item without a valid parent simply gets no line. Otherwise the line runs from the
        // middle of its left edge to the middle of the parent's right edge.
        const ScrStrucPos parentPos = tree.FindParent({level, i});
        if (parentPos.IsValid()) {
          const QRect parent = BoxOf(tree.GetItem(parentPos), parentPos.level, w, scroll);
          const QPoint from(box.left(), box.center().y());
          // The wide blue line goes down first, so the thin line drawn over it leaves a blue rim
          // on a selected item's connection.
          if (selected) {
            p.setPen(QPen(QColor(0, 0, 255), 2));
            p.drawLine(from, QPoint(parent.right() + 1, parent.center().y()));
          }
          p.setPen(QPen(palette().color(QPalette::WindowText), 1));
          p.drawLine(from, QPoint(parent.right(), parent.center().y()));
        }
      }
    }
  }
  QPainter screen(this);
  // The image is one pixel smaller than the widget each way, so this fill supplies the last column
  // and row.
  screen.fillRect(rect(), palette().color(QPalette::Window));
  screen.drawImage(0, 0, image);
}

void CScrStrucCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    m_dialog.OnButtonDown(event->position().toPoint(), event->modifiers());
  else if (event->button() == Qt::RightButton)
    m_dialog.OnRightButtonDown(event->position().toPoint());
}

void CScrStrucCtrl::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) m_dialog.OnMouseMove(event->position().toPoint());
}

void CScrStrucCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_dialog.OnButtonUp(event->position().toPoint(), event->modifiers());
}

// Qt sends a double-click event in place of the second press. Passing it on as a press keeps rapid
// clicks working and gives the following release its matching press.
void CScrStrucCtrl::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// The size of the delta is ignored: both 120 and 240 give -3 lines.
void CScrStrucCtrl::wheelEvent(QWheelEvent* event) { m_dialog.OnWheel(event->angleDelta().y() > 0 ? -3 : 3); }

// ---- Item Properties ----------------------------------------------------------------------------------

CScrStrucInfoDlg::CScrStrucInfoDlg(const std::string& name, const std::string& information, bool nameEnabled,
                                   QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Item Properties");
  setFixedSize(372, 130);
  auto* label = new QLabel("&Name:", this);
  label->setGeometry(10, 10, 50, 20);
  m_name = new QLineEdit(QString::fromStdString(name), this);
  m_name->setObjectName("1152");
  m_name->setGeometry(62, 8, 210, 22);
  m_name->setEnabled(nameEnabled);
  label->setBuddy(m_name);
  m_information = new QPlainTextEdit(this);
  m_information->setObjectName("1153");
  m_information->setReadOnly(true);
  QString text = QString::fromStdString(information);
  text.replace("\r\n", "\n");
  m_information->setPlainText(text);
  m_information->setGeometry(10, 38, 262, 82);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setGeometry(284, 8, 78, 26);
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  cancel->setGeometry(284, 40, 78, 26);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads the live edit field, so it still works after exec() returns, whichever button closed the
// dialog.
std::string CScrStrucInfoDlg::GetName() const { return m_name->text().toStdString(); }

// ---- Dialog ---------------------------------------------------------------------------------------

CScrStrucDlg::CScrStrucDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Score Structure");
  setFixedSize(kViewX + kViewWidth + 30, 500);
  const char* captions[4] = {"RUZ Documents", "Score Parts", "Parts", "Voices"};
  // The captions get ids 1088 to 1091 here but no geometry; their positions depend on the column
  // width, known only after InitDialog.
  for (int k = 0; k < 4; ++k) {
    m_captions[k] = new QLabel(captions[k], this);
    m_captions[k]->setObjectName(QString::number(1088 + k));
  }
  m_view = new CScrStrucCtrl(*this, this);
  m_view->setObjectName("1119");
  m_view->setGeometry(kViewX, kViewY, kViewWidth, kViewHeight);
  m_scroll = new QScrollBar(Qt::Vertical, this);
  m_scroll->setObjectName("1168");
  m_scroll->setGeometry(kViewX + kViewWidth + 2, kViewY, 16, kViewHeight);
  m_scroll->setSingleStep(CScrStrucDlgModel::kRowHeight);
  connect(m_scroll, &QScrollBar::valueChanged, this, [this](int value) {
    // UpdateScrollBar moves the bar from code, which also emits valueChanged. Without this guard,
    // a value clamped halfway through that update would be written back into the model.
    if (m_updatingScroll) return;
    m_model.ScrollTo(value);
    m_view->update();
  });

  struct Button {
    int id;
    const char* text;
  };
  const Button row[] = {{CScrStrucDlgModel::kIdAdd, "&Add"},         {CScrStrucDlgModel::kIdRemove, "Re&move"},
                        {CScrStrucDlgModel::kIdDuplicate, "&Duplicate"}, {CScrStrucDlgModel::kIdReset, "&Reset"},
                        {CScrStrucDlgModel::kIdArrange, "Arran&ge"},  {CScrStrucDlgModel::kIdMerge, "&Merge"},
                        {CScrStrucDlgModel::kIdJoin, "&Join"}};
  // Seven buttons at a pitch of 86 start at 10, 96 and so on up to 526, leaving x at 612 and the
  // check box at 618.
  int x = kViewX;
  for (const Button& b : row) {
    auto* button = new QPushButton(b.text, this);
    button->setObjectName(QString::number(b.id));
    button->setGeometry(x, 420, 80, 26);
    // Push buttons in a QDialog are auto-default, so a focused one would take the Enter key;
    // turning that off leaves Enter to the Apply button.
    button->setAutoDefault(false);
    // The id is captured by value because both b and the row array are gone by the time a click
    // arrives.
    connect(button, &QPushButton::clicked, this, [this, id = b.id] { OnCommand(id); });
    m_controls[b.id] = button;
    x += 86;
  }
  m_voices = new QCheckBox("Show &Voices", this);
  m_voices->setObjectName("1040");
  m_voices->setGeometry(x + 6, 420, 120, 26);
  // Uses clicked, which setChecked does not emit, so setting the box in InitDialog runs no
  // command.
  connect(m_voices, &QCheckBox::clicked, this, [this] { OnCommand(CScrStrucDlgModel::kIdShowVoices); });
  m_controls[CScrStrucDlgModel::kIdShowVoices] = m_voices;
  auto* apply = new QPushButton("Apply to &New", this);
  apply->setObjectName("1");
  apply->setDefault(true);
  apply->setGeometry(kViewX + kViewWidth - 172, 460, 90, 28);
  // accept is virtual, so this reaches the dialog's own version, which can refuse to close.
  connect(apply, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  cancel->setGeometry(kViewX + kViewWidth - 76, 460, 90, 28);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  m_controls[1] = apply;
  m_controls[2] = cancel;
  auto* hint = new QLabel(
      "Drag & drop to reorder or reconnect. | Ctrl + Click or Shift + Click for multiselection. | Right click for "
      "other functions menu.",
      this);
  hint->setGeometry(kViewX, 452, kViewWidth - 180, 44);
  hint->setWordWrap(true);

  // Everything that waits for the user goes through this and the three callables below, so each
  // interaction can be replaced without touching the command logic.
  showMessage = [this](const std::string& text) {
    cant::fw::ShowMessageBox(text, cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION);
  };
  showMixingNotice = [this]() {
    CCheckedMessageBox box(this);
    box.Show(QApplication::applicationDisplayName().toStdString(), "Mixing of voices from different sources is impossible.",
             "Do not display this information in the future", CCheckedMessageBox::kIconInformation, 0);
    // True means the user ticked the box and wants no further notices; OnButtonUp stores that
    // choice.
    return box.GetCheckState() != 0;
  };
  runProperties = [this](const CScrStrucDlgModel::ItemInfo& info, std::string& name) {
    CScrStrucInfoDlg dialog(info.name, info.information, info.nameEnabled, this);
    const bool ok = dialog.exec() == QDialog::Accepted;
    // The name is handed back even after Cancel. The caller must use the returned flag to tell the
    // two cases apart.
    name = dialog.GetName();
    return ok;
  };
  // Each action carries its command id as data, and 0 stands for a dismissed menu, so no command
  // offered here may have id 0.
  runMenu = [](QMenu& menu, const QPoint& global) {
    QAction* chosen = menu.exec(global);
    return chosen ? chosen->data().toInt() : 0;
  };
}

// The map covers the buttons and the check box; other children, such as the view "1119" or the
// scroll bar "1168", are found by object name. An unknown id yields null.
QWidget* CScrStrucDlg::Control(int id) const {
  const auto it = m_controls.find(id);
  if (it != m_controls.end()) return it->second;
  return findChild<QWidget*>(QString::number(id));
}

void CScrStrucDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!m_initialised) InitDialog();
}

void CScrStrucDlg::InitDialog() {
  // Must be set before Refresh is called below, which would otherwise call InitDialog again
  // without end.
  m_initialised = true;
  m_model.InitDialog(m_view->width(), m_view->height());
  const int w = m_model.GetColumnWidth();
  // Has to follow the model's InitDialog, which receives the view size. With a column width of 180
  // the captions start at x 11, 191, 371 and 551, each 138 wide.
  for (int k = 0; k < 4; ++k) m_captions[k]->setGeometry(kViewX + 1 + k * w, 8, std::max(10, w - 42), 20);
  // A fourth level in the tree means that voices are shown.
  m_voices->setChecked(m_model.Working().GetLevelCount() == 4);
  Refresh();
}

void CScrStrucDlg::Refresh() {
  if (!m_initialised) InitDialog();
  UpdateScrollBar();
  UpdateButtons();
  m_view->update();
}

void CScrStrucDlg::UpdateScrollBar() {
  m_updatingScroll = true;
  const int range = m_model.GetScrollRange();
  m_scroll->setEnabled(m_model.IsScrollEnabled());
  // The range is set before the value because setValue clamps to it. A content height of 500 in a
  // view of 380 gives a maximum of 121; a disabled bar gets 0.
  m_scroll->setRange(0, m_model.IsScrollEnabled() ? std::max(0, range - m_view->height() + 1) : 0);
  m_scroll->setPageStep(m_view->height());
  m_scroll->setValue(m_model.GetScrollOffset());
  m_updatingScroll = false;
}

void CScrStrucDlg::UpdateButtons() {
  const CScrStrucDlgModel::Buttons b = m_model.GetButtons();
  // These lookups dereference the map entry directly, so each id used here must have been
  // registered by the constructor.
  m_controls[CScrStrucDlgModel::kIdAdd]->setEnabled(b.add);
  m_controls[CScrStrucDlgModel::kIdRemove]->setEnabled(b.remove);
  m_controls[CScrStrucDlgModel::kIdDuplicate]->setEnabled(b.duplicate);
  m_controls[CScrStrucDlgModel::kIdMerge]->setEnabled(b.merge);
  m_controls[CScrStrucDlgModel::kIdJoin]->setEnabled(b.join);
}

void CScrStrucDlg::OnCommand(int id) {
  if (!m_initialised) InitDialog();
  using M = CScrStrucDlgModel;
  switch (id) {
    case M::kIdAdd: {
      bool showMenu = false;
      m_model.Add(showMenu);
      if (showMenu) {
        QMenu menu(this);
        menu.addAction("&Document")->setData(int(M::kIdInsertDocument));
        menu.addAction("&Score Part")->setData(int(M::kIdInsertScorePart));
        menu.addAction("&Part")->setData(int(M::kIdInsertPart));
        QWidget* add = m_controls[M::kIdAdd];
        // The model asks for this menu when it needs to be told what to insert. The nested
        // OnCommand does its own refresh, hence the return; a dismissed menu falls through to the
        // refresh at the end.
        if (const int chosen = runMenu(menu, add->mapToGlobal(QPoint(0, add->height())))) {
          OnCommand(chosen);
          return;
        }
      }
      break;
    }
    case M::kIdInsertDocument:
    case M::kIdInsertScorePart:
    case M::kIdInsertPart:
      // The subtraction turns the id into a level: 0 for a document, 1 for a score part, 2 for a
      // part. It relies on the three ids being consecutive and in that order.
      m_model.InsertAt(id - M::kIdInsertDocument, 0);
      break;
    case M::kIdRemove:
      m_model.Remove();
      break;
    case M::kIdDuplicate:
      m_model.Duplicate();
      break;
    case M::kIdReset:
      m_model.Reset();
      break;
    case M::kIdArrange:
      m_model.Arrange();
      break;
    case M::kIdMerge:
      m_model.Merge();
      break;
    case M::kIdJoin:
      m_model.Join();
      break;
    case M::kIdShowVoices:
      // A click has already toggled the box when this runs, so the new state is read from it.
      // Calling the command directly applies the state as it stands.
      m_model.ShowVoices(m_voices->isChecked());
      break;
    case M::kIdProperties:
      ShowItemProperties();
      break;
    default:
      // An unknown id leaves without a refresh, as nothing has changed.
      return;
  }
  Refresh();
}

void CScrStrucDlg::ShowItemProperties() {
  CScrStrucDlgModel::ItemInfo info;
  if (!m_model.GetItemInfo(info)) return;
  std::string name;
  const bool ok = runProperties(info, name);
  m_model.ApplyItemName(info, ok, name);
}

// Translates Qt's flags into the model's own bits; modifiers other than Shift and Ctrl are
// dropped.
uint32_t CScrStrucDlg::Modifiers(Qt::KeyboardModifiers modifiers) {
  uint32_t m = 0;
  if (modifiers & Qt::ShiftModifier) m |= CScrStrucDlgModel::kShift;
  if (modifiers & Qt::ControlModifier) m |= CScrStrucDlgModel::kCtrl;
  return m;
}

void CScrStrucDlg::OnButtonDown(const QPoint& point, Qt::KeyboardModifiers modifiers) {
  m_model.ButtonDown(point.x(), point.y(), Modifiers(modifiers));
  // Asked only after ButtonDown, since that call decides whether the press starts a drag.
  if (m_model.IsDragging()) m_view->setCursor(Qt::SizeAllCursor);
  Refresh();
}

void CScrStrucDlg::OnMouseMove(const QPoint& point) {
  if (!m_model.IsDragging()) return;
  m_model.MouseMove(point.x(), point.y());
  if (m_model.TakeBeep()) QApplication::beep();
  Refresh();
}

void CScrStrucDlg::OnButtonUp(const QPoint& point, Qt::KeyboardModifiers modifiers) {
  m_view->unsetCursor();
  const bool notice = m_model.ButtonUp(point.x(), point.y(), Modifiers(modifiers));
  // The refresh comes before the notice so that the view can show the result of the drop while the
  // message box is open.
  Refresh();
  IPropertiesOwner* preferences = cant::GetAppProperties();
  // Without a preferences object the warning counts as switched on.
  const bool warn = !preferences || preferences->GetPrefBool(CScrStrucDlgModel::kPrefWarnVoiceMixing);
  // The order of the tests matters: the notice opens only if both flags hold, and the preferences
  // pointer is tested last, so the notice still appears when the answer cannot be stored.
  if (notice && warn && showMixingNotice() && preferences)
    preferences->SetPrefBool(CScrStrucDlgModel::kPrefWarnVoiceMixing, false);
}

void CScrStrucDlg::OnRightButtonDown(const QPoint& point) {
  const bool onBox = m_model.RightButtonDown(point.x(), point.y());
  Refresh();
  if (onBox) {
    using M = CScrStrucDlgModel;
    QMenu menu(this);
    // Insert runs the same command as the Add button, so it may open the second menu asking for
    // the kind of item.
    menu.addAction("&Insert")->setData(int(M::kIdAdd));
    menu.addAction("&Remove")->setData(int(M::kIdRemove));
    menu.addAction("&Duplicate")->setData(int(M::kIdDuplicate));
    menu.addSeparator();
    menu.addAction("&Properties")->setData(int(M::kIdProperties));
    // Read after RightButtonDown, so the states match the model as the click left it. The indexes
    // below depend on the order in which the actions were added.
    const M::Buttons b = m_model.GetButtons();
    menu.actions()[0]->setEnabled(b.add);
    menu.actions()[1]->setEnabled(b.remove);
    menu.actions()[2]->setEnabled(b.duplicate);
    if (const int chosen = runMenu(menu, m_view->mapToGlobal(point))) OnCommand(chosen);
  }
  UpdateButtons();
}

void CScrStrucDlg::OnWheel(int lines) {
  m_model.ScrollLines(lines);
  Refresh();
}

void CScrStrucDlg::accept() {
  // Accepting a dialog that was never shown still needs an initialised model before Apply.
  if (!m_initialised) InitDialog();
  std::string message;
  // Zero means success. Any other result keeps the dialog open and shows the model's message, so
  // result() becomes Accepted only after a successful Apply.
  if (m_model.Apply(message) == 0) {
    QDialog::accept();
    return;
  }
  Refresh();
  showMessage(message);
}
