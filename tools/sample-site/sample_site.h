#pragma once
// The bundled sample listings site as an in-process HTTP server. It serves the listing
// pages, pictures, weather pages and the maker's page of pages.h, and can be told to
// misbehave (latency, faults, exact page lengths) for tests of the importer.
//
//   SampleSite site;            // 127.0.0.1, any free port
//   site.start();
//   QString base = site.baseUrl();   // "http://127.0.0.1:<port>"
//   ...
//   site.stop();                // also done by the destructor
#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class SampleSite {
 public:
  enum class Kind {
    Reset,     // headers and part of the body, then the connection is closed
    Stall,     // headers and part of the body, then nothing until the client gives up or the site stops
    Oversize,  // a chunked body of 20 MiB
    Flood,     // a chunked body without end, 64 KiB chunks as fast as the client takes them
    Error,     // status 500 with the normal, long page as body
    Short,     // status 200 with a short page
    Redirect,  // 302 to the same target with "r=1" appended; that one is served normally
    Trickle,   // headers announcing the whole page, then the body one byte every kTrickleIntervalMs
    Silent,    // the request is read, and nothing at all is sent until the client gives up
    Away,      // 302 to the same target at another site (awayBase), marked as Redirect does
  };

  struct Options {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;                 // 0: any free port
    int latencyMs = 0;            // delay before each answer
    QDate today;                  // invalid: today in Japan (JapanToday) at each request
    std::vector<std::pair<QString, Kind>> faults;  // target prefix -> fault
    std::vector<std::pair<QString, int>> lengths;  // target prefix -> exact text length
    QString logFile;              // appends "GET <target>" per request when set
    int threads = 16;             // worker threads (at least 8 are used)
    int keepAliveMax = 1000;      // requests per keep-alive connection
    QString awayBase;             // where Away sends the client; empty: this site as "localhost"
  };

  static constexpr qint64 kOversizeBytes = 20 * 1024 * 1024;
  static constexpr int kTrickleIntervalMs = 250;

  SampleSite();
  explicit SampleSite(Options options);
  ~SampleSite();
  SampleSite(const SampleSite &) = delete;
  SampleSite &operator=(const SampleSite &) = delete;

  // Binds and starts serving in a thread of its own. False when the address cannot be bound
  // (errorString() tells why) or when the site already runs.
  bool start();
  // Stops serving and closes every connection, stalled ones included; returns when the
  // server thread has ended.
  void stop();
  bool isRunning() const;

  int port() const;
  QString baseUrl() const;
  QString errorString() const;

  // Targets (path and query) of the requests so far, in arrival order. Thread-safe.
  QStringList requests() const;
  void clearRequests();
  // Different client connections seen since the start or the last clearRequests (a keep-alive
  // client uses one).
  int connectionCount() const;

  void setLatencyMs(int ms);
  void setToday(const QDate &today);
  void addFault(const QString &prefix, Kind kind);
  void clearFaults();
  void setLength(const QString &prefix, int chars);
  void setAwayBase(const QString &base);
  void clearLengths();

  // The site's today: the fixed one, else the clock's.
  QDate today() const;

  static std::optional<Kind> parseKind(const QString &name);

  struct Impl;

 private:
  std::unique_ptr<Impl> d;
};

namespace sample_site {

// A port of 127.0.0.1 where nothing listens: it is bound but never put to listening, so every
// connection to it is refused, and no other program can take it while this object lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort &) = delete;
  RefusingPort &operator=(const RefusingPort &) = delete;

  int port() const { return port_; }
  QString baseUrl() const;  // "http://127.0.0.1:<port>"

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace sample_site
