#include "inet1.h"

#include "atomic_file.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

// The errors with which Qt reports an HTTP answer that did arrive, but whose status says that the
// content is not there (a 4xx status) or that the server failed (a 5xx status). Such an answer is
// an ordinary answer: it and its body count. Qt names a few of these statuses as errors of the
// protocol or of the proxy (400 and 418 as ProtocolInvalidOperationError, 407 as
// ProxyAuthenticationRequiredError, one above 599 as ProtocolUnknownError); with a status of 400
// or more they are answers too (the client uses no proxy, so a 407 comes from the site itself).
bool IsErrorStatusAnswer(QNetworkReply::NetworkError e, int status) {
  switch (e) {
    case QNetworkReply::ContentAccessDenied:                // 403
    case QNetworkReply::ContentOperationNotPermittedError:  // 405
    case QNetworkReply::ContentNotFoundError:               // 404
    case QNetworkReply::AuthenticationRequiredError:        // 401
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:               // 409
    case QNetworkReply::ContentGoneError:                   // 410
    case QNetworkReply::UnknownContentError:                // any other 4xx
    case QNetworkReply::InternalServerError:                // 500
    case QNetworkReply::OperationNotImplementedError:       // 501
    case QNetworkReply::ServiceUnavailableError:            // 503
    case QNetworkReply::UnknownServerError:                 // any other 5xx
      return true;
    case QNetworkReply::ProtocolInvalidOperationError:      // 400, 418
    case QNetworkReply::ProxyAuthenticationRequiredError:   // 407
    case QNetworkReply::ProtocolUnknownError:               // above 599
      return status >= 400;
    default:
      return false;
  }
}

// Why a transfer that the network ended failed.
FetchFailure FailureOf(QNetworkReply::NetworkError e) {
  switch (e) {
    case QNetworkReply::ConnectionRefusedError:
      return FetchFailure::Refused;
    case QNetworkReply::HostNotFoundError:
      return FetchFailure::HostNotFound;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:  // the transfer timeout; our own aborts set a cause
      return FetchFailure::TimedOut;
    case QNetworkReply::RemoteHostClosedError:
      return FetchFailure::Reset;
    case QNetworkReply::InsecureRedirectError:  // to another site (the same-origin policy)
      return FetchFailure::Redirected;
    default:
      return FetchFailure::Other;
  }
}

// What Qt holds of an answer before onData takes it.
constexpr qint64 kReadBufferBytes = 64 * 1024;

bool IsSuccess(int status) { return status >= 200 && status < 300; }

// Why a body over the size limit failed, whether its length was declared or counted.
QString TooLargeText(qint64 limit) { return QStringLiteral("answer larger than %1 bytes").arg(limit); }

int StatusOf(const QNetworkReply &reply) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  return status.isValid() ? status.toInt() : 0;
}

}  // namespace

// ---- one request --------------------------------------------------------------------------

class Inet1::Request {
 public:
  Request(Inet1 &client, const QString &url, const QString &path = {}, AtomicBatch *files = nullptr)
      : client_(client), url_(url), path_(path), files_(files) {}

  // Issues the GET and connects the handlers of its reply; the batch hears when it is done.
  void start(Batch &batch);
  // Ends the transfer here rather than by the network, with the reason it failed. Its reply
  // then finishes (through onFinished) at once.
  void stop(FetchFailure cause, const QString &why);
  // Ends a request that was never issued.
  void notIssued(FetchFailure failure, const QString &why);

  bool done() const { return done_; }
  bool underWay() const { return reply_ != nullptr; }
  FetchResult &result() { return result_; }

 private:
  void onMetaData();
  void onData();
  void onDeadline();
  void onFinished();
  FetchFailure take(const QByteArray &chunk, QString &why);
  FetchFailure writeHeld(QString &why);
  void settleAnswer();
  void settleFile();

  Inet1 &client_;
  Batch *batch_ = nullptr;
  QString url_;
  QString path_;  // empty: into memory
  AtomicBatch *files_;  // where a whole file goes instead of its commit; none: committed here
  FetchResult result_;
  std::unique_ptr<AtomicFile> file_;
  QByteArray held_;  // body bytes not yet in the file
  QNetworkReply *reply_ = nullptr;
  bool done_ = false;
  // Set when the transfer is ended here rather than by the network: the reason it failed.
  FetchFailure cause_ = FetchFailure::None;
  QString causeText_;
  qint64 received_ = 0;
};

// ---- the batch that feeds the requests ----------------------------------------------------

class Inet1::Batch {
 public:
  Batch(std::vector<Request> &requests, const InOrder &inOrder, const IssueIf &issueIf)
      : requests_(requests), inOrder_(inOrder), issueIf_(issueIf) {}

  // Issues the first requests, calls whileWaiting, and waits in a nested event loop until every
  // request is done.
  void run(const WhileWaiting &whileWaiting);
  // Abort(): the requests not issued yet end unasked, those under way are stopped.
  void stop();
  // Called by a request whose transfer is over, before it takes in the rest of its answer: the
  // next address goes out at once. cause is why the request itself ended it, if it did.
  void transferEnded(FetchFailure cause);
  // Called by a request once its result is settled.
  void requestDone();
  // The handlers of the requests are connected in this context: they end with the batch.
  QObject *context() { return &loop_; }

 private:
  void issueNext();
  void endUnissued(FetchFailure failure, const QString &why);
  void deliver();

  std::vector<Request> &requests_;
  const InOrder &inOrder_;
  const IssueIf &issueIf_;
  QEventLoop loop_;
  size_t remaining_ = 0;
  size_t next_ = 0;        // the next request to issue
  size_t delivered_ = 0;   // requests handed to inOrder so far
  bool stopping_ = false;  // Abort(): nothing more is issued
};

// The GET goes out, and its reply's signals reach the handlers below.
void Inet1::Request::start(Batch &batch) {
  batch_ = &batch;
  QNetworkRequest request{QUrl(url_)};
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setTransferTimeout(client_.timeoutMs_);
  if (!path_.isEmpty()) file_ = std::make_unique<AtomicFile>(path_);
  ++client_.requestCount_;
  reply_ = client_.nam_->get(request);
  // Without a limit Qt's network thread reads the answer as fast as the site sends it and queues
  // it all for this thread, so that an endless answer fills memory long before onData sees the
  // size limit. With one, reading waits until onData has taken what came.
  reply_->setReadBufferSize(kReadBufferBytes);
  // A redirect needs no handler of its own: the manager's same-origin policy follows one within
  // the site and ends the transfer with InsecureRedirectError on one elsewhere.
  QObject *context = batch.context();
  connect(reply_, &QNetworkReply::metaDataChanged, context, [this]() { onMetaData(); });
  connect(reply_, &QNetworkReply::readyRead, context, [this]() { onData(); });
  connect(reply_, &QNetworkReply::finished, context, [this]() { onFinished(); });
  // The transfer timeout only counts idle time; the deadline ends a transfer that goes on too long.
  QTimer::singleShot(client_.deadlineMs_, context, [this]() { onDeadline(); });
}

void Inet1::Request::stop(FetchFailure cause, const QString &why) {
  if (done_ || !reply_ || cause_ != FetchFailure::None) return;
  cause_ = cause;
  causeText_ = why;
  reply_->abort();  // emits finished
}

void Inet1::Request::notIssued(FetchFailure failure, const QString &why) {
  done_ = true;
  result_.failure = failure;
  result_.error = why;
}

// The answer's head has arrived: a body declared larger than the limit is not waited for.
void Inet1::Request::onMetaData() {
  if (done_ || !reply_) return;
  bool ok = false;
  const qint64 length = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
  if (ok && length > client_.maxBodyBytes_)
    stop(FetchFailure::TooLarge, TooLargeText(client_.maxBodyBytes_));
}

void Inet1::Request::onData() {
  if (done_ || !reply_ || cause_ != FetchFailure::None) return;
  QString why;
  const FetchFailure failure = take(reply_->readAll(), why);
  if (failure != FetchFailure::None) stop(failure, why);
}

void Inet1::Request::onDeadline() {
  stop(FetchFailure::Deadline, QStringLiteral("not complete within %1 ms").arg(client_.deadlineMs_));
}

// Takes a piece of the body: into memory, or into the file. Returns why the transfer must end,
// None to go on.
FetchFailure Inet1::Request::take(const QByteArray &chunk, QString &why) {
  received_ += chunk.size();
  if (received_ > client_.maxBodyBytes_) {
    why = TooLargeText(client_.maxBodyBytes_);
    return FetchFailure::TooLarge;
  }
  if (!file_) {
    // The body grows by doubling in place, never past the limit: appended as it stands, a large
    // body would be copied to a new block of twice its size, both held for a moment.
    QByteArray &body = result_.body;
    if (body.capacity() - body.size() < chunk.size())
      body.reserve(std::min(client_.maxBodyBytes_, std::max(2 * body.capacity(), qint64(body.size() + chunk.size()))));
    body.append(chunk);
    return FetchFailure::None;
  }
  // Into a file: only the body of a successful answer is written, so that an error page never
  // takes room (or fails for the lack of it). A small answer is held until its end and written
  // then, after the next address has gone out; a larger one goes to the file as it arrives.
  if (chunk.isEmpty() || !IsSuccess(StatusOf(*reply_))) return FetchFailure::None;
  held_.append(chunk);
  return held_.size() < kReadBufferBytes ? FetchFailure::None : writeHeld(why);
}

FetchFailure Inet1::Request::writeHeld(QString &why) {
  if ((!file_->isOpen() && !file_->open()) || !file_->write(held_)) {
    why = file_->errorString();
    return file_->diskFull() ? FetchFailure::DiskFull : FetchFailure::WriteFailed;
  }
  held_.clear();
  return FetchFailure::None;
}

// Finished, whatever ended it: the network, the answer's end, or stop(). The next address is
// issued first, so that the writing of this one's file does not hold up the connection.
void Inet1::Request::onFinished() {
  if (done_) return;
  batch_->transferEnded(cause_);
  done_ = true;  // only now: a request is handed over (Batch::deliver) once it is done
  if (cause_ == FetchFailure::None && reply_->isOpen()) {  // what is still buffered
    QString why;
    const FetchFailure failure = take(reply_->readAll(), why);
    if (failure != FetchFailure::None) {
      cause_ = failure;
      causeText_ = why;
    }
  }
  settleAnswer();
  if (file_) settleFile();
  if (!result_.ok) {
    result_.body.clear();
    if (result_.failure == FetchFailure::None) result_.failure = FetchFailure::Other;
  }
  reply_->deleteLater();
  reply_ = nullptr;
  batch_->requestDone();
}

// Whether an answer arrived whole (whatever its status), or why the transfer failed.
void Inet1::Request::settleAnswer() {
  result_.status = StatusOf(*reply_);
  const QNetworkReply::NetworkError err = reply_->error();
  if (cause_ != FetchFailure::None) {
    result_.failure = cause_;
    result_.error = causeText_;
  } else if (result_.status > 0 && (err == QNetworkReply::NoError || IsErrorStatusAnswer(err, result_.status))) {
    result_.ok = true;
  } else {
    result_.failure = FailureOf(err);
    result_.error = result_.failure == FetchFailure::TimedOut && err == QNetworkReply::OperationCanceledError
                        ? QStringLiteral("no data within %1 ms").arg(client_.timeoutMs_)
                        : reply_->errorString();
  }
}

// A file is replaced only when its answer arrived whole with a success status: here, or with the
// other files of the caller's batch.
void Inet1::Request::settleFile() {
  if (!result_.ok || !IsSuccess(result_.status)) {
    file_->cancel();
    file_.reset();
    if (result_.ok) {
      result_.ok = false;
      result_.failure = FetchFailure::Status;
      result_.error = QStringLiteral("HTTP status %1").arg(result_.status);
    }
    return;
  }
  QString why;
  FetchFailure failure = writeHeld(why);  // an empty body opens the file here
  if (failure == FetchFailure::None && files_) return files_->add(std::move(file_));
  if (failure == FetchFailure::None && !file_->commit()) {
    failure = file_->diskFull() ? FetchFailure::DiskFull : FetchFailure::WriteFailed;
    why = file_->errorString();
  }
  file_.reset();  // not committed: discarded
  if (failure != FetchFailure::None) {
    result_.ok = false;
    result_.failure = failure;
    result_.error = why;
  }
}

void Inet1::Batch::run(const WhileWaiting &whileWaiting) {
  remaining_ = requests_.size();
  // No more requests in flight than the manager has connections for one host: a request that
  // waits in the manager's queue would already be counting down its transfer timeout.
  for (int i = 0; i < kMaxInFlight && next_ < requests_.size(); ++i) issueNext();
  if (whileWaiting) whileWaiting();
  if (remaining_ > 0) loop_.exec();
}

// The next address the caller still wants goes out; those it declines are not asked.
void Inet1::Batch::issueNext() {
  while (next_ < requests_.size()) {
    const size_t i = next_++;
    if (!issueIf_ || issueIf_(i)) return requests_[i].start(*this);
    requests_[i].notIssued(FetchFailure::Stopped, QStringLiteral("not asked"));
    --remaining_;
  }
}

void Inet1::Batch::transferEnded(FetchFailure cause) {
  // A site that cannot send one answer within the deadline is not asked for the rest of the
  // batch: each of them would take as long, and a stop request would wait for all of them.
  if (cause == FetchFailure::Deadline)
    endUnissued(FetchFailure::Deadline, QStringLiteral("not asked: an earlier answer missed its deadline"));
  if (!stopping_ && next_ < requests_.size()) issueNext();  // keep the connections busy
}

void Inet1::Batch::requestDone() {
  --remaining_;
  deliver();
}

void Inet1::Batch::endUnissued(FetchFailure failure, const QString &why) {
  for (; next_ < requests_.size(); ++next_) {
    requests_[next_].notIssued(failure, why);
    --remaining_;
  }
}

void Inet1::Batch::deliver() {
  if (inOrder_) {
    while (delivered_ < requests_.size() && requests_[delivered_].done()) {
      const size_t i = delivered_++;
      inOrder_(i, requests_[i].result());
    }
  }
  if (remaining_ == 0) loop_.quit();
}

void Inet1::Batch::stop() {
  if (stopping_) return;
  stopping_ = true;
  // The addresses not issued yet end here, unasked; then the transfers under way.
  endUnissued(FetchFailure::Stopped, QStringLiteral("stopped"));
  for (Request &request : requests_)
    if (request.underWay()) request.stop(FetchFailure::Stopped, QStringLiteral("stopped"));
  deliver();
}

// ---- the client ---------------------------------------------------------------------------

Inet1::Inet1(QObject *parent) : QObject(parent), nam_(new QNetworkAccessManager(this)) {
  // A redirect to another scheme, host or port ends the transfer with InsecureRedirectError.
  nam_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
  nam_->setTransferTimeout(timeoutMs_);
  nam_->setCache(nullptr);
}

Inet1::~Inet1() = default;

void Inet1::setTimeoutMs(int ms) {
  timeoutMs_ = ms;
  nam_->setTransferTimeout(ms);
}

std::vector<FetchResult> Inet1::fetch(std::vector<Request> &requests, const InOrder &inOrder,
                                      const WhileWaiting &whileWaiting, const IssueIf &issueIf) {
  if (!requests.empty()) {
    Batch batch(requests, inOrder, issueIf);
    Batch *outer = batch_;
    batch_ = &batch;
    batch.run(whileWaiting);
    batch_ = outer;
  }
  std::vector<FetchResult> results;
  results.reserve(requests.size());
  for (Request &request : requests) results.push_back(std::move(request.result()));
  return results;
}

void Inet1::Abort() {
  if (batch_) batch_->stop();
}

FetchResult Inet1::FetchBytes(const QString &url) { return std::move(FetchAll({url}).front()); }

FetchResult Inet1::FetchToFile(const QString &url, const QString &path) {
  return std::move(FetchAllToFiles({url}, {path}).front());
}

std::vector<FetchResult> Inet1::FetchAll(const QStringList &urls, const InOrder &inOrder,
                                         const WhileWaiting &whileWaiting) {
  std::vector<Request> requests;
  requests.reserve(urls.size());
  for (const QString &url : urls) requests.emplace_back(*this, url);
  return fetch(requests, inOrder, whileWaiting);
}

std::vector<FetchResult> Inet1::FetchAllToFiles(const QStringList &urls, const QStringList &paths,
                                                AtomicBatch *batch, const WhileWaiting &whileWaiting,
                                                const IssueIf &issueIf) {
  const qsizetype n = std::min(urls.size(), paths.size());
  std::vector<Request> requests;
  requests.reserve(n);
  for (qsizetype i = 0; i < n; ++i) requests.emplace_back(*this, urls[i], paths[i], batch);
  std::vector<FetchResult> results = fetch(requests, {}, whileWaiting, issueIf);
  results.resize(urls.size());
  for (qsizetype i = n; i < urls.size(); ++i) {
    results[i].failure = FetchFailure::WriteFailed;
    results[i].error = QStringLiteral("no file given");
  }
  return results;
}
