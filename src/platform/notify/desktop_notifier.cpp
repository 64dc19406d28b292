/*
 * Sends a notification in two asynchronous steps: the first Notify subscribes to the service's
 * signals and asks for its capabilities, and the reply to that goes on to Send, which makes the
 * real call. Once markup_ holds an answer, later calls go straight to Send. The callers' functions
 * are copied into the reply handlers. Those handlers and their watchers belong to the notifier, so
 * a reply that comes after it is destroyed calls neither function.
 */
#include "desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage Call(const QString &method) { return QDBusMessage::createMethodCall(kService, kPath, kInterface, method); }

// Body markup is a small subset of HTML: the characters that start markup are escaped.
QString EscapedBody(const QString &text) { return text.toHtmlEscaped(); }

}  // namespace

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent) {}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::Notify(const QString &summary, const QString &body, const QString &actionLabel,
                             const Sent &sent, const Failed &failed) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    const QString why = bus.lastError().message();
    // Told later, as an answer of the service would be.
    QMetaObject::invokeMethod(
        this, [failed, why] { failed(QStringLiteral("セッションバスに接続できません（%1）").arg(why)); },
        Qt::QueuedConnection);
    return;
  }
  // The subscription comes before any notification is sent, so that an early click is not missed.
  // The flag stays false when either connection fails, and the next Notify tries again.
  if (!listening_) {
    listening_ = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                             SLOT(OnActionInvoked(uint, QString))) &&
                 bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                             SLOT(OnNotificationClosed(uint, uint)));
  }
  // This asks whether an answer is stored, not what it is: a stored false also goes straight to
  // Send.
  if (markup_) {
    Send(summary, body, actionLabel, sent, failed);
    return;
  }
  // The service's capabilities first, once: whether the body is read as markup.
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(Call(QStringLiteral("GetCapabilities"))), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, summary, body, actionLabel, sent, failed](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<QStringList> reply = *w;
            // An error leaves markup_ empty, so the next Notify asks again and can find a service
            // that has started since.
            if (reply.isError()) {
              failed(QStringLiteral("デスクトップの通知サービスがありません（%1）").arg(reply.error().message()));
              return;
            }
            markup_ = reply.value().contains(QStringLiteral("body-markup"));
            Send(summary, body, actionLabel, sent, failed);
          });
}

void DesktopNotifier::Send(const QString &summary, const QString &body, const QString &actionLabel, const Sent &sent,
                           const Failed &failed) {
  QDBusMessage call = Call(QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kanvuro"));
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
  // The C++ types fix the D-Bus signature of the call, so the casts matter: the id to replace must
  // be unsigned (0 replaces none) and the timeout signed (-1 leaves the expiry to the service).
  call << QStringLiteral("Kanvuro") << uint(0) << QStringLiteral("kanvuro") << summary
       << (markup_.value_or(false) ? EscapedBody(body) : body)
       << QStringList{QStringLiteral("default"), actionLabel} << hints << int(-1);
  auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [sent, failed](QDBusPendingCallWatcher *w) {
    w->deleteLater();
    const QDBusPendingReply<uint> reply = *w;
    if (reply.isError())
      failed(QStringLiteral("デスクトップの通知サービスが通知を受け付けません（%1）").arg(reply.error().message()));
    else
      sent(reply.value());
  });
}

// The id is passed on without a check against those sent from here, so a receiver compares it with
// the id it got through sent.
void DesktopNotifier::OnActionInvoked(uint id, const QString &actionKey) { emit actionInvoked(id, actionKey); }

void DesktopNotifier::OnNotificationClosed(uint id, uint) { emit closed(id); }
