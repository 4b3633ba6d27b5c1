#pragma once
// One running program per user: the first start listens on a per-user local socket; a
// later start hands its command line to it and ends.
//
// Hand-over message: the bytes "CANTORELLE-HANDOVER 1\n", a 4-byte big-endian length and
// that many bytes of UTF-8 text. The text is empty (just bring the window up), "-r", "-s"
// or an absolute path; the receiver refuses anything else.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace cant::desktop {

// $XDG_RUNTIME_DIR/cantorelle-instance when that folder exists, else
// <temporary folder>/cantorelle-<uid>-instance.
QString DefaultInstanceSocketName();

// A command-line text with one leading double quote removed and, when at least two
// characters remain and the text ends in a double quote, that one too.
std::string StripHandOverQuotes(std::string text);

// The text a second start sends for its command line: quotes removed, a relative path made
// absolute against the current folder ("-r", "-s" and the empty text stay as they are).
std::string PrepareHandOverText(const std::string& commandLine);

// True for the forms a running program accepts: "", "-r", "-s" or an absolute path without
// control characters, at most kMaxHandOverBytes long.
bool IsAcceptedHandOverText(const std::string& text);

constexpr size_t kMaxHandOverBytes = 32768;

// Encodes a hand-over message; nullopt when the text is not an accepted form.
std::optional<std::string> EncodeHandOver(const std::string& text);
// Result of decoding the bytes received so far.
struct HandOverDecode {
  enum Status { NeedMore, Done, Invalid } status = NeedMore;
  std::string text;
};
HandOverDecode DecodeHandOver(const std::string& bytes);

class CSingleInstance : public QObject {
  Q_OBJECT
 public:
  // Refused: a program runs but did not accept the command line.
  enum class Result { Primary, HandedOver, Refused, Failed };

  explicit CSingleInstance(QString socketName = DefaultInstanceSocketName(), QObject* parent = nullptr);
  ~CSingleInstance() override;

  // Hands the command line to a running instance (HandedOver) or starts listening as the
  // first one (Primary). Failed when neither works (the program then runs on its own).
  Result Acquire(const std::string& commandLine, int timeoutMs = 3000);
  bool IsListening() const;
  const QString& GetSocketName() const { return m_name; }

  // Sends one hand-over to the instance listening on name; true when it was accepted.
  static bool SendHandOver(const QString& name, const std::string& text, int timeoutMs = 3000);

 Q_SIGNALS:
  // An accepted hand-over: empty text (bring the window up), "-r", "-s" or an absolute path.
  void handOverReceived(const QString& text);

 private:
  void OnNewConnection();
  bool Listen();

  QString m_name;
  QLocalServer* m_server = nullptr;
};

}  // namespace cant::desktop
