#include "ui/dialogs/AssociateDlg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>
#include <QVBoxLayout>

#include "base/StringTable.h"
#include "image/doc/PreviewWnd.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

CAssociateDlg::CAssociateDlg(CAssociateLogic& logic, bool preview, QWidget* parent) : QDialog(parent), m_logic(logic) {
  setObjectName("Dialog207");
  setWindowTitle("Associate Image Files");
  m_pages = new QTreeWidget(this);
  m_pages->setObjectName("1121");
  m_pages->setRootIsDecorated(false);
  m_pages->setColumnCount(2);
  m_pages->setHeaderLabels({Q(cant::LoadString(66)), Q(cant::LoadString(68))});
  m_pages->header()->resizeSection(0, 110);
  m_pages->setSelectionMode(QAbstractItemView::SingleSelection);
  m_images = new QListWidget(this);
  m_images->setObjectName("1120");
  m_images->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_preview = new cant::CPreviewWnd(this);
  m_preview->setObjectName("1119");
  m_preview->setMinimumSize(160, 200);
  auto* associate = new QPushButton("&Associate", this);
  associate->setObjectName("1025");
  auto* load = new QPushButton("&Load Image ->", this);
  load->setObjectName("1024");
  auto* disassociate = new QPushButton("Disassociate image to RUZ", this);
  disassociate->setObjectName("1026");
  m_previewBox = new QCheckBox("&Preview", this);
  m_previewBox->setObjectName("1040");
  m_previewBox->setChecked(preview);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");

  auto* grid = new QGridLayout;
  grid->addWidget(m_pages, 0, 0, 2, 1);
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  middle->addWidget(associate);
  middle->addWidget(load);
  middle->addStretch(1);
  grid->addLayout(middle, 0, 1, 2, 1);
  grid->addWidget(m_images, 0, 2);
  grid->addWidget(m_preview, 0, 3);
  grid->addWidget(m_previewBox, 1, 3);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(disassociate);
  bottom->addStretch(1);
  bottom->addWidget(ok);
  bottom->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid, 1);
  layout->addLayout(bottom);

  connect(associate, &QPushButton::clicked, this, [this] {
    m_logic.OnAssociate();
    Refresh();
  });
  connect(disassociate, &QPushButton::clicked, this, [this] {
    m_logic.OnDisassociate();
    Refresh();
  });
  connect(load, &QPushButton::clicked, this, [this] {
    const QStringList files = QFileDialog::getOpenFileNames(this, Q(cant::LoadString(25)), QString(),
                                                            "Image Files (*.tif *.tiff *.pdf *.bmp);;All files (*)");
    std::vector<std::string> names;
    for (const QString& f : files) names.push_back(f.toStdString());
    if (!names.empty()) LoadImages(names);
  });
  connect(m_pages, &QTreeWidget::currentItemChanged, this, [this] {
    if (!m_refreshing) m_logic.pageSelection = m_pages->indexOfTopLevelItem(m_pages->currentItem());
  });
  connect(m_images, &QListWidget::currentRowChanged, this, [this](int row) {
    if (m_refreshing) return;
    m_logic.imageSelection = row;
    UpdatePreview();
  });
  connect(m_previewBox, &QCheckBox::toggled, this, [this] { UpdatePreview(); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  if (!m_logic.showMessage)
    m_logic.showMessage = [this](const std::string& text) { QMessageBox::warning(this, windowTitle(), Q(text)); };
  m_logic.Open();
  Refresh();
  resize(760, 420);
}

bool CAssociateDlg::PreviewOn() const { return m_previewBox->isChecked(); }

void CAssociateDlg::LoadImages(const std::vector<std::string>& files) {
  m_logic.AddImageFiles(files);
  Refresh();
}

void CAssociateDlg::Refresh() {
  m_refreshing = true;
  m_pages->clear();
  for (size_t row = 0; row < m_logic.pages.size(); ++row) {
    auto* item = new QTreeWidgetItem(m_pages);
    item->setText(0, Q(m_logic.RowText(row)));
    item->setText(1, Q(CAssociateLogic::AssociationText(m_logic.pages[row])));
  }
  if (m_logic.pageSelection >= 0) m_pages->setCurrentItem(m_pages->topLevelItem(m_logic.pageSelection));
  else m_pages->setCurrentItem(nullptr);
  m_images->clear();
  for (const auto& page : m_logic.ImagePages()) m_images->addItem(Q(page.text));
  m_images->setCurrentRow(m_logic.imageSelection);
  m_refreshing = false;
  FitNames();
  UpdatePreview();
}

void CAssociateDlg::FitNames() {
  // Both lists show their longest name whole: they widen, and the dialog with them, as far
  // as the screen leaves room beside the buttons and the preview (shared in proportion).
  const QScreen* screen = this->screen();
  const int room = std::max(2 * kListWidth, (screen ? screen->availableGeometry().width() : 1280) - kBesideLists);
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int imageColumn = std::max(static_cast<const QAbstractItemView*>(m_pages)->sizeHintForColumn(1),
                                   m_pages->header()->sectionSizeHint(1));
  const int pagesNeed =
      std::max(kListWidth, m_pages->header()->sectionSize(0) + imageColumn + 2 * m_pages->frameWidth() + bar);
  const int imagesNeed = std::max(kListWidth, m_images->sizeHintForColumn(0) + 2 * m_images->frameWidth() + bar);
  int pagesWidth = pagesNeed, imagesWidth = imagesNeed;
  if (pagesNeed + imagesNeed > room) {
    pagesWidth = std::max(kListWidth, room * pagesNeed / (pagesNeed + imagesNeed));
    imagesWidth = std::max(kListWidth, room - pagesWidth);
  }
  m_pages->setMinimumWidth(pagesWidth);
  m_images->setMinimumWidth(imagesWidth);
  if (QLayout* l = layout()) l->activate();
  // Grown while shown, it moves back onto the screen.
  if (screen && isVisible()) {
    const QRect free = screen->availableGeometry();
    const QRect frame = frameGeometry();
    if (frame.right() > free.right()) move(std::max(free.left(), x() - (frame.right() - free.right())), y());
  }
}

void CAssociateDlg::UpdatePreview() {
  const int row = m_logic.imageSelection;
  const auto& pages = m_logic.ImagePages();
  if (row >= 0 && row < static_cast<int>(pages.size()) && pages[size_t(row)].item.pageCount > 0 && m_previewBox->isChecked())
    m_preview->ShowImageFile(pages[size_t(row)].item.path.c_str(), pages[size_t(row)].item.imagePage - 1);
  else
    m_preview->SetImage(nullptr);
}

void CAssociateDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // An arrow from the image pages to the score pages, around the "Associate" button.
  auto* button = findChild<QPushButton*>("1025");
  if (!button) return;
  const QRect r = button->geometry();
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  const int y = r.center().y();
  const QPoint start(r.right() + 6, y), corner(r.center().x(), r.top() - 20);
  p.drawLine(start, QPoint(r.right() + 6, corner.y()));
  p.drawLine(QPoint(r.right() + 6, corner.y()), QPoint(r.left() - 6, corner.y()));
  p.drawLine(QPoint(r.left() - 6, corner.y()), QPoint(r.left() - 6, corner.y() + 6));
  p.drawLine(QPoint(r.left() - 6, corner.y() + 6), QPoint(r.left() - 9, corner.y() + 3));
  p.drawLine(QPoint(r.left() - 6, corner.y() + 6), QPoint(r.left() - 3, corner.y() + 3));
}
