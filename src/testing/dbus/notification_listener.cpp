/*
 * Stands in for the desktop's notification service: Start exports this object and then claims the
 * service name, after which calls from the bus arrive in the public slots. Notify stores what it
 * was given and hands out the id that a test later passes to Click or Close, whose signals go back
 * over the bus. The destructor stops the service before it drops the connection.
 */
#include "notification_listener.h"

#include <QDBusConnectionInterface>
#include <QDBusError>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Connection names are shared within a process: connecting again under this name gives the
// existing connection, so two listeners alive together would share it.
const QString kConnection = QStringLiteral("kanvuro-test-notification-listener");
}  // namespace

NotificationListener::NotificationListener(QStringList capabilities)
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection)),
      capabilities_(std::move(capabilities)) {}

NotificationListener::~NotificationListener() {
  Stop();
  QDBusConnection::disconnectFromBus(kConnection);
}

bool NotificationListener::Start(QString *error) {
  const auto fail = [error](const QString &why) {
    if (error) *error = why;
    return false;
  };
  if (!bus_.isConnected()) return fail(QStringLiteral("no session bus: ") + bus_.lastError().message());
  // The object comes before the name, so that whoever sees the service appear can already call it.
  // Exporting the signals is what carries ActionInvoked and NotificationClosed onto the bus.
  if (!bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
    return fail(QStringLiteral("cannot register the object: ") + bus_.lastError().message());
  if (!bus_.registerService(kService)) return fail(QStringLiteral("cannot own the name: ") + bus_.lastError().message());
  owned_ = true;
  return true;
}

void NotificationListener::Stop() {
  if (owned_) bus_.unregisterService(kService);
  bus_.unregisterObject(kPath);
  owned_ = false;
}

uint NotificationListener::Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
                                  const QString &summary, const QString &body, const QStringList &actions,
                                  const QVariantMap &hints, int expire_timeout) {
  // A new id is given even when replaces_id names an earlier notification; that value is only
  // recorded.
  const uint id = next_++;
  calls_.push_back({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, id});
  // Emitted after the call is stored, so a directly connected slot already finds it in calls().
  emit notified();
  return id;
}

QStringList NotificationListener::GetCapabilities() { return capabilities_; }

void NotificationListener::CloseNotification(uint id) { emit NotificationClosed(id, 3); }

void NotificationListener::Click(uint id, const QString &actionKey) { emit ActionInvoked(id, actionKey); }

void NotificationListener::Close(uint id) { emit NotificationClosed(id, 2); }
