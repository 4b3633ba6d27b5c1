/*
 * Builds the two text-style windows in code and connects their controls to the logic and the
 * library. In the main dialog the logic owns the state: a button runs one of its methods, and
 * Refresh then copies list, selection, enabled flags and preview back into the controls. The
 * constructor also gives the logic Qt dialogs for those callbacks that are still unset. The
 * library dialog works on the library directly, matching list items to styles by name.
 */
#include "tools/setup/TextStylesDlg.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <utility>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <strings.h>

#include "tools/setup/StyleFonts.h"
#include "tools/setup/TextStyleLib.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A COLORREF keeps red in the lowest byte, so 0x0000FF is pure red and 0xFF0000 pure blue.
QColor ColourOf(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
COLORREF RefOf(const QColor& c) {
  return static_cast<COLORREF>(c.red() | c.green() << 8 | c.blue() << 16);
}

// The number becomes the object name by which the connections and Refresh find the button again,
// so an id changed in one place has to be changed in all of them.
QPushButton* Button(QWidget* parent, const char* text, int id) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::number(id));
  return b;
}

}  // namespace

CTextStylesDlg::CTextStylesDlg(CTextStylesLogic& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
  setObjectName("Dialog208");
  setWindowTitle("Text style");
  m_list = new QListWidget(this);
  m_list->setObjectName("1120");
  m_preview = new QLabel(this);
  m_preview->setObjectName("1076");
  m_preview->setAutoFillBackground(true);
  QPalette white = m_preview->palette();
  white.setColor(QPalette::Window, Qt::white);
  m_preview->setPalette(white);
  m_preview->setMinimumSize(320, 70);
  m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(Button(this, "Add style...", 1024));
  buttons->addWidget(Button(this, "Modify style...", 1025));
  buttons->addWidget(Button(this, "Delete style", 1026));
  buttons->addWidget(Button(this, "Save Style...", 2012));
  buttons->addWidget(Button(this, "Load Styles...", 2016));
  buttons->addStretch(1);
  auto* ok = Button(this, "OK", 1);
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(Button(this, "Cancel", 2));
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Current style:", this));
  left->addWidget(m_list, 1);
  left->addWidget(new QLabel("Example:", this));
  left->addWidget(m_preview);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(buttons);

  // A callback set beforehand is kept, which lets a caller replace the windows. Most defaults set
  // here capture this dialog and may be called only while it exists.
  if (!m_logic.chooseFont)
    m_logic.chooseFont = [this](CETextStyleMgr::Style& style) {
      bool ok = false;
      const QFont font = QFontDialog::getFont(&ok, FontFromStyle(style.font), this, "Font",
                                              QFontDialog::ScalableFonts);
      if (!ok) return false;
      const QColor colour = QColorDialog::getColor(ColourOf(style.colour), this, "Colour");
      // The style is written only after both windows were accepted, so cancelling the colour also
      // drops the font just chosen.
      if (!colour.isValid()) return false;
      StyleFromFont(font, style.font);
      style.colour = RefOf(colour);
      return true;
    };
  if (!m_logic.askName)
    m_logic.askName = [this]() -> std::optional<std::string> {
      bool ok = false;
      const QString name = QInputDialog::getText(this, "Style name", "Please enter the name of the new style:",
                                                 QLineEdit::Normal, QString(), &ok);
      // No value means Cancel; an empty string means that OK was pressed on an empty name.
      if (!ok) return std::nullopt;
      return name.toStdString();
    };
  if (!m_logic.message)
    m_logic.message = [this](const std::string& text) { QMessageBox::warning(this, windowTitle(), Q(text)); };
  if (!m_logic.askYesNo)
    m_logic.askYesNo = [this](const std::string& text, const std::string& caption) {
      return QMessageBox::question(this, Q(caption), Q(text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
  // Each call opens a new library from the default paths. What is changed in it reaches the disk
  // when that object is destroyed.
  if (!m_logic.openLibrary) m_logic.openLibrary = [] { return std::make_unique<CETextStyleLib>(); };
  if (!m_logic.chooseFromLibrary)
    m_logic.chooseFromLibrary = [this](CETextStyleLib& library) -> std::optional<std::vector<CETextStyleMgr::Style>> {
      CTextStylesLibDialog dialog(library, this);
      if (dialog.exec() != QDialog::Accepted) return std::nullopt;
      // The list is copied into the result here, before the local dialog that owns it goes away.
      return dialog.Chosen();
    };

  // The texts must match the numbers given to Button above, since findChild returns null for a
  // name it does not find.
  const std::pair<const char*, void (CTextStylesLogic::*)()> actions[] = {
      {"1024", &CTextStylesLogic::OnAdd},    {"1025", &CTextStylesLogic::OnModify},
      {"1026", &CTextStylesLogic::OnDelete}, {"2012", &CTextStylesLogic::OnSave},
      {"2016", &CTextStylesLogic::OnLoad}};
  // The method pointer is copied into f because a structured binding cannot be captured directly
  // before C++20.
  for (const auto& [id, action] : actions)
    connect(findChild<QPushButton*>(id), &QPushButton::clicked, this, [this, f = action] { RunAction(f); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(findChild<QPushButton*>("2"), &QPushButton::clicked, this, &QDialog::reject);
  connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
    // clear() and setCurrentRow() in Refresh emit this signal too. Without the guard they would
    // report row changes the user did not make to the logic and call Refresh from within itself.
    if (m_refreshing) return;
    m_logic.OnSelect(row);
    Refresh();
  });
  Refresh();
}

void CTextStylesDlg::RunAction(void (CTextStylesLogic::*action)()) {
  (m_logic.*action)();
  Refresh();
}

void CTextStylesDlg::Refresh() {
  m_refreshing = true;
  m_list->clear();
  for (const auto& e : m_logic.List()) m_list->addItem(Q(e.name));
  // The selection comes from the logic, because clear() has just lost the one in the widget.
  m_list->setCurrentRow(m_logic.ListSelection());
  m_list->setEnabled(m_logic.listEnabled);
  findChild<QPushButton*>("1024")->setEnabled(m_logic.addEnabled);
  findChild<QPushButton*>("1026")->setEnabled(m_logic.deleteEnabled);
  findChild<QPushButton*>("2012")->setEnabled(m_logic.saveEnabled);
  // When the current index has no style, the preview keeps what it showed before.
  if (const CETextStyleMgr::Style* style = m_logic.Working().GetStyle(m_logic.current)) {
    m_preview->setFont(FontFromStyle(style->font));
    QPalette p = m_preview->palette();
    p.setColor(QPalette::WindowText, ColourOf(style->colour));
    m_preview->setPalette(p);
    // An empty preview text is replaced by the name of the style, so the sample has something to
    // show.
    m_preview->setText(Q(m_logic.PreviewText().empty() ? style->name : m_logic.PreviewText()));
  }
  m_refreshing = false;
}

CTextStylesLibDialog::CTextStylesLibDialog(CETextStyleLib& library, QWidget* parent)
    : QDialog(parent), m_library(library) {
  setObjectName("Dialog341");
  setWindowTitle("Text Style Library");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel("Select text styles, that you want to add to active RUZ document and click 'OK'.", this);
  text->setObjectName("2035");
  text->setWordWrap(true);
  layout->addWidget(text);
  m_list = new QListWidget(this);
  m_list->setObjectName("2034");
  m_list->setSelectionMode(QAbstractItemView::MultiSelection);
  // Sorting means that a row number is not a library index, which is why the handlers below look
  // styles up by name.
  m_list->setSortingEnabled(true);
  layout->addWidget(m_list);
  auto* remove = Button(this, "Remove", 2012);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->addButton(remove, QDialogButtonBox::ActionRole);
  layout->addWidget(buttons);
  // Removing and choosing walk the library by name, each style's entry found without regard
  // to case; Cancel puts back what was removed.
  auto selectedNamed = [this](const std::string& name) {
    for (int i = 0; i < m_list->count(); ++i)
      if (strcasecmp(m_list->item(i)->text().toStdString().c_str(), name.c_str()) == 0) return m_list->item(i)->isSelected() ? 1 : 0;
    return -1;
  };
  connect(remove, &QPushButton::clicked, this, [this, selectedNamed] {
    // The index advances only when nothing was removed, because the next style moves into the free
    // place. With A, B, C and the first two selected, A and B are both removed at index 0, then C
    // is kept and the loop ends at 1. The list widget is not refilled until afterwards, so the
    // selection stays valid throughout.
    for (int32_t i = 0; i < m_library.GetStyleCount();) {
      const int state = selectedNamed(m_library.GetStyle(i)->name);
      if (state < 0) break;
      if (state == 1) {
        m_removed.push_back(*m_library.GetStyle(i));
        m_library.Remove(i);
      } else {
        ++i;
      }
    }
    Fill();
  });
  connect(buttons, &QDialogButtonBox::accepted, this, [this, selectedNamed] {
    // Walking the library instead of the list gives m_chosen in library order. It has to be filled
    // before accept() ends the dialog, since the caller reads it next.
    for (int32_t i = 0; i < m_library.GetStyleCount(); ++i) {
      const int state = selectedNamed(m_library.GetStyle(i)->name);
      if (state < 0) break;
      if (state == 1) m_chosen.push_back(*m_library.GetStyle(i));
    }
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] {
    // The styles come back at the end of the library, in the order of their removal, not at their
    // former places.
    for (const auto& s : m_removed) m_library.Append(s);
    reject();
  });
  Fill();
}

void CTextStylesLibDialog::Fill() {
  // Clearing also drops the selection, so nothing is selected after a removal.
  m_list->clear();
  for (int32_t i = 0; i < m_library.GetStyleCount(); ++i) m_list->addItem(Q(m_library.GetStyle(i)->name));
}

int32_t RunTextStylesDialog(CScore* score, CUndoTransaction* transaction, int32_t initialStyle, bool restricted,
                            QWidget* parent) {
  CTextStylesAction action(score, transaction);
  // The dialog lives only inside this callback, on the logic that the action hands over. Only OK
  // yields true; the action works out the returned index from that.
  return action.Run(initialStyle, restricted, [parent](CTextStylesLogic& logic) {
    CTextStylesDlg dialog(logic, parent);
    return dialog.exec() == QDialog::Accepted;
  });
}
