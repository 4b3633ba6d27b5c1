// The "Begin Recognition" dialog's window over its logic (CRecognitionDlg): controls named
// by their ids, each action handed to the logic and the list, buttons and options refreshed
// from it.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/framework/MDIFrameWnd.h"
#include "app/framework/MessageBox.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "image/doc/PreviewWnd.h"
#include "view/RecognitionDlg.h"

namespace cant::view {

namespace {

constexpr uint32_t kSetImageFolder = 269;
constexpr uint32_t kStrPreview = 63030;
constexpr uint32_t kStrOptions = 63031;
constexpr uint32_t kStrSelectFolder = 24621;
constexpr int kPartNameLength = 64;

QString Id(int control) { return QString::number(control); }

// The list box: files dropped on it are added.
class DropList : public QListWidget {
 public:
  // Receives the local paths of a drop; the list is empty when the drop held no local file.
  std::function<void(const std::vector<std::string>&)> onDrop;

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    std::vector<std::string> paths;
    for (const QUrl& url : e->mimeData()->urls())
      if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    e->acceptProposedAction();
    if (onDrop) onDrop(paths);
  }
};

// The logic object owns the entries, the selection and the options; the widgets mirror them. An
// action calls dlg_ and then Refresh, which rebuilds the list, or UpdateControls, which sets the
// enabled states alone. Row numbers in the list box equal entry indexes in the logic, so the box
// must not sort or filter by itself.
class RecognitionDialog : public QDialog {
 public:
  explicit RecognitionDialog(CRecognitionDlg& dlg, QWidget* parent) : QDialog(parent), dlg_(dlg) {
    setWindowTitle("Begin Recognition");
    setObjectName("BeginRecognition");
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    list_ = new DropList;
    list_->setObjectName(Id(CRecognitionDlg::kList));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setAcceptDrops(true);
    list_->setMinimumWidth(260);
    list_->onDrop = [this](const std::vector<std::string>& paths) {
      for (const std::string& p : paths) dlg_.AddImageFile(p);
      // A dropped PDF may have been opened as a document, which ends the dialog.
      EndIfAsked();
      Refresh();
    };
    left->addWidget(list_, 1);
    auto* buttons = new QGridLayout;
    // Makes a button named by its control id and records it in buttons_. UpdateControls looks
    // buttons up with operator[], which yields a null pointer for an id that was not made here.
    auto button = [&](int id, const char* text, int row, int column, void (RecognitionDialog::*slot)()) {
      auto* b = new QPushButton(text);
      b->setObjectName(Id(id));
      buttons->addWidget(b, row, column);
      connect(b, &QPushButton::clicked, this, slot);
      buttons_[id] = b;
    };
    button(CRecognitionDlg::kAddFiles, "&Add Files to List...", 0, 0, &RecognitionDialog::OnAdd);
    button(CRecognitionDlg::kRemove, "&Remove Files from List", 0, 1, &RecognitionDialog::OnRemove);
    button(CRecognitionDlg::kMoveUp, "Move &Up", 1, 0, &RecognitionDialog::OnMoveUp);
    button(CRecognitionDlg::kMoveDown, "Move &Down", 1, 1, &RecognitionDialog::OnMoveDown);
    button(CRecognitionDlg::kSaveAs, "&Save As...", 2, 0, &RecognitionDialog::OnSaveAs);
    button(CRecognitionDlg::kGroup, "&Group to Score-Part...", 2, 1, &RecognitionDialog::OnGroup);
    left->addLayout(buttons);
    top->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    tabs_ = new QTabWidget;
    tabs_->setObjectName(Id(CRecognitionDlg::kTabs));
    preview_ = new cant::CPreviewWnd;
    preview_->setObjectName(Id(CRecognitionDlg::kPreview));
    preview_->setMinimumSize(220, 280);
    // The preview has to stay the first tab, because ShowPreview tests for index 0.
    tabs_->addTab(preview_, QString::fromStdString(cant::LoadString(kStrPreview)));
    tabs_->addTab(MakeOptions(), QString::fromStdString(cant::LoadString(kStrOptions)));
    right->addWidget(tabs_, 1);
    auto* end = new QHBoxLayout;
    end->addStretch(1);
    auto* ok = new QPushButton("&Begin Recognition");
    ok->setObjectName(Id(CRecognitionDlg::kOk));
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName(Id(CRecognitionDlg::kCancel));
    end->addWidget(ok);
    end->addWidget(cancel);
    buttons_[CRecognitionDlg::kOk] = ok;
    // BeginRecognition refuses an empty list or a mix of pages and score parts, and the window
    // then stays open. Once it succeeds, the entries have moved to the output queue.
    connect(ok, &QPushButton::clicked, this, [this] {
      if (dlg_.BeginRecognition()) QDialog::accept();
      Refresh();
    });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    right->addLayout(end);
    top->addLayout(right, 1);

    // Restoring a selection in Refresh raises this signal as well. Without the test, restoring
    // rows 2 and 5 would first tell the logic that row 2 alone is selected.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
      if (refreshing_) return;
      std::set<int> selected;
      for (const QModelIndex& i : list_->selectionModel()->selectedRows()) selected.insert(i.row());
      dlg_.SetSelection(selected);
      ShowPreview(true);
      UpdateControls();
    });
    // A double click previews the focused page even while several rows are selected.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { ShowPreview(false); });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int) { ShowPreview(false); });

    // The services are set before Open, because Open may add a pending PDF and then need
    // openDocument.
    dlg_.services.askPartName = [this](std::string& name) {
      QInputDialog ask(this);
      ask.setWindowTitle("Part Name");
      ask.setLabelText("Part name:");
      ask.setTextValue(QString::fromStdString(name));
      // The length is cut once more after the dialog closes, so the limit holds even if no line
      // edit is found here.
      if (auto* edit = ask.findChild<QLineEdit*>()) edit->setMaxLength(kPartNameLength);
      if (ask.exec() != QDialog::Accepted) return false;
      name = ask.textValue().left(kPartNameLength).toStdString();
      return true;
    };
    dlg_.services.openDocument = [](const std::string& path) {
      if (g_app) g_app->OpenDocumentFile(path);
    };
    dlg_.services.addRecentFile = [](const std::string& path) {
      if (g_app) g_app->AddToRecentFileList(path);
    };
    // Open fills the options that LoadOptions shows, so it comes first. It can also end the
    // dialog, which RunRecognitionDialogWindow tests before showing the window.
    dlg_.Open();
    LoadOptions();
    tabs_->setCurrentIndex(1);
    Refresh();
  }

  // The Cancel button and the Escape key both arrive here, so either way the logic drops its
  // entries and stores the options before the window closes.
  void reject() override {
    dlg_.Cancel();
    QDialog::reject();
  }

 private:
  QWidget* MakeOptions() {
    auto* page = new QWidget;
    auto* form = new QVBoxLayout(page);
    // Makes a check box whose id is also its option key. UpdateControls follows each change
    // because text, tuplets and split systems enable or disable the options indented under them.
    auto check = [&](int id, const char* text, bool indent = false) {
      auto* c = new QCheckBox(text);
      c->setObjectName(Id(id));
      if (indent) c->setContentsMargins(18, 0, 0, 0);
      form->addWidget(c);
      checks_[id] = c;
      connect(c, &QCheckBox::toggled, this, [this, id](bool on) {
        if (refreshing_) return;
        dlg_.SetOption(id, on ? 1 : 0);
        UpdateControls();
      });
    };
    // Makes a labelled list whose row index is the option value itself, so the order of
    // ListEntries matters. A change made by LoadOptions is not written back.
    auto combo = [&](int id, const char* label) {
      auto* row = new QHBoxLayout;
      auto* l = new QLabel(label);
      // This label is kept so that LoadOptions can grey it out together with its list.
      if (id == CRecognitionDlg::kFretboardStrings) {
        l->setObjectName(Id(CRecognitionDlg::kFretboardLabel));
        fretLabel_ = l;
      }
      auto* c = new QComboBox;
      c->setObjectName(Id(id));
      for (const std::string& e : CRecognitionDlg::ListEntries(id)) c->addItem(QString::fromStdString(e));
      row->addWidget(l);
      row->addWidget(c, 1);
      form->addLayout(row);
      combos_[id] = c;
      connect(c, &QComboBox::currentIndexChanged, this, [this, id](int index) {
        if (!refreshing_) dlg_.SetOption(id, index);
      });
    };
    using D = CRecognitionDlg;
    check(D::kText, "&Text");
    check(D::kLyricsOutside, "Recognize lyrics outside of systems", true);
    check(D::kNoChordSymbols, "Suppress Chord Symbols", true);
    check(D::kNoLyrics, "Suppress Lyrics", true);
    combo(D::kDictionary, "Dictionary");
    check(D::kTuplets, "Tu&plets");
    check(D::kTripletsOnly, "Limit to Triplets", true);
    check(D::kPedals, "&Pedals");
    check(D::kBowings, "&Bowings");
    check(D::kHymnalFonts, "&Hymnal Fonts");
    check(D::kOssias, "Ossias");
    check(D::kSplitSystems, "Recognize tablature, percussion and/or split systems (coda fragments)");
    check(D::kFourLinePercussion, "Convert 4-line staff to percussion", true);
    combo(D::kJoinVoices, "Join Offset Voices");
    combo(D::kPartLinking, "Part Linking");
    combo(D::kFretboardStrings, "Fretboard Strings");
    form->addStretch(1);
    return page;
  }

  // Copies the options from the logic into the widgets, with refreshing_ set so that the change
  // signals are ignored. A fretboard index of -1, used when no entry fits, leaves that list
  // without a choice.
  void LoadOptions() {
    refreshing_ = true;
    for (auto& [id, c] : checks_) c->setChecked(dlg_.GetOption(id) != 0);
    for (auto& [id, c] : combos_) c->setCurrentIndex(dlg_.GetOption(id));
    combos_[CRecognitionDlg::kFretboardStrings]->setEnabled(dlg_.IsFretboardEnabled());
    if (fretLabel_) fretLabel_->setEnabled(dlg_.IsFretboardEnabled());
    refreshing_ = false;
  }

  // Goes straight to QDialog::reject, past the override above, so dlg_.Cancel is not run; the
  // result is IDCANCEL already.
  void EndIfAsked() {
    if (dlg_.GetEndResult() == cant::fw::IDCANCEL) QDialog::reject();
  }

  // Rebuilds the list box from the logic. The rows must exist before the selection is restored,
  // and the selection before the current row; the handlers stay muted until that is done, and
  // UpdateControls then runs once for the final state.
  void Refresh() {
    refreshing_ = true;
    list_->clear();
    int widest = 0;
    const QFontMetrics metrics(list_->font());
    for (const std::string& text : dlg_.Texts()) {
      list_->addItem(QString::fromStdString(text));
      widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(text)));
    }
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (int i : dlg_.GetSelection())
      if (QListWidgetItem* item = list_->item(i)) item->setSelected(true);
    // NoUpdate moves the current row without changing the selection just restored.
    if (dlg_.GetFocus() >= 0) list_->setCurrentRow(dlg_.GetFocus(), QItemSelectionModel::NoUpdate);
    refreshing_ = false;
    UpdateControls();
  }

  // Changes enabled states and nothing else, so the selection handler can call it without starting
  // another round of signals. Options that are greyed out keep their values.
  void UpdateControls() {
    const CRecognitionDlg::Buttons b = dlg_.UpdateButtons();
    buttons_[CRecognitionDlg::kRemove]->setEnabled(b.remove);
    buttons_[CRecognitionDlg::kMoveUp]->setEnabled(b.moveUp);
    buttons_[CRecognitionDlg::kMoveDown]->setEnabled(b.moveDown);
    buttons_[CRecognitionDlg::kSaveAs]->setEnabled(b.saveAs);
    buttons_[CRecognitionDlg::kGroup]->setEnabled(b.group);
    buttons_[CRecognitionDlg::kOk]->setEnabled(b.begin);
    using D = CRecognitionDlg;
    for (int id : {D::kLyricsOutside, D::kNoChordSymbols, D::kNoLyrics}) checks_[id]->setEnabled(b.textOptions);
    combos_[D::kDictionary]->setEnabled(b.textOptions);
    checks_[D::kTripletsOnly]->setEnabled(b.tripletsOnly);
    checks_[D::kFourLinePercussion]->setEnabled(b.fourLinePercussion);
  }

  // Does nothing while the options tab is in front; switching to the preview tab calls it again.
  // With the flag set, several selected rows clear the preview instead of showing the focused
  // page.
  void ShowPreview(bool onlyWithOneSelected) {
    if (tabs_->currentIndex() != 0) return;
    // An empty path means there is nothing to show, as for a score part. The logic counts pages
    // from 1 and the preview from 0, so page 3 is passed as 2.
    const auto [path, page] = dlg_.PreviewPage(onlyWithOneSelected);
    if (path.empty())
      preview_->SetImage(nullptr);
    else
      preview_->ShowImageFile(path.c_str(), int(page) - 1);
    preview_->update();
  }

  void OnAdd() {
    IPropertiesOwner* settings = cant::GetAppProperties();
    QString folder = settings ? QString::fromStdString(settings->GetString(kSetImageFolder)) : QString();
    const Qt::KeyboardModifiers keys = QGuiApplication::keyboardModifiers();
    // Shift and Ctrl held together let the user pick the starting folder first; cancelling that
    // choice keeps the remembered one.
    if ((keys & Qt::ShiftModifier) && (keys & Qt::ControlModifier)) {
      QApplication::beep();
      const QString chosen =
          QFileDialog::getExistingDirectory(this, QString::fromStdString(cant::LoadString(kStrSelectFolder)), folder);
      if (!chosen.isEmpty()) folder = chosen;
    }
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QString(), folder, "Image Files (*.tif *.tiff *.pdf *.bmp);;All files (*)");
    if (files.isEmpty()) return;
    for (const QString& f : files) {
      dlg_.AddImageFile(f.toStdString());
      if (g_app) g_app->AddToRecentFileList(f.toStdString());
      // A converted PDF that was opened as a document ends the dialog, so the files after it are
      // not added.
      if (dlg_.GetEndResult() != 0) break;
    }
    if (settings) {
      const std::string first = files.front().toStdString();
      // Keeps the slash: "/scans/a.tif" is stored as "/scans/". Without a slash npos + 1 wraps to
      // 0 and the stored folder is empty.
      settings->SetString(kSetImageFolder, first.substr(0, first.find_last_of('/') + 1));
    }
    EndIfAsked();
    Refresh();
  }
  void OnRemove() {
    dlg_.Remove();
    Refresh();
    // Refresh mutes the selection handler, so the preview of the newly selected row has to be
    // asked for here.
    ShowPreview(true);
  }
  void OnMoveUp() {
    dlg_.MoveUp();
    Refresh();
  }
  void OnMoveDown() {
    dlg_.MoveDown();
    Refresh();
  }
  void OnGroup() {
    dlg_.Group();
    Refresh();
  }
  void OnSaveAs() {
    // The initial text preselects G4, and the dialog writes the user's choice back into it. SaveAs
    // takes 1 for uncompressed and 2 for G4.
    QString filter = "Tiff CCITT G4 (*.tif)";
    const QString path = QFileDialog::getSaveFileName(this, QString(), QString(),
                                                      "Tiff Uncompressed (*.tif);;Tiff CCITT G4 (*.tif)", &filter);
    if (path.isEmpty()) return;
    dlg_.SaveAs(path.toStdString(), filter.startsWith("Tiff Uncompressed") ? 1 : 2);
    Refresh();
  }

  // Held by reference, so the logic must outlive the window.
  CRecognitionDlg& dlg_;
  DropList* list_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  cant::CPreviewWnd* preview_ = nullptr;
  QLabel* fretLabel_ = nullptr;
  // These maps are keyed by control id. Their pointers do not own the widgets, which Qt deletes
  // with their parents.
  std::map<int, QPushButton*> buttons_;
  std::map<int, QCheckBox*> checks_;
  std::map<int, QComboBox*> combos_;
  // True while code, not the user, changes the list or the options; the change handlers then
  // return at once.
  bool refreshing_ = false;
};

}  // namespace

bool RunRecognitionDialogWindow(CRecognitionDlg& dlg) {
  // The constructor already runs dlg.Open, so a result can stand before the window is shown.
  RecognitionDialog window(dlg, g_app ? g_app->GetMainWnd() : nullptr);
  if (dlg.GetEndResult() != 0) return dlg.GetEndResult() == cant::fw::IDOK;  // ended while opening
  // Both must agree: the window was accepted and the logic has handed its pages over.
  return window.exec() == QDialog::Accepted && dlg.GetEndResult() == cant::fw::IDOK;
}

}  // namespace cant::view
