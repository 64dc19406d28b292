/*
 * Serves generated pages over HTTP from a background thread and, for targets that match a
 * configured prefix, spoils the answer on purpose. Each GET reaches handle(), which records the
 * request and copies the settings that apply to it, waits out the latency, takes the page from a
 * cache or builds it, and sends it plainly or through the fault code. Settings may change while
 * the server runs, because workers and setters share one mutex. Stopping relies on a flag that the
 * waiting loops poll and on shutting down open sockets, so that the server thread can be joined
 * promptly.
 */
#include "sample_site.h"

#include "japan_clock.h"
#include "pages.h"

#include <httplib.h>

#include <QFile>
#include <QHash>
#include <QSet>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// With `peer` set this gives the remote end's port instead of the local one. The result is in host
// byte order, or -1 when the socket has no such address (a listening socket has no peer) or is
// neither IPv4 nor IPv6.
int LocalPortOf(int fd, bool peer) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  const int r = peer ? getpeername(fd, reinterpret_cast<sockaddr *>(&ss), &len)
                     : getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
  if (r != 0) return -1;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port);
  return -1;
}

// Calls fn for every socket of this process whose local port is `port` and, when peerPort
// is not negative, whose peer port is peerPort. httplib keeps the sockets of its
// connections to itself; this is how the site finds them to end stalls and idle
// keep-alive waits at once.
void ForEachSocketOnPort(int port, int peerPort, const std::function<void(int)> &fn) {
  DIR *dir = opendir("/proc/self/fd");
  if (!dir) return;
  // The open directory shows up in its own listing, so its descriptor has to be skipped.
  const int self = dirfd(dir);
  while (dirent *e = readdir(dir)) {
    char *end = nullptr;
    const long fd = strtol(e->d_name, &end, 10);
    // Drops "." and "..", where strtol consumes no digits.
    if (end == e->d_name || *end != '\0' || fd == self) continue;
    struct stat st{};
    // Another thread may close a descriptor between readdir and here; fstat then fails and the
    // entry is passed over.
    if (fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    // A client living in this same process is not matched by the site's port: its socket has the
    // client's port as the local one.
    if (LocalPortOf(int(fd), false) != port) continue;
    if (peerPort >= 0 && LocalPortOf(int(fd), true) != peerPort) continue;
    // The descriptor still belongs to its owner, so fn may inspect it or shut it down but must not
    // close it.
    fn(int(fd));
  }
  closedir(dir);
}

// Polls with a zero timeout, so it never blocks. A client that closes just its sending half
// already counts as gone, and so does a failing poll.
bool PeerHasGone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  if (poll(&p, 1, 0) < 0) return true;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Recognises targets that redirect() has already marked. record() gives them no fault, which keeps
// a followed redirect from being redirected again without end.
bool CarriesRedirectMark(const QString &target) {
  return target.endsWith(QLatin1String("&r=1")) || target.endsWith(QLatin1String("?r=1"));
}

}  // namespace

struct SampleSite::Impl {
  // The settings that have setters are read and written under the mutex too, although this field
  // stands above it. start() and baseUrl() read host without the lock.
  Options options;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<bool> running{false};
  // Set by start() before the server thread exists, so workers read it without the lock. It keeps
  // its value after stop().
  int port = -1;
  QString error;

  mutable std::mutex mutex;  // guards everything below
  QStringList requests;
  // Holds "address:port" of each client end, so several requests over one keep-alive connection
  // count once.
  QSet<QString> connections;
  // Shared pointers let a worker go on using an answer after the cache has been emptied.
  QHash<QString, std::shared_ptr<const sample_site::Answer>> cache;
  std::unique_ptr<QFile> log;

  // Takes the mutex, which is not recursive, so it must not be called with the lock held.
  QDate today() const {
    std::lock_guard lock(mutex);
    return options.today.isValid() ? options.today : JapanToday();
  }

  // Sleeps for up to `total` in small steps so that stop() is never held up for long; with a
  // socket, ends early once its peer has gone. False when it ended early or the site stops.
  bool sleepUnlessStopping(Clock::duration total, int fd = -1) {
    const auto end = Clock::now() + total;
    while (Clock::now() < end) {
      if (stopping || (fd >= 0 && PeerHasGone(fd))) return false;
      // The last step is cut to what remains: 50 ms is slept as 20, 20 and 10. If the end passes
      // in between, the negative duration returns at once.
      std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(20), end - Clock::now()));
    }
    return !stopping;
  }

  std::shared_ptr<const sample_site::Answer> answerFor(const QString &target, const QDate &day, int chars) {
    // The target goes in last because its percent escapes could be taken for place markers: "%1B"
    // contains "%1", which a later arg() would replace.
    const QString key = QStringLiteral("%1|%2|%3").arg(day.toJulianDay()).arg(chars).arg(target);
    {
      std::lock_guard lock(mutex);
      if (auto it = cache.constFind(key); it != cache.constEnd()) return it.value();
    }
    // Built without the lock so that other requests are not held up. Two workers may build the
    // same page at once; the later insert then replaces an equal answer.
    auto a = std::make_shared<const sample_site::Answer>(sample_site::BuildAnswer(target, day, chars));
    std::lock_guard lock(mutex);
    // The check precedes the insert, so the cache grows to 4097 entries, and the next new answer
    // empties it and starts again at one.
    if (cache.size() > 4096) cache.clear();
    cache.insert(key, a);
    return a;
  }

  // A client's connection, by its ports: the site's end and the client's.
  struct Connection {
    int localPort;
    int peerPort;
  };
  Connection connectionOf(const httplib::Request &req) const {
    // Falls back to the listening port when the request carries no local port.
    return {req.local_port > 0 ? req.local_port : port, req.remote_port};
  }

  // Waits for up to `total` while the client's connection stays open and the site runs. False
  // when the client has gone or the site stops.
  bool waitWhileConnected(Connection connection, Clock::duration total) {
    // Stays -1 when no socket matches; the wait then ends by time or by the site stopping, without
    // watching the client.
    int fd = -1;
    ForEachSocketOnPort(connection.localPort, connection.peerPort, [&](int f) { fd = f; });
    return sleepUnlessStopping(total, fd);
  }

  // What the site does with one request, as its options stand when the request comes.
  struct Handling {
    std::optional<Kind> fault;
    int chars = -1;  // the exact text length asked for, -1 for the page's own
    int latency = 0;
    QString awayBase;
  };
  // Records the request (list, connection, log) and looks up its fault and length.
  Handling record(const httplib::Request &req, const QString &target);

  void handle(const httplib::Request &req, httplib::Response &res);
  // The answer spoilt as the fault says.
  void answerWithFault(Kind fault, const httplib::Request &req, httplib::Response &res, const QString &target,
                       const sample_site::Answer &answer, const std::shared_ptr<std::string> &body,
                       const QString &awayBase);
  // A redirect to the same target on this site under another name (Redirect) or on another site.
  void redirect(Kind fault, const httplib::Request &req, httplib::Response &res, const QString &awayBase);
  // The listing page over and over, 64 KiB at a time: kOversizeBytes of it, or without end.
  void flood(Kind fault, httplib::Response &res, const std::string &type, const std::string &body);
};

// Copies everything the request needs under one lock, so a setter called during a long wait or
// stall does not affect a request already under way.
SampleSite::Impl::Handling SampleSite::Impl::record(const httplib::Request &req, const QString &target) {
  Handling h;
  std::lock_guard lock(mutex);
  h.awayBase = options.awayBase.isEmpty() ? QStringLiteral("http://localhost:%1").arg(port) : options.awayBase;
  requests << target;
  connections.insert(QStringLiteral("%1:%2").arg(QString::fromStdString(req.remote_addr)).arg(req.remote_port));
  if (log) {
    log->write(QByteArray("GET ") + req.target.c_str() + "\n");
    // Flushed per request so that the log can be followed while the site runs.
    log->flush();
  }
  h.latency = options.latencyMs;
  if (!CarriesRedirectMark(target)) {
    // The first matching prefix wins, in the order of adding: with "/a" before "/a/b", the target
    // "/a/b/c" gets the fault of "/a".
    for (const auto &[prefix, kind] : options.faults) {
      if (target.startsWith(prefix)) {
        h.fault = kind;
        break;
      }
    }
  }
  // Lengths apply to redirected targets as well, unlike faults.
  for (const auto &[prefix, n] : options.lengths) {
    if (target.startsWith(prefix)) {
      h.chars = n;
      break;
    }
  }
  return h;
}

void SampleSite::Impl::handle(const httplib::Request &req, httplib::Response &res) {
  const QString target = QString::fromStdString(req.target);
  // Recorded before the latency, so a request is visible in requests() while its answer is still
  // being delayed.
  const Handling h = record(req, target);
  // Answers go out as they are built: the site is an old one that knows no compression.
  const_cast<httplib::Request &>(req).headers.erase("Accept-Encoding");

  // No socket is passed, so this fails only when the site stops; a client that leaves does not
  // shorten the delay.
  if (h.latency > 0 && !sleepUnlessStopping(std::chrono::milliseconds(h.latency))) {
    res.status = 503;
    return;
  }
  const QDate day = today();
  const auto answer = answerFor(target, day, h.chars);
  // The content providers run after this function has returned, so they share ownership of the
  // body instead of pointing into a local.
  auto body = std::make_shared<std::string>(answer->body.toStdString());
  if (h.fault) {
    answerWithFault(*h.fault, req, res, target, *answer, body, h.awayBase);
    return;
  }
  res.status = answer->status;
  res.set_content(*body, answer->contentType.toStdString().c_str());
}

void SampleSite::Impl::answerWithFault(Kind fault, const httplib::Request &req, httplib::Response &res,
                                       const QString &target, const sample_site::Answer &answer,
                                       const std::shared_ptr<std::string> &body, const QString &awayBase) {
  const std::string type = answer.contentType.toStdString();
  switch (fault) {
    // The usual page goes out in full; only the status tells of the failure.
    case Kind::Error:
      res.status = 500;
      res.set_content(*body, type.c_str());
      return;
    case Kind::Short:
      res.status = 200;
      res.set_content(sample_site::ShortPage(target).toStdString(), "text/html; charset=Shift_JIS");
      return;
    case Kind::Redirect:
    case Kind::Away:
      redirect(fault, req, res, awayBase);
      return;
    case Kind::Reset:
      res.status = answer.status;
      // The header promises the whole length but half is sent: of a 1001-byte page the client gets
      // 500 bytes and then the end of the connection.
      res.set_content_provider(body->size(), type.c_str(),
                               [body](size_t, size_t, httplib::DataSink &sink) {
                                 sink.write(body->data(), std::max<size_t>(1, body->size() / 2));
                                 return false;  // httplib closes the connection
                               });
      return;
    case Kind::Stall: {
      // Just the two ports are kept, so the provider, which runs later, holds no reference to the
      // request.
      const Connection connection = connectionOf(req);
      res.status = answer.status;
      res.set_content_provider(body->size(), type.c_str(),
                               [this, body, connection](size_t, size_t, httplib::DataSink &sink) {
                                 sink.write(body->data(), std::max<size_t>(1, body->size() / 2));
                                 waitWhileConnected(connection, std::chrono::minutes(10));
                                 return false;
                               });
      return;
    }
    case Kind::Trickle: {
      const Connection connection = connectionOf(req);
      res.status = answer.status;
      // Each call sends one byte and waits; httplib calls again with the offset advanced. A
      // 1000-byte page therefore takes at least 1000 intervals.
      res.set_content_provider(
          body->size(), type.c_str(), [this, body, connection](size_t offset, size_t, httplib::DataSink &sink) {
            if (stopping || offset >= body->size() || !sink.write(body->data() + offset, 1)) return false;
            return waitWhileConnected(connection, std::chrono::milliseconds(kTrickleIntervalMs));
          });
      return;
    }
    case Kind::Silent:
      // Nothing is written, not even the status line: the worker waits here until the client
      // closes its connection or the site stops.
      waitWhileConnected(connectionOf(req), std::chrono::minutes(10));
      // Reaches a client that is still connected when the ten minutes run out.
      res.status = 503;
      return;
    case Kind::Oversize:
    case Kind::Flood:
      flood(fault, res, type, *body);
      return;
  }
}

void SampleSite::Impl::redirect(Kind fault, const httplib::Request &req, httplib::Response &res,
                                const QString &awayBase) {
  std::string base;
  if (fault == Kind::Away) {
    base = awayBase.toStdString();
  } else {
    // Reusing the client's own Host header keeps the name and port by which it reached the site.
    std::string host = req.get_header_value("Host");
    if (host.empty()) host = "127.0.0.1:" + std::to_string(port);
    base = "http://" + host;
  }
  // The mark joins an existing query or starts one: "/p?d=1" becomes "/p?d=1&r=1" and "/p" becomes
  // "/p?r=1".
  const std::string location = base + req.target + (req.target.find('?') == std::string::npos ? "?r=1" : "&r=1");
  res.status = 302;
  res.set_header("Location", location);
  res.set_content("<HTML><BODY><a href=\"" + location + "\">moved</a></BODY></HTML>\r\n", "text/html");
}

void SampleSite::Impl::flood(Kind fault, httplib::Response &res, const std::string &type, const std::string &body) {
  res.status = 200;
  // Filled by repeating the page and then cut: a 30000-byte body is appended three times and
  // trimmed from 90000 to 65536. Spaces stand in for an empty body, which would never fill the
  // chunk.
  auto chunk = std::make_shared<std::string>();
  while (chunk->size() < 65536) chunk->append(body.empty() ? std::string(1024, ' ') : body);
  chunk->resize(65536);
  const size_t total = fault == Kind::Flood ? SIZE_MAX : size_t(kOversizeBytes);
  // Chunked transfer announces no length, so the client learns the size only by reading.
  res.set_chunked_content_provider(type.c_str(), [this, chunk, total](size_t offset, httplib::DataSink &sink) {
    if (stopping) return false;
    if (offset >= total) {
      sink.done();
      return true;
    }
    // Shortens the last piece: a total of 100000 goes out as 65536 and 34464 bytes, and the next
    // call finishes the answer.
    const size_t n = std::min(chunk->size(), total - offset);
    return sink.write(chunk->data(), n);
  });
}

SampleSite::SampleSite() : SampleSite(Options{}) {}

SampleSite::SampleSite(Options options) : d(std::make_unique<Impl>()) { d->options = std::move(options); }

// Joins the server thread before Impl goes away; destroying a joinable std::thread would end the
// program.
SampleSite::~SampleSite() { stop(); }

// Returns true once the accept loop runs, with port() and baseUrl() ready for use. On failure it
// returns false and errorString() tells why.
bool SampleSite::start() {
  if (d->running) {
    d->error = QStringLiteral("already running");
    return false;
  }
  d->error.clear();
  // Left set by an earlier stop(); without clearing it, a restarted site would abandon every wait
  // at once.
  d->stopping = false;
  if (!d->options.logFile.isEmpty()) {
    auto f = std::make_unique<QFile>(d->options.logFile);
    if (!f->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
      d->error = QStringLiteral("cannot open log file %1: %2").arg(d->options.logFile, f->errorString());
      return false;
    }
    std::lock_guard lock(d->mutex);
    d->log = std::move(f);
  }
  d->server = std::make_unique<httplib::Server>();
  httplib::Server &svr = *d->server;
  // Stalled, silent and idle keep-alive connections each occupy a worker, so a small setting is
  // raised to eight.
  const int threads = std::max(8, d->options.threads);
  svr.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
  svr.set_keep_alive_max_count(size_t(std::max(1, d->options.keepAliveMax)));
  svr.set_keep_alive_timeout(5);
  svr.set_tcp_nodelay(true);  // headers and body go out in separate writes
  // httplib's default also sets SO_REUSEPORT, which would let a second site bind a port in use.
  svr.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The pattern matches any path, so unknown addresses also pass through handle() and are
  // recorded.
  svr.Get(".*", [impl = d.get()](const httplib::Request &req, httplib::Response &res) { impl->handle(req, res); });

  const std::string host = d->options.host.toStdString();
  if (d->options.port == 0) {
    // Port 0 lets the system choose a free port, which is returned here.
    d->port = svr.bind_to_any_port(host);
  } else {
    d->port = svr.bind_to_port(host, d->options.port) ? d->options.port : -1;
  }
  if (d->port <= 0) {
    d->error = QStringLiteral("cannot listen on %1:%2").arg(d->options.host).arg(d->options.port);
    d->server.reset();
    d->port = -1;
    return false;
  }
  // Binding came first, so a port in use is reported by start() itself and not lost in the thread.
  d->thread = std::thread([impl = d.get()] { impl->server->listen_after_bind(); });
  // stop() only takes effect once the accept loop runs; wait for it.
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!svr.is_running() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!svr.is_running()) {
    d->error = QStringLiteral("the server thread did not start");
    svr.stop();
    d->thread.join();
    d->server.reset();
    return false;
  }
  d->running = true;
  return true;
}

// Does nothing without a server, so it may be called repeatedly or before start(). The flag is set
// first so that polling workers give up. The mutex is taken only after the join, since a worker
// may need it to finish.
void SampleSite::stop() {
  if (!d->server) return;
  d->stopping = true;
  d->server->stop();
  // Wake the workers that wait on idle keep-alive connections or on a slow client.
  ForEachSocketOnPort(d->port, -1, [](int fd) { shutdown(fd, SHUT_RDWR); });
  // The thread uses the server object, so it must end before the server is destroyed.
  if (d->thread.joinable()) d->thread.join();
  d->server.reset();
  d->running = false;
  std::lock_guard lock(d->mutex);
  d->log.reset();
}

bool SampleSite::isRunning() const { return d->running; }
int SampleSite::port() const { return d->port; }

QString SampleSite::baseUrl() const {
  QString host = d->options.host;
  // A wildcard address serves for listening, not for connecting, so loopback replaces it.
  if (host == QLatin1String("0.0.0.0") || host.isEmpty()) host = QStringLiteral("127.0.0.1");
  if (host.contains(QChar(':'))) host = QStringLiteral("[%1]").arg(host);
  return QStringLiteral("http://%1:%2").arg(host).arg(d->port);
}

QString SampleSite::errorString() const { return d->error; }

QStringList SampleSite::requests() const {
  std::lock_guard lock(d->mutex);
  return d->requests;
}

void SampleSite::clearRequests() {
  std::lock_guard lock(d->mutex);
  d->requests.clear();
  // A connection that is still open is counted again at its next request.
  d->connections.clear();
}

int SampleSite::connectionCount() const {
  std::lock_guard lock(d->mutex);
  return int(d->connections.size());
}

void SampleSite::setLatencyMs(int ms) {
  std::lock_guard lock(d->mutex);
  // Requests already waiting keep the delay they were recorded with.
  d->options.latencyMs = std::max(0, ms);
}

void SampleSite::setToday(const QDate &today) {
  std::lock_guard lock(d->mutex);
  // An invalid date returns the site to the current day in Japan. The cache needs no clearing, as
  // its keys contain the day.
  d->options.today = today;
}

void SampleSite::addFault(const QString &prefix, Kind kind) {
  std::lock_guard lock(d->mutex);
  // Added behind the existing faults, so an earlier prefix that also matches stays in force.
  d->options.faults.emplace_back(prefix, kind);
}

void SampleSite::clearFaults() {
  std::lock_guard lock(d->mutex);
  d->options.faults.clear();
}

void SampleSite::setLength(const QString &prefix, int chars) {
  std::lock_guard lock(d->mutex);
  // A second length for the same prefix has no effect until clearLengths(), because the first
  // match is used.
  d->options.lengths.emplace_back(prefix, chars);
}

void SampleSite::setAwayBase(const QString &base) {
  std::lock_guard lock(d->mutex);
  d->options.awayBase = base;
}

void SampleSite::clearLengths() {
  std::lock_guard lock(d->mutex);
  d->options.lengths.clear();
}

QDate SampleSite::today() const { return d->today(); }

// Matches the exact lower-case name; anything else gives nullopt.
std::optional<SampleSite::Kind> SampleSite::parseKind(const QString &name) {
  static const std::pair<const char *, Kind> kinds[] = {
      {"reset", Kind::Reset}, {"stall", Kind::Stall},   {"oversize", Kind::Oversize}, {"flood", Kind::Flood},
      {"error", Kind::Error}, {"short", Kind::Short},   {"redirect", Kind::Redirect},
      {"trickle", Kind::Trickle}, {"silent", Kind::Silent}, {"away", Kind::Away},
  };
  for (const auto &[n, k] : kinds)
    if (name == QLatin1String(n)) return k;
  return std::nullopt;
}

namespace sample_site {

// Binds a loopback port and never listens on it, so TCP connections to it are refused while the
// open socket keeps the port reserved.
RefusingPort::RefusingPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) port_ = LocalPortOf(fd_, false);
  // Turns the -1 of a failed lookup into 0, which is how port_ marks failure.
  if (port_ <= 0) port_ = 0;
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) ::close(fd_);
}

QString RefusingPort::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

}  // namespace sample_site
