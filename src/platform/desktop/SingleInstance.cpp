/*
 * Settles at start whether this program listens on the user's socket or passes its command line to
 * the one that does. Acquire probes the socket under a lock file, then either calls SendHandOver
 * or clears the leftover and listens. The listener collects bytes until DecodeHandOver reaches a
 * verdict, answers with one byte and emits the text. Encoder and decoder share
 * IsAcceptedHandOverText, so both ends keep the same rules. The listening side works through
 * signals and a timer and needs a running event loop.
 */
#include "platform/desktop/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Paths.h"

namespace cant::desktop {
namespace {

constexpr char kMagic[] = "CANTORELLE-HANDOVER 1\n";
// Leaves out the terminating zero: 22 bytes, so the text starts at offset 26 after the length.
constexpr size_t kMagicLen = sizeof(kMagic) - 1;
constexpr char kAccepted = 'A';
constexpr char kRefused = 'R';

bool HasControlChars(const std::string& text) {
  // The unsigned type keeps UTF-8 bytes from 0x80 up from turning negative and passing for control
  // characters.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

QString DefaultInstanceSocketName() {
  QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
    return QDir(QString::fromLocal8Bit(runtime)).filePath("cantorelle-instance");
  QString tmp = QString::fromStdString(cant::TempDir().string());
  // The temporary folder is shared by all users, so the user id keeps their names apart.
  return QDir(tmp).filePath(QString("cantorelle-%1-instance").arg(static_cast<qulonglong>(getuid())));
}

std::string StripHandOverQuotes(std::string text) {
  if (!text.empty() && text.front() == '"') text.erase(0, 1);
  if (text.size() >= 2 && text.back() == '"') text.pop_back();
  return text;
}

std::string PrepareHandOverText(const std::string& commandLine) {
  std::string text = StripHandOverQuotes(commandLine);
  // The options are tested before the path step, which would turn "-r" into a file of that name in
  // the current folder.
  if (text.empty() || text == "-r" || text == "-s") return text;
  // Must happen in the sender, as the running program may have a different current folder.
  if (text.front() != '/') text = QFileInfo(QString::fromStdString(text)).absoluteFilePath().toStdString();
  return text;
}

bool IsAcceptedHandOverText(const std::string& text) {
  if (text.empty() || text == "-r" || text == "-s") return true;
  if (text.size() > kMaxHandOverBytes || text.front() != '/') return false;
  if (HasControlChars(text)) return false;
  // Invalid bytes decode to the replacement character and so do not survive the round trip: a lone
  // 0xFF would come back as three other bytes.
  return QString::fromStdString(text).toStdString() == text;  // valid UTF-8
}

std::optional<std::string> EncodeHandOver(const std::string& text) {
  if (!IsAcceptedHandOverText(text)) return std::nullopt;
  std::string out(kMagic, kMagicLen);
  uint32_t n = static_cast<uint32_t>(text.size());
  // Highest byte first: a length of 300 is sent as 00 00 01 2C. The size fits because accepted
  // texts have at most 32768 bytes.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
  out += text;
  return out;
}

HandOverDecode DecodeHandOver(const std::string& bytes) {
  HandOverDecode d;
  // Compares only what has arrived, so a wrong first byte is refused at once while a correct
  // beginning, or no bytes yet, waits for more.
  size_t check = std::min(bytes.size(), kMagicLen);
  if (bytes.compare(0, check, kMagic, check) != 0) return {HandOverDecode::Invalid, {}};
  if (bytes.size() < kMagicLen + 4) return d;
  uint32_t n = 0;
  for (size_t i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[kMagicLen + i]);
  // Checked before waiting for the text, so a huge length is refused immediately instead of
  // letting the buffer grow towards it.
  if (n > kMaxHandOverBytes) return {HandOverDecode::Invalid, {}};
  size_t total = kMagicLen + 4 + n;
  if (bytes.size() < total) return d;
  // A connection carries exactly one message; extra bytes make it invalid.
  if (bytes.size() > total) return {HandOverDecode::Invalid, {}};
  std::string text = bytes.substr(kMagicLen + 4);
  if (!IsAcceptedHandOverText(text)) return {HandOverDecode::Invalid, {}};
  return {HandOverDecode::Done, text};
}

CSingleInstance::CSingleInstance(QString socketName, QObject* parent) : QObject(parent), m_name(std::move(socketName)) {}

CSingleInstance::~CSingleInstance() {
  if (m_server) m_server->close();
}

bool CSingleInstance::IsListening() const { return m_server && m_server->isListening(); }

// Each of the three waits gets the full timeout, so with 3000 ms the call can block for about nine
// seconds. False also covers an answer that came too late.
bool CSingleInstance::SendHandOver(const QString& name, const std::string& text, int timeoutMs) {
  std::optional<std::string> msg = EncodeHandOver(text);
  if (!msg) return false;
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(msg->data(), static_cast<qint64>(msg->size()));
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  if (!socket.waitForReadyRead(timeoutMs)) return false;
  char answer = 0;
  return socket.read(&answer, 1) == 1 && answer == kAccepted;
}

bool CSingleInstance::Listen() {
  m_server = new QLocalServer(this);
  // The socket lets only this user connect.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
  if (m_server->listen(m_name)) return true;
  // Clearing the pointer makes IsListening() false again and lets a later Acquire start over.
  delete m_server;
  m_server = nullptr;
  return false;
}

CSingleInstance::Result CSingleInstance::Acquire(const std::string& commandLine, int timeoutMs) {
  if (IsListening()) return Result::Primary;
  // In a shared folder another user could have put a socket under our name: never talk to
  // it (our command line would go to them) and never try to replace it.
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is judged by its own owner and not by its
  // target's.
  if (lstat(m_name.toLocal8Bit().constData(), &st) == 0 && st.st_uid != getuid()) return Result::Failed;
  // The lock keeps two programs starting at once from both deciding to be the first, and a
  // starting program from removing the socket that another has just created.
  QLockFile lock(m_name + ".lock");
  lock.setStaleLockTime(10000);
  if (!lock.tryLock(timeoutMs)) return Result::Failed;

  {
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(std::min(timeoutMs, 1000))) {
      probe.abort();
      // Released before the hand-over, which may wait long, so that other starts are not held up.
      // The probe sent no bytes; the message goes over a new connection.
      lock.unlock();
      return SendHandOver(m_name, PrepareHandOverText(commandLine), timeoutMs) ? Result::HandedOver : Result::Refused;
    }
  }
  // Nobody answers: a socket file left behind by a program that ended is removed.
  QLocalServer::removeServer(m_name);
  // The lock is held until this returns, so the next start to get it finds the socket listening.
  return Listen() ? Result::Primary : Result::Failed;
}

void CSingleInstance::OnNewConnection() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    // Shared because the handler below outlives this function; each connection has its own buffer.
    auto buffer = std::make_shared<std::string>();
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
    // Started once and not renewed by arriving data, so a sender has five seconds for the whole
    // message.
    timer->start(5000);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, timer] {
      QByteArray chunk = socket->readAll();
      buffer->append(chunk.constData(), static_cast<size_t>(chunk.size()));
      HandOverDecode d = DecodeHandOver(*buffer);
      if (d.status == HandOverDecode::NeedMore) return;
      timer->stop();
      const char answer = d.status == HandOverDecode::Done ? kAccepted : kRefused;
      socket->write(&answer, 1);
      socket->flush();
      socket->disconnectFromServer();
      // Emitted after the answer has been sent, so the sender does not wait while the text is
      // acted on.
      if (d.status == HandOverDecode::Done) Q_EMIT handOverReceived(QString::fromStdString(d.text));
    });
  }
}

}  // namespace cant::desktop
