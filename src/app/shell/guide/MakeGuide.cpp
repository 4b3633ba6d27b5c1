// Build tool: turns the Quick Reference Guide's HTML source into the PDF that the Help menu
// opens, with the list of the main window's commands and keys put in from the command table
// where the source has the marker.   make_guide <source.html> <output.pdf>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <cstdio>

#include "app/shell/guide/Guide.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_guide <source.html> <output.pdf>\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  QFile source(QString::fromLocal8Bit(argv[1]));
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "make_guide: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text = source.readAll().toStdString();
  if (!cant::shell::HasCommandsMarker(text)) {
    std::fprintf(stderr, "make_guide: %s has no %s marker\n", argv[1], cant::shell::kGuideCommandsMarker);
    return 1;
  }
  const QString html = QString::fromStdString(cant::shell::ExpandGuide(text));

  // Written beside the target and renamed when complete, so a failed run leaves no half PDF.
  const QString target = QString::fromLocal8Bit(argv[2]);
  const QString part = target + ".part";
  {
    QPdfWriter writer(part);
    writer.setTitle("Cantorelle Quick Reference Guide");
    writer.setCreator("Cantorelle");
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 18, 18, 18),
                                     QPageLayout::Millimeter));
    QTextDocument doc;
    doc.setHtml(html);
    doc.print(&writer);
  }
  QFile::remove(target);
  if (QFileInfo(part).size() == 0 || !QFile::rename(part, target)) {
    QFile::remove(part);
    std::fprintf(stderr, "make_guide: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
