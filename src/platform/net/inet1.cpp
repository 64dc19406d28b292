#include "inet1.h"

#include "atomic_file.h"
#include "sjis.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>


struct Inet1::Job {
  QString url;
  QString path;  // empty: into memory
  FetchResult result;
  std::unique_ptr<AtomicFile> file;
  QNetworkReply *reply = nullptr;
  bool done = false;
  // Set when the transfer is ended here rather than by the network: the reason it failed.
  FetchFailure cause = FetchFailure::None;
  QString causeText;
  qint64 received = 0;
};

struct Inet1::Batch {
  Batch(std::vector<Job> &j, const InOrder &o) : jobs(j), inOrder(o) {}
  std::vector<Job> &jobs;
  const InOrder &inOrder;
  QEventLoop loop;
  size_t remaining = 0;
  size_t next = 0;       // the next job to issue
  size_t delivered = 0;  // jobs handed to inOrder so far
  bool stopping = false;  // Abort(): nothing more is issued
};

namespace {

// Errors that describe the HTTP answer itself (4xx / 5xx and the like), not a failed transfer:
// such an answer has arrived and its body counts.
bool IsHttpLevelError(QNetworkReply::NetworkError e) {
  const int v = int(e);
  return (v >= 201 && v <= 299) || (v >= 401 && v <= 499);
}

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

bool IsSuccess(int status) { return status >= 200 && status < 300; }

}  // namespace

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

void Inet1::abortJob(Job &job, FetchFailure cause, const QString &why) {
  if (job.done || !job.reply || job.cause != FetchFailure::None) return;
  job.cause = cause;
  job.causeText = why;
  job.reply->abort();  // finishes the job, through the reply's finished signal
}

// Takes a piece of the body: into memory, or into the file. Returns why the transfer must end,
// None to go on.
FetchFailure Inet1::take(Job &job, const QByteArray &chunk, QString &why) {
  job.received += chunk.size();
  if (job.received > maxBodyBytes_) {
    why = QStringLiteral("answer larger than %1 bytes").arg(maxBodyBytes_);
    return FetchFailure::TooLarge;
  }
  if (!job.file) {
    job.result.body.append(chunk);
    return FetchFailure::None;
  }
  // Into a file: only the body of a successful answer is written, so that an error page never
  // takes room (or fails for the lack of it).
  if (chunk.isEmpty() || !IsSuccess(job.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()))
    return FetchFailure::None;
  if ((!job.file->isOpen() && !job.file->open()) || !job.file->write(chunk)) {
    why = job.file->errorString();
    return job.file->diskFull() ? FetchFailure::DiskFull : FetchFailure::WriteFailed;
  }
  return FetchFailure::None;
}

void Inet1::onData(Job &job) {
  if (job.done || !job.reply || job.cause != FetchFailure::None) return;
  QString why;
  const FetchFailure failure = take(job, job.reply->readAll(), why);
  if (failure != FetchFailure::None) abortJob(job, failure, why);
}

void Inet1::finish(Batch &batch, Job &job) {
  if (job.done) return;
  job.done = true;
  QNetworkReply *reply = job.reply;
  FetchResult &r = job.result;
  const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  r.status = statusAttr.isValid() ? statusAttr.toInt() : 0;
  const QNetworkReply::NetworkError err = reply->error();
  if (job.cause == FetchFailure::None && reply->isOpen()) {  // what is still buffered
    QString why;
    const FetchFailure failure = take(job, reply->readAll(), why);
    if (failure != FetchFailure::None) {
      job.cause = failure;
      job.causeText = why;
    }
  }
  if (job.cause != FetchFailure::None) {
    r.failure = job.cause;
    r.error = job.causeText;
  } else if (r.status > 0 && (err == QNetworkReply::NoError || IsHttpLevelError(err))) {
    r.ok = true;
  } else {
    r.failure = FailureOf(err);
    r.error = r.failure == FetchFailure::TimedOut && err == QNetworkReply::OperationCanceledError
                  ? QStringLiteral("no data within %1 ms").arg(timeoutMs_)
                  : reply->errorString();
  }
  if (job.file) {
    // A file is replaced only when its answer arrived whole with a success status.
    if (r.ok && IsSuccess(r.status)) {
      if ((!job.file->isOpen() && !job.file->open()) || !job.file->commit()) {  // an empty body opens here
        const QString why = job.file->errorString();
        r.ok = false;
        r.failure = job.file->diskFull() ? FetchFailure::DiskFull : FetchFailure::WriteFailed;
        r.error = why;
      }
    } else {
      job.file->cancel();
      if (r.ok) {
        r.ok = false;
        r.failure = FetchFailure::Status;
        r.error = QStringLiteral("HTTP status %1").arg(r.status);
      }
    }
    job.file.reset();
  }
  if (!r.ok) {
    r.body.clear();
    if (r.failure == FetchFailure::None) r.failure = FetchFailure::Other;
  }
  reply->deleteLater();
  job.reply = nullptr;
  --batch.remaining;
  // A site that cannot send one answer within the deadline is not asked for the rest of the
  // batch: each of them would take as long, and a stop request would wait for all of them.
  if (r.failure == FetchFailure::Deadline)
    endUnissued(batch, FetchFailure::Deadline, QStringLiteral("not asked: an earlier answer missed its deadline"));
  if (!batch.stopping && batch.next < batch.jobs.size()) start(batch, batch.jobs[batch.next++]);  // keep the connections busy
  deliver(batch);
}

void Inet1::endUnissued(Batch &batch, FetchFailure failure, const QString &why) {
  for (size_t i = batch.next; i < batch.jobs.size(); ++i) {
    Job &job = batch.jobs[i];
    job.done = true;
    job.result.failure = failure;
    job.result.error = why;
    --batch.remaining;
  }
  batch.next = batch.jobs.size();
}

void Inet1::deliver(Batch &batch) {
  if (batch.inOrder) {
    while (batch.delivered < batch.jobs.size() && batch.jobs[batch.delivered].done) {
      const size_t i = batch.delivered++;
      batch.inOrder(i, batch.jobs[i].result);
    }
  }
  if (batch.remaining == 0) batch.loop.quit();
}

void Inet1::start(Batch &batch, Job &job) {
  QNetworkRequest request{QUrl(job.url)};
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setTransferTimeout(timeoutMs_);
  if (!job.path.isEmpty()) job.file = std::make_unique<AtomicFile>(job.path);
  ++requestCount_;
  QNetworkReply *reply = nam_->get(request);
  job.reply = reply;
  Job *jp = &job;
  Batch *bp = &batch;
  connect(reply, &QNetworkReply::metaDataChanged, &batch.loop, [this, jp]() {
    if (jp->done || !jp->reply) return;
    bool ok = false;
    const qint64 len = jp->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && len > maxBodyBytes_)
      abortJob(*jp, FetchFailure::TooLarge, QStringLiteral("answer larger than %1 bytes").arg(maxBodyBytes_));
  });
  connect(reply, &QNetworkReply::readyRead, &batch.loop, [this, jp]() { onData(*jp); });
  connect(reply, &QNetworkReply::finished, &batch.loop, [this, jp, bp]() { finish(*bp, *jp); });
  // The transfer timeout only counts idle time; this ends a transfer that goes on too long.
  QTimer::singleShot(deadlineMs_, &batch.loop, [this, jp]() {
    abortJob(*jp, FetchFailure::Deadline, QStringLiteral("not complete within %1 ms").arg(deadlineMs_));
  });
}

void Inet1::run(std::vector<Job> &jobs, const InOrder &inOrder) {
  if (jobs.empty()) return;
  Batch batch(jobs, inOrder);
  batch.remaining = jobs.size();
  Batch *outer = batch_;
  batch_ = &batch;
  // No more requests in flight than the manager has connections for one host: a request that
  // waits in the manager's queue would already be counting down its transfer timeout.
  while (batch.next < jobs.size() && batch.next < size_t(kMaxInFlight)) start(batch, jobs[batch.next++]);
  if (batch.remaining > 0) batch.loop.exec();
  batch_ = outer;
}

void Inet1::Abort() {
  Batch *batch = batch_;
  if (!batch || batch->stopping) return;
  batch->stopping = true;
  // The addresses not issued yet end here, unasked; then the transfers under way.
  endUnissued(*batch, FetchFailure::Stopped, QStringLiteral("stopped"));
  for (Job &job : batch->jobs)
    if (job.reply) abortJob(job, FetchFailure::Stopped, QStringLiteral("stopped"));
  deliver(*batch);
}

FetchResult Inet1::FetchBytes(const QString &url) {
  std::vector<Job> jobs(1);
  jobs[0].url = url;
  run(jobs);
  return std::move(jobs[0].result);
}

TextFetchResult Inet1::FetchText(const QString &url) {
  FetchResult r = FetchBytes(url);
  TextFetchResult t;
  t.ok = r.ok;
  t.status = r.status;
  t.error = r.error;
  t.failure = r.failure;
  if (r.ok) t.text = SjisToUnicode(r.body);
  return t;
}

FetchResult Inet1::FetchToFile(const QString &url, const QString &path) {
  std::vector<Job> jobs(1);
  jobs[0].url = url;
  jobs[0].path = path;
  run(jobs);
  return std::move(jobs[0].result);
}

std::vector<FetchResult> Inet1::FetchAll(const QStringList &urls, const InOrder &inOrder) {
  std::vector<Job> jobs(urls.size());
  for (qsizetype i = 0; i < urls.size(); ++i) jobs[i].url = urls[i];
  run(jobs, inOrder);
  std::vector<FetchResult> out;
  out.reserve(jobs.size());
  for (Job &j : jobs) out.push_back(std::move(j.result));
  return out;
}

std::vector<FetchResult> Inet1::FetchAllToFiles(const QStringList &urls, const QStringList &paths) {
  const qsizetype n = std::min(urls.size(), paths.size());
  std::vector<Job> jobs(n);
  for (qsizetype i = 0; i < n; ++i) {
    jobs[i].url = urls[i];
    jobs[i].path = paths[i];
  }
  run(jobs);
  std::vector<FetchResult> out(urls.size());
  for (qsizetype i = 0; i < n; ++i) out[i] = std::move(jobs[i].result);
  for (qsizetype i = n; i < urls.size(); ++i) {
    out[i].failure = FetchFailure::WriteFailed;
    out[i].error = QStringLiteral("no file given");
  }
  return out;
}
