/*
 * Checks how a second start of the program passes its command text to the running one over a local
 * socket. The text functions strip quotes, make paths absolute and decide which forms are allowed;
 * the message functions wrap an accepted text and judge what arrives. In the socket tests both
 * sides live in one process: the first instance listens on the test's thread, while senders run on
 * a worker, so the event loop must be kept turning until they finish.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "platform/desktop/SingleInstance.h"
#include "support/TestEnv.h"

using namespace cant::desktop;

namespace {

// A new directory for each call, so a test can't meet another test's socket or that of a running
// program.
QString FreshSocketName() { return QString::fromStdString((cant::test::MakeTempDir("sock") / "instance").string()); }

// Runs fn on a worker while the calling (UI) thread keeps its event loop going.
template <class F>
auto RunWhilePumping(F fn) {
  // Forced onto its own thread: a deferred task would never become ready, and the loop below would
  // not end.
  auto future = std::async(std::launch::async, fn);
  while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Also rethrows an exception from the worker, so a failure there isn't lost.
  return future.get();
}

// Gives pending signals time to arrive, or time to show that none do.
void PumpFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

TEST(HandOverText, QuotesAreStrippedAsDocumented) {
  // The leading quote goes first; then a trailing one goes if more than one character is left. So
  // two quotes alone become one, which stays, while a single quote becomes an empty text.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\"/tmp/a b.ruz\"", "/tmp/a b.ruz"},
      {"\"/tmp/a.ruz", "/tmp/a.ruz"},
      {"/tmp/a.ruz\"", "/tmp/a.ruz"},  // no leading quote: the trailing one still goes
      {"\"\"", "\""},  // one character left: its quote stays
      {"\"", ""},
      {"-r", "-r"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripHandOverQuotes(c.in), c.out) << c.in;
}

TEST(HandOverText, OnlyDocumentedFormsAreAccepted) {
  std::string longPath = "/" + std::string(5000, 'x') + ".ruz";  // no 260-character cut
  EXPECT_TRUE(IsAcceptedHandOverText(""));
  EXPECT_TRUE(IsAcceptedHandOverText("-r"));
  EXPECT_TRUE(IsAcceptedHandOverText("-s"));
  EXPECT_TRUE(IsAcceptedHandOverText("/home/a/score 1.ruz"));
  EXPECT_TRUE(IsAcceptedHandOverText(longPath));
  EXPECT_FALSE(IsAcceptedHandOverText("-p"));
  EXPECT_FALSE(IsAcceptedHandOverText("relative.ruz"));
  EXPECT_FALSE(IsAcceptedHandOverText("/tmp/a\nb.ruz"));
  // The explicit length of 8 keeps the null byte in the text. Passed as a plain literal it would
  // end at /tmp/a, an accepted path.
  EXPECT_FALSE(IsAcceptedHandOverText(std::string("/tmp/a\0b", 8)));
  // With its slash this is one byte over the limit.
  EXPECT_FALSE(IsAcceptedHandOverText("/" + std::string(kMaxHandOverBytes, 'x')));
}

TEST(HandOverText, RelativePathIsMadeAbsoluteBySender) {
  std::string abs = PrepareHandOverText("x.ruz");
  EXPECT_EQ(abs, QDir::current().absoluteFilePath("x.ruz").toStdString());
  // Quotes are stripped before the text is judged, so a quoted option stays an option and isn't
  // turned into a path.
  EXPECT_EQ(PrepareHandOverText("\"-r\""), "-r");
  EXPECT_EQ(PrepareHandOverText(""), "");
}

TEST(HandOverMessage, DecodeRoundTripAndRejections) {
  auto msg = EncodeHandOver("/tmp/x.ruz");
  ASSERT_TRUE(msg);
  HandOverDecode d = DecodeHandOver(*msg);
  EXPECT_EQ(d.status, HandOverDecode::Done);
  EXPECT_EQ(d.text, "/tmp/x.ruz");
  // One byte short means waiting for more, while one byte too many makes the whole message
  // invalid.
  EXPECT_EQ(DecodeHandOver(msg->substr(0, msg->size() - 1)).status, HandOverDecode::NeedMore);
  EXPECT_EQ(DecodeHandOver(*msg + "x").status, HandOverDecode::Invalid);
  // Shorter than a header, yet refused at once: its first bytes already don't fit, so waiting
  // would not help.
  EXPECT_EQ(DecodeHandOver("HELLO").status, HandOverDecode::Invalid);
  // Keeps the 22 bytes before the length and then claims a text of 0x7FFFFFFF bytes. It must be
  // refused on the length alone, not answered with NeedMore.
  std::string huge = msg->substr(0, 22) + std::string("\x7f\xff\xff\xff", 4);
  EXPECT_EQ(DecodeHandOver(huge).status, HandOverDecode::Invalid);
  EXPECT_FALSE(EncodeHandOver("relative"));
}

TEST(SingleInstance, SecondStartHandsOverAndFirstReceives) {
  QString name = FreshSocketName();
  CSingleInstance first(name);
  ASSERT_EQ(first.Acquire(""), CSingleInstance::Result::Primary);
  ASSERT_TRUE(first.IsListening());

  // Only this user may connect.
  struct stat st {};
  // The server name is a full path, so the socket's file can be examined directly.
  ASSERT_EQ(stat(name.toLocal8Bit().constData(), &st), 0);
  // The mask 077 covers the permission bits of group and others; none may be set.
  EXPECT_EQ(st.st_mode & 077, 0u);

  std::vector<QString> received;
  QObject::connect(&first, &CSingleInstance::handOverReceived, [&](const QString& t) { received.push_back(t); });

  std::string longPath = "/tmp/" + std::string(600, 'p') + ".ruz";
  for (const std::string& cmd : {std::string("\"/tmp/with blank.ruz\""), std::string("-r"), std::string(""), longPath}) {
    auto result = RunWhilePumping([&] {
      // Created and destroyed on the worker, as a Qt object belongs to the thread that made it.
      CSingleInstance second(name);
      return second.Acquire(cmd);
    });
    EXPECT_EQ(result, CSingleInstance::Result::HandedOver) << cmd;
  }
  PumpFor(50);
  // Four texts were sent, the empty one included: a start without arguments must reach the running
  // program too.
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0], "/tmp/with blank.ruz");
  EXPECT_EQ(received[1], "-r");
  EXPECT_EQ(received[2], "");
  EXPECT_EQ(received[3].toStdString(), longPath);
}

TEST(SingleInstance, MalformedMessagesAreRefusedWithoutEffect) {
  QString name = FreshSocketName();
  CSingleInstance first(name);
  ASSERT_EQ(first.Acquire(""), CSingleInstance::Result::Primary);
  int count = 0;
  QObject::connect(&first, &CSingleInstance::handOverReceived, [&](const QString&) { ++count; });

  // The first text has no valid header; the second is a complete message with extra bytes behind
  // it.
  for (std::string raw : {std::string("garbage that is long enough to be judged\n"),
                          *EncodeHandOver("/tmp/a.ruz") + "trailing"}) {
    // A question mark means no connection and a dash no reply in time, so neither can be mistaken
    // for the refusal, R.
    char answer = RunWhilePumping([&] {
      QLocalSocket s;
      s.connectToServer(name);
      if (!s.waitForConnected(2000)) return '?';
      s.write(raw.data(), static_cast<qint64>(raw.size()));
      s.waitForBytesWritten(2000);
      if (!s.waitForReadyRead(2000)) return '-';
      char c = 0;
      s.read(&c, 1);
      return c;
    });
    EXPECT_EQ(answer, 'R');
  }
  // A relative path is refused by the running program even when a client sends it raw.
  std::string raw = *EncodeHandOver("/x");
  // The last six bytes of the message are the four-byte length, high byte first, and the two
  // characters of /x. They are replaced by a length of 1 and the text x: a well-formed message
  // with a path EncodeHandOver would refuse to send.
  raw = raw.substr(0, raw.size() - 6) + std::string("\0\0\0\x01", 4) + "x";
  char answer = RunWhilePumping([&] {
    QLocalSocket s;
    s.connectToServer(name);
    s.waitForConnected(2000);
    s.write(raw.data(), static_cast<qint64>(raw.size()));
    s.waitForBytesWritten(2000);
    if (!s.waitForReadyRead(2000)) return '-';
    char c = 0;
    s.read(&c, 1);
    return c;
  });
  EXPECT_EQ(answer, 'R');
  PumpFor(20);
  // Checked after the event loop has run on, so a signal that came late would be counted.
  EXPECT_EQ(count, 0);
}

TEST(SingleInstance, LeftoverSocketFileDoesNotBlockStart) {
  QString name = FreshSocketName();
  { std::ofstream(name.toStdString()) << "stale"; }
  // An ordinary file now stands at the socket's path with nobody listening behind it. Acquire must
  // still become the primary instance and listen there.
  CSingleInstance first(name);
  EXPECT_EQ(first.Acquire(""), CSingleInstance::Result::Primary);
  EXPECT_TRUE(first.IsListening());
}
