#pragma once
// The program's HTTP client: fetch an address into memory (as bytes or as text decoded from
// Shift-JIS) or into a file. Every call blocks its caller but runs a nested event loop while it
// waits, so the window (or the headless importer's signal notifier) keeps handling events and a
// stop request made meanwhile is seen by the caller afterwards.
//
// One QNetworkAccessManager serves all calls: connections are kept alive and reused, redirects
// are followed unless they lead to a less safe scheme, and no disk cache is used. An answer with
// an HTTP error status is an ordinary answer. A fetch that fails outright (no connection, a reset,
// no data for the transfer timeout, a body over the size limit) is reported as failed.
//
// Needs a QCoreApplication (or QApplication) in the calling thread.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

struct FetchResult {
  bool ok = false;   // an HTTP answer arrived completely (whatever its status)
  int status = 0;    // HTTP status of the final answer, 0 when none arrived
  QByteArray body;   // the body exactly as received (empty when !ok)
  QString error;     // why the fetch failed (empty when ok)
};

struct TextFetchResult {
  bool ok = false;
  int status = 0;
  QString text;  // the body decoded from Shift-JIS; invalid bytes become U+FFFD
  QString error;
};

class Inet1 : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDefaultTimeoutMs = 30000;
  static constexpr qint64 kDefaultMaxBodyBytes = 16 * 1024 * 1024;
  static constexpr int kMaxInFlight = 6;

  explicit Inet1(QObject *parent = nullptr);
  ~Inet1() override;

  // Fetches the address into memory.
  FetchResult FetchBytes(const QString &url);
  // Fetches the address and decodes the body from Shift-JIS.
  TextFetchResult FetchText(const QString &url);
  // Fetches the address into the file at path. The body goes to a temporary file in the target's
  // folder that replaces the target only when the whole answer arrived with a 2xx status; on any
  // failure the target keeps its old content and no temporary file is left. True when replaced.
  bool FetchToFile(const QString &url, const QString &path);

  // The same for several addresses, kMaxInFlight of them on their way at a time (one per
  // connection the manager opens to a host), each next one issued as soon as one is done; the
  // timeout of an address runs from its own start. Results in the order of the addresses.
  std::vector<FetchResult> FetchAll(const QStringList &urls) { return FetchAll(urls, {}); }
  // The same, and inOrder(i, result) is called for each address in their order, as soon as the
  // answers of that address and of all before it are complete (still inside the wait, so the
  // caller can show what comes next while the later answers arrive). inOrder may take the
  // result's body; it must not start another fetch.
  using InOrder = std::function<void(size_t index, FetchResult &result)>;
  std::vector<FetchResult> FetchAll(const QStringList &urls, const InOrder &inOrder);
  std::vector<bool> FetchAllToFiles(const QStringList &urls, const QStringList &paths);

  // Milliseconds without any data after which a transfer counts as failed; the default is 30 s.
  void setTimeoutMs(int ms);
  int timeoutMs() const { return timeoutMs_; }
  // Bodies larger than this fail (the transfer is aborted once more has arrived).
  void setMaxBodyBytes(qint64 bytes) { maxBodyBytes_ = bytes; }
  qint64 maxBodyBytes() const { return maxBodyBytes_; }

  // Number of requests issued since construction (each address of FetchAll counts once).
  qint64 requestCount() const { return requestCount_; }

 private:
  struct Job;
  void run(std::vector<Job> &jobs, const InOrder &inOrder = {});

  QNetworkAccessManager *nam_;
  int timeoutMs_ = kDefaultTimeoutMs;
  qint64 maxBodyBytes_ = kDefaultMaxBodyBytes;
  qint64 requestCount_ = 0;
};
