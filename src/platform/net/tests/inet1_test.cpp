// Inet1 against a small in-process HTTP server whose paths misbehave on purpose.
#include "inet1.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answers GET requests by path; keeps connections alive unless a path says otherwise.
class TestServer : public QObject {
 public:
  TestServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this]() {
      while (QTcpSocket *s = server_.nextPendingConnection()) {
        ++connections;
        connect(s, &QTcpSocket::readyRead, this, [this, s]() { serve(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QString url(const QString &path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  int connections = 0;
  QStringList paths;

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
      } else if (path == "/sjis") {
        // "番組" + "A": two double-byte characters and one single-byte one, then an invalid byte.
        QByteArray body = QStringEncoder("Shift_JIS").encode(QStringLiteral("番組A"));
        body.append(char(0xFF));
        s->write(answer(200, "OK", body));
      } else if (path == "/missing") {
        s->write(answer(404, "Not Found", "no such page"));
      } else if (path == "/fail") {
        s->write(answer(500, "Internal Server Error", "broken"));
      } else if (path == "/redirect") {
        s->write(answer(302, "Found", "", "Location: /ok\r\n"));
      } else if (path == "/loop") {
        s->write(answer(302, "Found", "", "Location: /loop\r\n"));
      } else if (path == "/reset") {
        s->abort();
        return;
      } else if (path == "/stall") {
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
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
}

TEST_F(Inet1Test, TransfersThatBreakOffAreFailures) {
  inet.setTimeoutMs(400);
  inet.setMaxBodyBytes(1000);
  for (const char *path : {"/reset", "/stall", "/truncated", "/big-declared", "/big-undeclared", "/loop"}) {
    SCOPED_TRACE(path);
    const FetchResult r = inet.FetchBytes(server.url(path));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_FALSE(r.error.isEmpty());
  }
  // A refused connection: a port that was free a moment ago.
  quint16 port;
  {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    port = probe.serverPort();
  }
  EXPECT_FALSE(inet.FetchBytes(QStringLiteral("http://127.0.0.1:%1/ok").arg(port)).ok);
  // An address that is no http address at all.
  EXPECT_FALSE(inet.FetchBytes(QStringLiteral(".html")).ok);
  // The client is still usable afterwards.
  EXPECT_EQ(inet.FetchBytes(server.url("/ok")).body, QByteArray("hello"));
}

TEST_F(Inet1Test, BodyAtTheLimitPasses) {
  inet.setMaxBodyBytes(5000);
  EXPECT_TRUE(inet.FetchBytes(server.url("/big-declared")).ok);
  EXPECT_TRUE(inet.FetchBytes(server.url("/big-undeclared")).ok);
  inet.setMaxBodyBytes(4999);
  EXPECT_FALSE(inet.FetchBytes(server.url("/big-declared")).ok);
  EXPECT_FALSE(inet.FetchBytes(server.url("/big-undeclared")).ok);
}

TEST_F(Inet1Test, TextIsDecodedFromShiftJis) {
  const TextFetchResult t = inet.FetchText(server.url("/sjis"));
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.text, QStringLiteral("番組A") + QChar(0xFFFD));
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
  EXPECT_GT(server.connections, 1);
  EXPECT_LE(server.connections, 7);  // six per host, plus one for the reset that closed its own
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
  ASSERT_TRUE(inet.FetchToFile(server.url("/ok"), path));
  EXPECT_EQ(content(), QByteArray("hello"));

  inet.setTimeoutMs(400);
  for (const char *path : {"/missing", "/fail", "/reset", "/stall", "/truncated"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(inet.FetchToFile(server.url(path), dir.filePath("pic.gif")));
    EXPECT_EQ(content(), QByteArray("hello"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"pic.gif"});
  }
  // A failed first fetch leaves no file at all.
  EXPECT_FALSE(inet.FetchToFile(server.url("/reset"), dir.filePath("new.gif")));
  EXPECT_FALSE(QFile::exists(dir.filePath("new.gif")));
  // A target in a missing folder fails without leaving anything.
  EXPECT_FALSE(inet.FetchToFile(server.url("/ok"), dir.filePath("nowhere/pic.gif")));
  // The folder itself as the target.
  EXPECT_FALSE(inet.FetchToFile(server.url("/ok"), dir.path() + "/"));
  EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

TEST_F(Inet1Test, FetchAllToFilesWritesEachCompleteFile) {
  QTemporaryDir dir;
  const QStringList urls{server.url("/slow/a"), server.url("/reset"), server.url("/slow/b")};
  const QStringList paths{dir.filePath("a"), dir.filePath("r"), dir.filePath("b")};
  const std::vector<bool> ok = inet.FetchAllToFiles(urls, paths);
  EXPECT_EQ(ok, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a", "b"}));
}

TEST_F(Inet1Test, EventsAreHandledWhileAFetchWaits) {
  bool fired = false;
  QTimer::singleShot(10, [&]() { fired = true; });
  ASSERT_TRUE(inet.FetchBytes(server.url("/slow/x")).ok);
  EXPECT_TRUE(fired);
}

TEST_F(Inet1Test, EachAddressOfFetchAllHasItsOwnTimeout) {
  // Every answer comes 50 ms after its request, well within the timeout, but the whole batch
  // takes several rounds of six connections, longer than the timeout: an address must not lose
  // its time while it waits behind the others.
  inet.setTimeoutMs(250);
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
  const std::vector<bool> written = inet.FetchAllToFiles(urls, paths);
  EXPECT_EQ(written, std::vector<bool>(48, true));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 48);
  EXPECT_EQ(server.paths.size(), 96);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
