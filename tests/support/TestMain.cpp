/*
 * Prepares the private environment, then runs the GoogleTest tests in it.
 */
#include <gtest/gtest.h>

#include "support/TestEnv.h"

int main(int argc, char** argv) {
  cant::test::SetUpTestEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
