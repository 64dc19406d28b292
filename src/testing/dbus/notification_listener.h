#pragma once
// A notification service of the test's own on the session bus: it owns
// org.freedesktop.Notifications (on a connection of its own, apart from the one the program
// uses), records every Notify call and answers it with a new id, and sends ActionInvoked and
// NotificationClosed when the test says so. Run the test on a bus of its own
// (kanvuro_session_bus_tests in CMake), with the events of the test's thread running.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

class NotificationListener : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // Capabilities as GetCapabilities answers them.
  explicit NotificationListener(QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")});
  ~NotificationListener() override;

  // Owns the name; false with the reason when it cannot.
  bool Start(QString *error = nullptr);
  // Gives the name up: from then on no service answers.
  void Stop();

  struct Call {
    QString appName;
    uint replacesId = 0;
    QString appIcon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
    uint id = 0;  // the id answered
  };
  const std::vector<Call> &calls() const { return calls_; }

  // The user clicked notification id (its action key), or closed it.
  void Click(uint id, const QString &actionKey = QStringLiteral("default"));
  void Close(uint id);

 public slots:
  uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon, const QString &summary,
              const QString &body, const QStringList &actions, const QVariantMap &hints, int expire_timeout);
  QStringList GetCapabilities();
  void CloseNotification(uint id);

 signals:
  void ActionInvoked(uint id, const QString &action_key);
  void NotificationClosed(uint id, uint reason);
  // For the test: a Notify call came in.
  void notified();

 private:
  QDBusConnection bus_;
  QStringList capabilities_;
  std::vector<Call> calls_;
  uint next_ = 1;
  bool owned_ = false;
};
