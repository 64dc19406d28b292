#include "inet1.h"

#include "sjis.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

#include <functional>
#include <memory>

struct Inet1::Job {
  QString url;
  QString path;  // empty: into memory
  FetchResult result;
  std::unique_ptr<QSaveFile> file;
  QNetworkReply *reply = nullptr;
  bool done = false;
  bool overLimit = false;  // aborted by us: the body grew past the limit
  bool writeFailed = false;
  qint64 received = 0;
};

namespace {

// Errors that describe the HTTP answer itself (4xx / 5xx and the like), not a failed transfer:
// such an answer has arrived and its body counts.
bool IsHttpLevelError(QNetworkReply::NetworkError e) {
  const int v = int(e);
  return (v >= 201 && v <= 299) || (v >= 401 && v <= 499);
}

}  // namespace

Inet1::Inet1(QObject *parent) : QObject(parent), nam_(new QNetworkAccessManager(this)) {
  nam_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  nam_->setTransferTimeout(timeoutMs_);
  nam_->setCache(nullptr);
}

Inet1::~Inet1() = default;

void Inet1::setTimeoutMs(int ms) {
  timeoutMs_ = ms;
  nam_->setTransferTimeout(ms);
}

void Inet1::run(std::vector<Job> &jobs, const InOrder &inOrder) {
  if (jobs.empty()) return;
  QEventLoop loop;
  size_t remaining = jobs.size();
  size_t next = 0;       // the next job to issue
  size_t delivered = 0;  // jobs handed to inOrder so far
  std::function<void(Job &)> start;

  const auto finish = [&](Job &job) {
    if (job.done) return;
    job.done = true;
    QNetworkReply *reply = job.reply;
    FetchResult &r = job.result;
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    r.status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    const QNetworkReply::NetworkError err = reply->error();
    if (!job.overLimit && !job.writeFailed && reply->isOpen()) {
      const QByteArray rest = reply->readAll();
      job.received += rest.size();
      if (job.received > maxBodyBytes_) {
        job.overLimit = true;
      } else if (job.file) {
        if (!rest.isEmpty() && job.file->write(rest) != rest.size()) job.writeFailed = true;
      } else {
        r.body.append(rest);
      }
    }
    if (job.overLimit) {
      r.ok = false;
      r.error = QStringLiteral("answer larger than %1 bytes").arg(maxBodyBytes_);
    } else if (job.writeFailed) {
      r.ok = false;
      r.error = QStringLiteral("cannot write %1").arg(job.path);
    } else if (r.status > 0 && (err == QNetworkReply::NoError || IsHttpLevelError(err))) {
      r.ok = true;
    } else {
      r.ok = false;
      r.error = err == QNetworkReply::OperationCanceledError ? QStringLiteral("no answer within %1 ms").arg(timeoutMs_)
                                                             : reply->errorString();
    }
    if (job.file) {
      // A picture replaces the old copy only when it arrived whole with a success status.
      const bool keep = r.ok && r.status >= 200 && r.status < 300;
      if (keep && job.file->isOpen()) {
        if (!job.file->commit()) {
          r.ok = false;
          r.error = QStringLiteral("cannot write %1").arg(job.path);
        }
      } else if (keep) {
        // Empty body: nothing was opened yet.
        if (!job.file->open(QIODevice::WriteOnly) || !job.file->commit()) {
          r.ok = false;
          r.error = QStringLiteral("cannot write %1").arg(job.path);
        }
      } else {
        if (job.file->isOpen()) job.file->cancelWriting();
        if (r.ok) {
          r.ok = false;
          r.error = QStringLiteral("HTTP status %1").arg(r.status);
        }
      }
      job.file.reset();
    }
    if (!r.ok) r.body.clear();
    reply->deleteLater();
    job.reply = nullptr;
    --remaining;
    if (next < jobs.size()) start(jobs[next++]);  // keep the connections busy
    if (inOrder) {
      while (delivered < jobs.size() && jobs[delivered].done) {
        const size_t i = delivered++;
        inOrder(i, jobs[i].result);
      }
    }
    if (remaining == 0) loop.quit();
  };

  start = [&](Job &job) {
    QNetworkRequest request{QUrl(job.url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(timeoutMs_);
    if (!job.path.isEmpty()) {
      job.file = std::make_unique<QSaveFile>(job.path);
      job.file->setDirectWriteFallback(false);
    }
    ++requestCount_;
    QNetworkReply *reply = nam_->get(request);
    job.reply = reply;
    Job *jp = &job;
    connect(reply, &QNetworkReply::metaDataChanged, &loop, [this, jp]() {
      if (jp->done || !jp->reply) return;
      bool ok = false;
      const qint64 len = jp->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
      if (ok && len > maxBodyBytes_) {
        jp->overLimit = true;
        jp->reply->abort();
      }
    });
    connect(reply, &QNetworkReply::readyRead, &loop, [this, jp]() {
      if (jp->done || !jp->reply || jp->overLimit || jp->writeFailed) return;
      QNetworkReply *reply = jp->reply;
      const QByteArray chunk = reply->readAll();
      jp->received += chunk.size();
      if (jp->received > maxBodyBytes_) {
        jp->overLimit = true;
        reply->abort();
        return;
      }
      if (jp->file) {
        if (!jp->file->isOpen() && !jp->file->open(QIODevice::WriteOnly)) {
          jp->writeFailed = true;
          reply->abort();
          return;
        }
        if (jp->file->write(chunk) != chunk.size()) {
          jp->writeFailed = true;
          reply->abort();
        }
      } else {
        jp->result.body.append(chunk);
      }
    });
    connect(reply, &QNetworkReply::finished, &loop, [jp, &finish]() { finish(*jp); });
  };

  // No more requests in flight than the manager has connections for one host: a request that
  // waits in the manager's queue would already be counting down its transfer timeout.
  while (next < jobs.size() && next < size_t(kMaxInFlight)) start(jobs[next++]);
  if (remaining > 0) loop.exec();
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
  if (r.ok) t.text = SjisToUnicode(r.body);
  return t;
}

bool Inet1::FetchToFile(const QString &url, const QString &path) {
  std::vector<Job> jobs(1);
  jobs[0].url = url;
  jobs[0].path = path;
  run(jobs);
  return jobs[0].result.ok;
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

std::vector<bool> Inet1::FetchAllToFiles(const QStringList &urls, const QStringList &paths) {
  const qsizetype n = std::min(urls.size(), paths.size());
  std::vector<Job> jobs(n);
  for (qsizetype i = 0; i < n; ++i) {
    jobs[i].url = urls[i];
    jobs[i].path = paths[i];
  }
  run(jobs);
  std::vector<bool> out(urls.size(), false);
  for (qsizetype i = 0; i < n; ++i) out[i] = jobs[i].result.ok;
  return out;
}
