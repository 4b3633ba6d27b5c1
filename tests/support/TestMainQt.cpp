/*
 * Runs the GoogleTest tests with a QApplication alive, offscreen unless QT_QPA_PLATFORM is set.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "support/TestEnv.h"

int main(int argc, char** argv) {
  cant::test::SetUpTestEnvironment();
  // Must precede the QApplication, which picks its platform when constructed.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Cantorelle");
  QApplication::setApplicationName("Cantorelle");
  return RUN_ALL_TESTS();
}
