#pragma once
// Shared pieces of the web view tests: the application with the store scheme, a temporary
// program folder with html/ and image/, and waiting for the engine without fixed sleeps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QHash>
#include <QSignalSpy>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app_environment.h"
#include "page_script.h"
#include "program_home.h"
#include "qstring_print.h"

#include "webbrowser1.h"

namespace webtest {

constexpr int kLoadTimeoutMs = 30000;

// What a test program does before it creates the application of its web views: the engine's
// settings for the tests' machine (unless the environment gives its own) and the store scheme.
inline void PrepareWebEngine() {
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  RegisterStoreScheme();
}

// The QApplication of the web view tests, created after PrepareWebEngine.
class AppEnvironment : public ApplicationEnvironment<QApplication> {
 public:
  AppEnvironment() : ApplicationEnvironment("web_browser_test") {}
  void SetUp() override {
    PrepareWebEngine();
    ApplicationEnvironment::SetUp();
  }
};

inline bool WriteFile(const QString &path, const QByteArray &bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(bytes);
  return file.commit();
}

inline QByteArray ReadFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// A 1x1 GIF picture.
inline QByteArray TinyGif() {
  static const unsigned char bytes[] = {
      0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00,
      0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C,
      0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// A web site for the tests: an HTTP server on a free port of 127.0.0.1, in the test's own event
// loop, that answers from a table of pages (404 for any other path) and records every request
// it gets ("GET /path?query") and every connection, in order of arrival.
class TestSite : public QObject {
 public:
  TestSite() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *socket = server_.nextPendingConnection()) {
        ++connections_;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
          buffers_.remove(socket);
          socket->deleteLater();
        });
      }
    });
  }
  // The connections still open go first, while the tables their signals reach are there: a
  // socket that the server's own destruction deleted would say "disconnected" into a table
  // already gone.
  ~TestSite() override {
    server_.close();
    for (QTcpSocket *socket : server_.findChildren<QTcpSocket *>()) {
      socket->disconnect(this);
      delete socket;
    }
  }
  TestSite(const TestSite &) = delete;
  TestSite &operator=(const TestSite &) = delete;
  bool listening() const { return server_.isListening(); }
  quint16 port() const { return server_.serverPort(); }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
  void page(const QString &path, const QByteArray &body, const QByteArray &type = "text/html; charset=utf-8") {
    pages_.insert(path, {type, body});
  }
  // Answers path with a redirect (302) to location.
  void redirect(const QString &path, const QString &location) { redirects_.insert(path, location); }
  const QStringList &requests() const { return requests_; }
  int connections() const { return connections_; }
  // Whether a request for path (with its query) has come in.
  bool got(const QString &path) const {
    for (const QString &r : requests_)
      if (r.section(' ', 1) == path) return true;
    return false;
  }

 private:
  void Read(QTcpSocket *socket) {
    QByteArray &buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    buffers_.remove(socket);
    const QString target = line.size() > 1 ? QString::fromLatin1(line.at(1)) : QString();
    requests_.append(QString::fromLatin1(line.value(0)) + ' ' + target);
    const QString path = target.section('?', 0, 0);
    if (redirects_.contains(path)) {
      socket->write("HTTP/1.1 302 Found\r\nLocation: " + redirects_.value(path).toUtf8() +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
      return;
    }
    const auto found = pages_.constFind(path);
    const bool ok = found != pages_.constEnd();
    const QByteArray body = ok ? found->second : QByteArray("<html><body>not found</body></html>");
    socket->write((ok ? "HTTP/1.1 200 OK\r\nContent-Type: " + found->first : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: text/html")) +
                  "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QHash<QString, std::pair<QByteArray, QByteArray>> pages_;
  QHash<QString, QString> redirects_;
  QHash<QTcpSocket *, QByteArray> buffers_;
  QStringList requests_;
  int connections_ = 0;
};

}  // namespace webtest
