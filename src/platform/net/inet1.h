#pragma once
// The program's HTTP client: fetch an address into memory or into a file. Every call blocks its caller but runs a nested event loop while it
// waits, so the window (or the headless importer's signal notifier) keeps handling events and a
// stop request made meanwhile is seen by the caller afterwards.
//
// One QNetworkAccessManager serves all calls: connections are kept alive and reused, and no disk
// cache is used. A redirect is followed only to the scheme, host and port of the address asked
// for (the import asks only its listings site, so an answer that sends it elsewhere fails). An
// answer with an HTTP error status is an ordinary answer. A fetch that fails outright is reported
// as failed with its cause: no connection, a reset, no data for the transfer timeout, a body over
// the size limit, or a transfer that is still not complete at its deadline (a site that trickles
// its answer would otherwise hold the caller for as long as it likes). A body is taken as it
// arrives, Qt holding no more than a small read buffer of it, so that one over the size limit
// ends as soon as it passes the limit, however much the site would go on sending.
//
// Needs a QCoreApplication (or QApplication) in the calling thread.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class AtomicBatch;
class QNetworkAccessManager;
class QNetworkReply;

// Why a fetch failed.
enum class FetchFailure {
  None,
  Refused,       // nothing accepts connections at the address
  HostNotFound,  // the host name does not resolve
  TimedOut,      // no connection or no data within the transfer timeout
  Reset,         // the connection broke off before the answer was complete
  TooLarge,      // the body grew past the size limit
  Deadline,      // the whole transfer was not complete within the deadline
  Redirected,    // the answer sent the client to another site
  Status,        // into a file only: the answer's status was not 2xx, the file was not replaced
  WriteFailed,   // into a file only: the file could not be written
  DiskFull,      // the same, for lack of space
  Stopped,       // ended by Abort()
  Other,         // anything else the network layer reports
};

struct FetchResult {
  bool ok = false;   // an HTTP answer arrived completely (whatever its status); for a file: replaced
  int status = 0;    // HTTP status of the final answer, 0 when none arrived
  QByteArray body;   // the body exactly as received (empty when !ok, and for fetches into a file)
  QString error;     // why the fetch failed (empty when ok)
  FetchFailure failure = FetchFailure::None;
};

class Inet1 : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDefaultTimeoutMs = 30000;
  static constexpr int kDefaultDeadlineMs = 60000;
  static constexpr qint64 kDefaultMaxBodyBytes = 16 * 1024 * 1024;
  static constexpr int kMaxInFlight = 6;

  explicit Inet1(QObject *parent = nullptr);
  ~Inet1() override;

  // Fetches the address into memory.
  FetchResult FetchBytes(const QString &url);
  // Fetches the address into the file at path, through an AtomicFile beside the target that
  // replaces it only when the whole answer arrived with a 2xx status; on any failure the target
  // keeps its old content and no temporary file is left. ok when replaced.
  FetchResult FetchToFile(const QString &url, const QString &path);

  // The same for several addresses, kMaxInFlight of them on their way at a time (one per
  // connection the manager opens to a host), each next one issued as soon as one is done; the
  // timeout and the deadline of an address run from its own start. Once an address misses its
  // deadline, the addresses not yet issued are not issued either (they fail with Deadline), so
  // that a trickling site holds a batch for two deadlines at most. Results in the order of the
  // addresses.
  std::vector<FetchResult> FetchAll(const QStringList &urls) { return FetchAll(urls, {}); }
  // The same, and inOrder(i, result) is called for each address in their order, as soon as the
  // answers of that address and of all before it are complete (still inside the wait, so the
  // caller can show what comes next while the later answers arrive). inOrder may take the
  // result's body; it must not start another fetch.
  using InOrder = std::function<void(size_t index, FetchResult &result)>;
  // whileWaiting, when given, is called once the first addresses are on their way, before the
  // wait: work of the caller's that then costs no time of its own. It must not start a fetch.
  using WhileWaiting = std::function<void()>;
  std::vector<FetchResult> FetchAll(const QStringList &urls, const InOrder &inOrder,
                                    const WhileWaiting &whileWaiting = {});
  // Into files: each file as FetchToFile writes it; an address whose path is empty goes into
  // memory (its body in its result). With a batch, a file whose answer arrived whole is not
  // committed here but handed to the batch (its result is ok), so that the caller commits the
  // files together, with others of its own. issueIf, when given, is asked for each address as it
  // is about to go out: one it declines is not asked (FetchFailure::Stopped).
  using IssueIf = std::function<bool(size_t index)>;
  std::vector<FetchResult> FetchAllToFiles(const QStringList &urls, const QStringList &paths,
                                           AtomicBatch *batch = nullptr, const WhileWaiting &whileWaiting = {},
                                           const IssueIf &issueIf = {});

  // Ends the fetch under way at once (called from an event handled while it waits): every
  // transfer of it fails with FetchFailure::Stopped, addresses not yet issued are not issued, and
  // no file is replaced. Later fetches are not affected. Nothing happens when no fetch waits.
  void Abort();

  // Milliseconds without any data after which a transfer counts as failed; the default is 30 s.
  void setTimeoutMs(int ms);
  int timeoutMs() const { return timeoutMs_; }
  // Milliseconds after its start by which a transfer must be complete; the default is 60 s.
  void setDeadlineMs(int ms) { deadlineMs_ = ms; }
  int deadlineMs() const { return deadlineMs_; }
  // Bodies larger than this fail (the transfer is aborted once more has arrived).
  void setMaxBodyBytes(qint64 bytes) { maxBodyBytes_ = bytes; }
  qint64 maxBodyBytes() const { return maxBodyBytes_; }

  // Number of requests issued since construction (each address of FetchAll counts once).
  qint64 requestCount() const { return requestCount_; }

 private:
  // One address on its way: the GET, the handlers of its reply, its result.
  class Request;
  // The requests of one call, fed to the manager a few at a time while a nested loop waits.
  class Batch;
  std::vector<FetchResult> fetch(std::vector<Request> &requests, const InOrder &inOrder = {},
                                 const WhileWaiting &whileWaiting = {}, const IssueIf &issueIf = {});

  QNetworkAccessManager *nam_;
  Batch *batch_ = nullptr;  // the fetch under way
  int timeoutMs_ = kDefaultTimeoutMs;
  int deadlineMs_ = kDefaultDeadlineMs;
  qint64 maxBodyBytes_ = kDefaultMaxBodyBytes;
  qint64 requestCount_ = 0;
};
