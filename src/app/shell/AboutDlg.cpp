#include "app/shell/AboutDlg.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/shell/CommandLine.h"

std::string CAboutDlg::AboutHtml() {
  std::string html = "<h2>Cantorelle " + std::string(ProgramVersion()) + "</h2>";
  html +=
      "<p>Reads printed sheet music, recognises it into a score, and edits, plays and saves it.</p>"
      "<h3>What Cantorelle ships with</h3>"
      "<p><b>Bravura</b> music font 1.0.2 (Steinberg Media Technologies): "
      "SIL Open Font License 1.1.</p>"
      "<p><b>Liberation</b> fonts 2 (Serif and Sans, for text in scores): SIL Open Font License 1.1.</p>"
      "<p><b>FluidR3 General MIDI SoundFont</b> (Frank Wen and contributors, Debian package "
      "fluid-soundfont-gm), played by the built-in synthesiser: MIT licence.</p>"
      "<p><b>Recognition tables</b> (the symbol and character nets under data/): made by the "
      "Cantorelle project from synthetic samples only, with the program's own licence.</p>"
      "<p><b>Icons</b> of the tool bars: the desktop's icon theme, with the Breeze icon theme "
      "(KDE) as fallback: GNU LGPL 3 or later.</p>"
      "<h3>Libraries</h3>"
      "<p>Qt " QT_VERSION_STR " (LGPL 3), FluidSynth (LGPL 2.1), libtiff (libtiff licence), "
      "poppler (GPL 2), expat (MIT), Boost (Boost Software License), CImg (CeCILL-C), "
      "FreeType (FreeType licence), SANE (GPL 2 with exception), ALSA (LGPL 2.1).</p>";
  return html;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutDlg");
  setWindowTitle("About Cantorelle");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QTextBrowser(this);
  text->setObjectName("AboutText");
  text->setHtml(QString::fromStdString(AboutHtml()));
  text->setOpenExternalLinks(false);
  text->setMinimumSize(460, 340);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}
