/*
 * Checks that message boxes and dialogs requested from worker threads each return their own result
 * while the test thread pumps, and that the same calls made on the test thread itself finish
 * without pumping.
 */
#include <atomic>
#include <thread>

#include "shell/ShellFixture.h"

using namespace cant::test;

TEST_F(ShellTest, AskFromWorkersGivesEachItsOwnAnswer) {
  ASSERT_TRUE(Start("-r"));  // no start-up offers in the way
  // The box's answer depends on its text, so crossed results would show.
  cant::fw::SetMessageBoxHook([](const cant::fw::MessageBoxRequest& req) {
    // The low four bits of the flags hold the button set; icon and other bits are ignored.
    EXPECT_EQ(req.flags & 0x0F, cant::fw::MB_OKCANCEL);
    return cant::fw::MessageBoxAnswer{req.text == "ok?" ? cant::fw::IDOK : cant::fw::IDCANCEL, false};
  });
  // Counts finished workers so the test thread keeps pumping until all three are through; joining
  // earlier would stop the pumping.
  std::atomic<int> done{0};
  int a = 0, b = 0, dialog = 0;
  std::thread t1([&] {
    for (int i = 0; i < 10 && a != -1; ++i) a = m_app->AskOnUiThread("ok?", "Cantorelle") == cant::fw::IDOK ? a : -1;
    a = m_app->AskOnUiThread("ok?", "Cantorelle");
    ++done;
  });
  std::thread t2([&] {
    for (int i = 0; i < 10 && b != -1; ++i) b = m_app->AskOnUiThread("no?", "Cantorelle") == cant::fw::IDCANCEL ? b : -1;
    b = m_app->AskOnUiThread("no?", "Cantorelle");
    ++done;
  });
  std::thread t3([&] {
    dialog = m_app->RunDialogOnUiThread([] { return 42; });
    ++done;
  });
  while (done.load() < 3) Pump(1);
  // Joining orders the workers' plain int writes before the reads below.
  t1.join();
  t2.join();
  t3.join();
  EXPECT_EQ(a, cant::fw::IDOK);
  EXPECT_EQ(b, cant::fw::IDCANCEL);
  EXPECT_EQ(dialog, 42);
}

TEST_F(ShellTest, AskOnTheUiThreadRunsDirectly) {
  ASSERT_TRUE(Start());
  m_answer = cant::fw::IDCANCEL;
  EXPECT_EQ(m_app->AskOnUiThread("Continue?", "Cantorelle"), cant::fw::IDCANCEL);
  ASSERT_FALSE(m_boxes.empty());
  EXPECT_EQ(m_boxes.back().text, "Continue?");
  EXPECT_EQ(m_app->RunDialogOnUiThread([] { return 5; }), 5);
}
