// Inet1 against a small in-process HTTP server whose paths misbehave on purpose.
#include "inet1.h"

#include "atomic_file.h"

#include "sample_site.h"
#include "small_disk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Answers GET requests by path; keeps connections alive unless a path says otherwise.
class TestServer : public QObject {
 public:
  TestServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this]() {
      while (QTcpSocket *s = server_.nextPendingConnection()) {
        ++connections;
        mostOpenAtOnce = std::max(mostOpenAtOnce, ++open_);
        connect(s, &QTcpSocket::readyRead, this, [this, s]() { serve(s); });
        connect(s, &QTcpSocket::disconnected, this, [this]() { --open_; });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  // The connections still open go first, while what their signals reach is there.
  ~TestServer() override {
    server_.close();
    for (QTcpSocket *s : server_.findChildren<QTcpSocket *>()) {
      s->disconnect(this);
      delete s;
    }
  }
  QString url(const QString &path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  int connections = 0;
  int mostOpenAtOnce = 0;
  QStringList paths;
  QString awayTarget;  // where /redirect-away sends the client

 private:
  static QByteArray answer(int status, const QByteArray &reason, const QByteArray &body,
                           const QByteArray &extra = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
  }
  void serve(QTcpSocket *s) {
    QByteArray &buf = pending_[s];
    buf += s->readAll();
    for (;;) {
      const qsizetype end = buf.indexOf("\r\n\r\n");
      if (end < 0) return;
      const QByteArray head = buf.left(end);
      buf.remove(0, end + 4);
      const QList<QByteArray> parts = head.split('\r').first().split(' ');
      const QString path = parts.size() > 1 ? QString::fromLatin1(parts[1]) : QString();
      paths << path;
      if (path == "/ok") {
        s->write(answer(200, "OK", "hello"));
      } else if (path == "/missing") {
        s->write(answer(404, "Not Found", "no such page"));
      } else if (path == "/fail") {
        s->write(answer(500, "Internal Server Error", "broken"));
      } else if (path.startsWith("/status/")) {
        const int status = path.mid(8).toInt();
        s->write(answer(status, "Status", "status " + QByteArray::number(status),
                        status == 401 ? "WWW-Authenticate: Basic realm=\"kanvuro\"\r\n" : ""));
      } else if (path == "/redirect") {
        s->write(answer(302, "Found", "", "Location: /ok\r\n"));
      } else if (path == "/redirect-away") {
        s->write(answer(302, "Found", "", "Location: " + awayTarget.toLatin1() + "\r\n"));
      } else if (path == "/loop") {
        s->write(answer(302, "Found", "", "Location: /loop\r\n"));
      } else if (path == "/reset") {
        s->abort();
        return;
      } else if (path == "/stall") {
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
      } else if (path == "/silent") {
        // The request is read; nothing is ever written back.
      } else if (path == "/trickle") {
        // The whole body announced, then one byte every 100 ms: never idle, never done.
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        auto *t = new QTimer(s);
        connect(t, &QTimer::timeout, s, [s]() { s->write("x"); });
        t->start(100);
      } else if (path == "/truncated") {
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
        s->disconnectFromHost();
        return;
      } else if (path == "/big-declared") {
        s->write(answer(200, "OK", QByteArray(5000, 'x')));
      } else if (path == "/big-undeclared") {
        // No length: the body runs until the connection closes.
        s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(5000, 'y'));
        s->disconnectFromHost();
        return;
      } else if (path.startsWith("/slow/")) {
        QTimer::singleShot(50, s, [s, path]() { s->write(answer(200, "OK", path.toLatin1())); });
      } else {
        s->write(answer(404, "Not Found", "?"));
      }
    }
  }
  QTcpServer server_;
  QHash<QTcpSocket *, QByteArray> pending_;
  int open_ = 0;
};

// A site that answers every request with a chunked body that never ends, 64 KiB chunks as fast
// as the client takes them, each connection on a thread of its own; it counts what it sent
// until the client closed the connection.
class FloodServer {
 public:
  FloodServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  ~FloodServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread &t : senders_) t.join();
    ::close(listener_);
  }
  QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }
  // The body bytes sent on each connection that the client has closed, in the order they closed.
  std::vector<qint64> closedAfter() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  void acceptAll() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      senders_.emplace_back([this, fd] { flood(fd); });
    }
  }
  void flood(int fd) {
    // The request's head, then the answer's, then chunks until a send fails.
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
    std::string chunk = "10000\r\n" + std::string(65536, 'x') + "\r\n";
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
    qint64 sent = 0;
    if (sendAll(fd, answer))
      while (!stopping_ && sendAll(fd, chunk)) sent += 65536;
    ::close(fd);
    std::lock_guard lock(mutex_);
    closed_.push_back(sent);
  }
  static bool sendAll(int fd, const std::string &bytes) {
    for (size_t off = 0; off < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += size_t(n);
    }
    return true;
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> senders_;
  std::vector<qint64> closed_;
};

class Inet1Test : public ::testing::Test {
 protected:
  TestServer server;
  Inet1 inet;
};

TEST_F(Inet1Test, AnswersAreReturnedWhateverTheirStatus) {
  struct Case {
    const char *path;
    int status;
    QByteArray body;
  } cases[] = {
      {"/ok", 200, "hello"},
      {"/missing", 404, "no such page"},
      {"/fail", 500, "broken"},
      {"/redirect", 200, "hello"},  // followed to /ok
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const FetchResult r = inet.FetchBytes(server.url(c.path));
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  // Every status that the network layer reports as an error of the content or of the server,
  // each with its own enumerator (401 … 4xx, 500 … 5xx), is an answer that arrived.
  for (int status : {400, 401, 403, 404, 405, 407, 409, 410, 418, 451, 500, 501, 502, 503, 599, 600, 999}) {
    SCOPED_TRACE(status);
    const FetchResult r = inet.FetchBytes(server.url(QStringLiteral("/status/%1").arg(status)));
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.body, "status " + QByteArray::number(status));
    EXPECT_EQ(int(r.failure), int(FetchFailure::None));
  }
}

TEST_F(Inet1Test, TransfersThatBreakOffFailWithTheirCause) {
  inet.setTimeoutMs(400);
  inet.setMaxBodyBytes(1000);
  sample_site::RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  struct Case {
    QString url;
    FetchFailure failure;
  } cases[] = {
      {server.url("/reset"), FetchFailure::Reset},
      {server.url("/truncated"), FetchFailure::Reset},
      {server.url("/stall"), FetchFailure::TimedOut},
      {server.url("/silent"), FetchFailure::TimedOut},
      {server.url("/big-declared"), FetchFailure::TooLarge},
      {server.url("/big-undeclared"), FetchFailure::TooLarge},
      {server.url("/loop"), FetchFailure::Other},  // too many redirects
      {refusing.baseUrl() + "/ok", FetchFailure::Refused},
      {QStringLiteral("http://no-such-host.invalid/ok"), FetchFailure::HostNotFound},
      {QStringLiteral(".html"), FetchFailure::Other},  // no http address at all
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    const FetchResult r = inet.FetchBytes(c.url);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(int(r.failure), int(c.failure)) << r.error.toStdString();
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_FALSE(r.error.isEmpty());
  }
  // The client is still usable afterwards, and a good answer carries no failure.
  const FetchResult good = inet.FetchBytes(server.url("/ok"));
  EXPECT_EQ(good.body, QByteArray("hello"));
  EXPECT_EQ(int(good.failure), int(FetchFailure::None));
}

TEST_F(Inet1Test, ATransferThatTricklesFailsAtItsDeadline) {
  // A byte every 100 ms is never idle for the timeout; only the deadline ends it.
  inet.setTimeoutMs(400);
  inet.setDeadlineMs(1200);
  QElapsedTimer timer;
  timer.start();
  const FetchResult r = inet.FetchBytes(server.url("/trickle"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(int(r.failure), int(FetchFailure::Deadline)) << r.error.toStdString();
  EXPECT_TRUE(r.body.isEmpty());
  EXPECT_GE(timer.elapsed(), 1100);
  EXPECT_LT(timer.elapsed(), 20000) << "the whole body would take 100 s";
  // Into a file: nothing is left of the part that arrived.
  QTemporaryDir dir;
  EXPECT_EQ(int(inet.FetchToFile(server.url("/trickle"), dir.filePath("pic.gif")).failure), int(FetchFailure::Deadline));
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  // Answers well within the deadline are untouched by it.
  EXPECT_TRUE(inet.FetchBytes(server.url("/slow/x")).ok);

  // A batch of them: the first round misses the deadline, the rest is not asked for.
  server.paths.clear();
  const std::vector<FetchResult> rs = inet.FetchAll(QStringList(20, server.url("/trickle")));
  ASSERT_EQ(rs.size(), size_t(20));
  for (const FetchResult &each : rs) EXPECT_EQ(int(each.failure), int(FetchFailure::Deadline));
  EXPECT_LE(server.paths.size(), Inet1::kMaxInFlight);
}

TEST_F(Inet1Test, RedirectsAreFollowedOnlyWithinTheSiteAskedFor) {
  TestServer other;
  // To the same site: followed (scheme, host and port as asked, the path anywhere).
  FetchResult r = inet.FetchBytes(server.url("/redirect"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, QByteArray("hello"));
  // Elsewhere: another port of the same host, or the same server under another name.
  for (const QString &away : {other.url("/ok"), server.url("/ok").replace("127.0.0.1", "localhost")}) {
    SCOPED_TRACE(away.toStdString());
    server.awayTarget = away;
    r = inet.FetchBytes(server.url("/redirect-away"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(int(r.failure), int(FetchFailure::Redirected)) << r.error.toStdString();
    EXPECT_TRUE(r.body.isEmpty());
    QTemporaryDir dir;
    EXPECT_FALSE(inet.FetchToFile(server.url("/redirect-away"), dir.filePath("pic.gif")).ok);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
  EXPECT_TRUE(other.paths.isEmpty()) << "the other site was asked";
}

TEST_F(Inet1Test, AbortEndsTheFetchUnderWayAtOnce) {
  // Twelve stalled addresses: six on their way, six waiting. The abort comes from an event
  // handled while they wait, as a stop signal would.
  inet.setTimeoutMs(60000);
  QTemporaryDir dir;
  QStringList urls, paths;
  for (int i = 0; i < 12; ++i) {
    urls << server.url("/stall");
    paths << dir.filePath(QString::number(i));
  }
  for (bool toFiles : {false, true}) {
    SCOPED_TRACE(toFiles);
    server.paths.clear();
    QTimer::singleShot(200, &inet, [this]() { inet.Abort(); });
    QElapsedTimer timer;
    timer.start();
    const std::vector<FetchResult> rs = toFiles ? inet.FetchAllToFiles(urls, paths) : inet.FetchAll(urls);
    EXPECT_LT(timer.elapsed(), 10000);
    ASSERT_EQ(rs.size(), size_t(12));
    for (const FetchResult &r : rs) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(int(r.failure), int(FetchFailure::Stopped));
    }
    EXPECT_LE(server.paths.size(), Inet1::kMaxInFlight) << "addresses after the abort were still asked";
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
  // Only that fetch: the next one goes through, and an abort with nothing under way does nothing.
  inet.Abort();
  EXPECT_TRUE(inet.FetchBytes(server.url("/ok")).ok);
}

TEST_F(Inet1Test, BodyAtTheLimitPasses) {
  inet.setMaxBodyBytes(5000);
  EXPECT_TRUE(inet.FetchBytes(server.url("/big-declared")).ok);
  EXPECT_TRUE(inet.FetchBytes(server.url("/big-undeclared")).ok);
  inet.setMaxBodyBytes(4999);
  EXPECT_FALSE(inet.FetchBytes(server.url("/big-declared")).ok);
  EXPECT_FALSE(inet.FetchBytes(server.url("/big-undeclared")).ok);
}

TEST_F(Inet1Test, AnEndlessAnswerIsCutAtTheSizeLimitAsItArrives) {
  // Into memory and into a file: each fails as too large, and the site is left once the limit is
  // passed. What it got to send beyond the limit is what the buffers on the way hold (the
  // client's read buffer, the sockets' buffers of the system), not what it could send while a
  // client that took the whole body first looked at its size afterwards.
  FloodServer flood;
  inet.setDeadlineMs(60000);
  QTemporaryDir dir;
  const QString picture = dir.filePath("picture.gif");
  {
    QFile f(picture);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old picture");
  }
  const FetchResult page = inet.FetchBytes(flood.url("/page"));
  EXPECT_EQ(int(page.failure), int(FetchFailure::TooLarge)) << page.error.toStdString();
  EXPECT_TRUE(page.body.isEmpty());
  const FetchResult file = inet.FetchToFile(flood.url("/picture.gif"), picture);
  EXPECT_EQ(int(file.failure), int(FetchFailure::TooLarge)) << file.error.toStdString();
  QFile f(picture);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("old picture"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"picture.gif"});

  QElapsedTimer waited;
  waited.start();
  while (flood.closedAfter().size() < 2 && waited.elapsed() < 30000) QThread::msleep(10);
  const std::vector<qint64> sent = flood.closedAfter();
  ASSERT_EQ(sent.size(), size_t(2)) << "the client did not close its connections";
  for (qint64 bytes : sent) {
    EXPECT_GT(bytes, Inet1::kDefaultMaxBodyBytes);
    EXPECT_LT(bytes, Inet1::kDefaultMaxBodyBytes + 32 * 1024 * 1024);
  }
}

TEST_F(Inet1Test, ConnectionsAreKeptAlive) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(inet.FetchBytes(server.url("/ok")).ok);
  EXPECT_EQ(server.connections, 1);
}

TEST_F(Inet1Test, FetchAllKeepsTheOrderAndUsesSeveralConnections) {
  QStringList urls;
  for (int i = 0; i < 12; ++i) urls << server.url(QStringLiteral("/slow/%1").arg(i));
  urls << server.url("/missing") << server.url("/reset");
  const std::vector<FetchResult> rs = inet.FetchAll(urls);
  ASSERT_EQ(rs.size(), size_t(14));
  for (int i = 0; i < 12; ++i) {
    EXPECT_TRUE(rs[i].ok);
    EXPECT_EQ(rs[i].body, QStringLiteral("/slow/%1").arg(i).toLatin1());
  }
  EXPECT_TRUE(rs[12].ok);
  EXPECT_EQ(rs[12].status, 404);
  EXPECT_FALSE(rs[13].ok);
  // Six at once per host. How many there were in all is the network layer's affair: it opens a
  // new connection to send a request again whose connection was closed before any answer.
  EXPECT_GT(server.mostOpenAtOnce, 1);
  EXPECT_LE(server.mostOpenAtOnce, 6);
}

TEST_F(Inet1Test, FetchAllHandsOverEachAnswerInOrderAsSoonAsItAndThoseBeforeItAreDone) {
  // /ok answers at once, /slow/ after 50 ms, /stall not until the timeout: the first answer is
  // handed over while the stalled one is still awaited, and the quick /ok behind the slow one
  // only after it.
  inet.setTimeoutMs(600);
  const QStringList urls{server.url("/ok"), server.url("/slow/a"), server.url("/ok"), server.url("/stall"),
                         server.url("/slow/b")};
  bool stallStillAwaited = true;
  QTimer::singleShot(300, [&]() { stallStillAwaited = false; });
  std::vector<size_t> order;
  std::vector<bool> duringStall;
  QList<QByteArray> bodies;
  const std::vector<FetchResult> rs = inet.FetchAll(urls, [&](size_t i, FetchResult &r) {
    order.push_back(i);
    duringStall.push_back(stallStillAwaited);
    bodies << std::move(r.body);
  });
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(duringStall, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(bodies, (QList<QByteArray>{"hello", "/slow/a", "hello", "", "/slow/b"}));
  ASSERT_EQ(rs.size(), size_t(5));
  EXPECT_FALSE(rs[3].ok);
  EXPECT_TRUE(rs[4].ok);
}

TEST_F(Inet1Test, FileIsReplacedOnlyByACompleteSuccessfulAnswer) {
  QTemporaryDir dir;
  const QString path = dir.filePath("pic.gif");
  const auto content = [&]() {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  };
  ASSERT_TRUE(inet.FetchToFile(server.url("/ok"), path).ok);
  EXPECT_EQ(content(), QByteArray("hello"));

  inet.setTimeoutMs(400);
  struct Case {
    const char *path;
    FetchFailure failure;
  } cases[] = {{"/missing", FetchFailure::Status},
               {"/fail", FetchFailure::Status},
               {"/reset", FetchFailure::Reset},
               {"/stall", FetchFailure::TimedOut},
               {"/truncated", FetchFailure::Reset}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const FetchResult r = inet.FetchToFile(server.url(c.path), dir.filePath("pic.gif"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(int(r.failure), int(c.failure)) << r.error.toStdString();
    EXPECT_EQ(content(), QByteArray("hello"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"pic.gif"});
  }
  // A failed first fetch leaves no file at all.
  EXPECT_FALSE(inet.FetchToFile(server.url("/reset"), dir.filePath("new.gif")).ok);
  EXPECT_FALSE(QFile::exists(dir.filePath("new.gif")));
  // A target in a missing folder fails without leaving anything.
  const FetchResult nowhere = inet.FetchToFile(server.url("/ok"), dir.filePath("nowhere/pic.gif"));
  EXPECT_FALSE(nowhere.ok);
  EXPECT_EQ(int(nowhere.failure), int(FetchFailure::WriteFailed));
  // The folder itself as the target.
  EXPECT_FALSE(inet.FetchToFile(server.url("/ok"), dir.path() + "/").ok);
  EXPECT_TRUE(QFileInfo(dir.path()).isDir());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"pic.gif"});
}

// On a disk without room, a picture that arrives whole cannot be stored: the old copy stays,
// the failure says why, and no temporary file is left. An error page is no write at all.
TEST_F(Inet1Test, AFullDiskKeepsTheOldFile) {
  SMALL_DISK_OR_RETURN(disk, 256 * 1024);
  const QString path = QDir(disk.Path()).filePath("koe.gif");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write("old picture"), 11);
  }
  ASSERT_GT(disk.Fill(), 0);
  for (const char *p : {"/ok", "/big-declared"}) {
    SCOPED_TRACE(p);
    const FetchResult r = inet.FetchToFile(server.url(p), path);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(int(r.failure), int(FetchFailure::DiskFull)) << r.error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old picture"));
  }
  EXPECT_EQ(int(inet.FetchToFile(server.url("/missing"), path).failure), int(FetchFailure::Status));
  const std::vector<FetchResult> rs = inet.FetchAllToFiles({server.url("/slow/a"), server.url("/slow/b")},
                                                           {path, QDir(disk.Path()).filePath("b.gif")});
  for (const FetchResult &r : rs) EXPECT_EQ(int(r.failure), int(FetchFailure::DiskFull));
  EXPECT_EQ(QDir(disk.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{"filler", "koe.gif"}));
  // With room again, the same fetch replaces it.
  disk.Unfill();
  EXPECT_TRUE(inet.FetchToFile(server.url("/ok"), path).ok);
}

TEST_F(Inet1Test, FetchAllToFilesWritesEachCompleteFile) {
  QTemporaryDir dir;
  const QStringList urls{server.url("/slow/a"), server.url("/reset"), server.url("/slow/b")};
  const QStringList paths{dir.filePath("a"), dir.filePath("r"), dir.filePath("b")};
  const std::vector<FetchResult> rs = inet.FetchAllToFiles(urls, paths);
  ASSERT_EQ(rs.size(), size_t(3));
  EXPECT_TRUE(rs[0].ok);
  EXPECT_FALSE(rs[1].ok);
  EXPECT_EQ(int(rs[1].failure), int(FetchFailure::Reset));
  EXPECT_TRUE(rs[2].ok);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a", "b"}));
}

// With a batch, a file that arrived whole is the batch's to commit: its target appears only then.
// An empty path takes the answer into memory; an address that issueIf declines is not asked; the
// caller's work runs once, when the addresses are on their way and before any is served.
TEST_F(Inet1Test, FilesHandedToABatchWaitForItsCommit) {
  QTemporaryDir dir;
  const QStringList urls{server.url("/slow/a"), server.url("/missing"), server.url("/ok"), server.url("/slow/b")};
  const QStringList paths{dir.filePath("a"), dir.filePath("m"), QString(), dir.filePath("b")};
  AtomicBatch batch;
  int waits = 0;
  qsizetype servedAtWait = -1;
  std::vector<size_t> asked;
  const std::vector<FetchResult> rs = inet.FetchAllToFiles(
      urls, paths, &batch,
      [&] {
        ++waits;
        servedAtWait = server.paths.size();
      },
      [&](size_t i) {
        asked.push_back(i);
        return i != 3;
      });
  ASSERT_EQ(rs.size(), size_t(4));
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(servedAtWait, 0);
  EXPECT_EQ(asked, (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_TRUE(rs[0].ok);
  EXPECT_EQ(int(rs[1].failure), int(FetchFailure::Status));
  EXPECT_TRUE(rs[2].ok);
  EXPECT_EQ(rs[2].body, QByteArray("hello"));
  EXPECT_EQ(int(rs[3].failure), int(FetchFailure::Stopped));
  EXPECT_FALSE(server.paths.contains("/slow/b"));
  EXPECT_EQ(batch.size(), 1u);
  EXPECT_FALSE(QFile::exists(dir.filePath("a")));
  ASSERT_TRUE(batch.commit());
  QFile a(dir.filePath("a"));
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), QByteArray("/slow/a"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a"});
}

TEST_F(Inet1Test, EventsAreHandledWhileAFetchWaits) {
  bool fired = false;
  QTimer::singleShot(10, [&]() { fired = true; });
  ASSERT_TRUE(inet.FetchBytes(server.url("/slow/x")).ok);
  EXPECT_TRUE(fired);
}

TEST_F(Inet1Test, EachAddressOfFetchAllHasItsOwnTimeout) {
  // Every answer comes 50 ms after its request, well within the timeout and the deadline, but
  // the whole batch takes several rounds of six connections, longer than both: an address must
  // not lose its time while it waits behind the others.
  inet.setTimeoutMs(250);
  inet.setDeadlineMs(250);
  QStringList urls, paths;
  QTemporaryDir dir;
  for (int i = 0; i < 48; ++i) {
    urls << server.url(QStringLiteral("/slow/%1").arg(i));
    paths << dir.filePath(QString::number(i));
  }
  const std::vector<FetchResult> rs = inet.FetchAll(urls);
  ASSERT_EQ(rs.size(), size_t(48));
  for (int i = 0; i < 48; ++i) {
    EXPECT_TRUE(rs[i].ok) << i << " " << rs[i].error.toStdString();
    EXPECT_EQ(rs[i].body, QStringLiteral("/slow/%1").arg(i).toLatin1());
  }
  for (const FetchResult &r : inet.FetchAllToFiles(urls, paths)) EXPECT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 48);
  EXPECT_EQ(server.paths.size(), 96);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
