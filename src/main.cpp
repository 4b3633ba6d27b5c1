#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Cantorelle");
  QApplication::setApplicationName("Cantorelle");
  QMainWindow w;
  w.setWindowTitle("Cantorelle");
  w.resize(1024, 768);
  w.show();
  return app.exec();
}
