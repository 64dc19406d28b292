#pragma once
// Desktop notifications through the freedesktop Notifications interface
// (org.freedesktop.Notifications at /org/freedesktop/Notifications on the session bus), with one
// action: a click on the notification (its "default" action) comes back as actionInvoked.
//
// Nothing here waits: every call to the service is asynchronous, and its answer comes on the
// thread of the notifier. Where there is no session bus, no service owns the name, or the service
// refuses, the notification is not shown and the caller hears why, so that it can show the text
// itself.
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusMessage;

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  explicit DesktopNotifier(QObject *parent = nullptr);
  ~DesktopNotifier() override;

  // The service's id of the notification shown, or why it was not shown (for the user).
  using Sent = std::function<void(uint id)>;
  using Failed = std::function<void(const QString &reason)>;

  // Shows a notification of the program (application name "Kanvuro", its icon) with the summary,
  // the body (plain text: escaped for a service that reads markup in it) and the action "default"
  // named actionLabel. Exactly one of sent and failed is called, later, on this object's thread.
  void Notify(const QString &summary, const QString &body, const QString &actionLabel, const Sent &sent,
              const Failed &failed);

 signals:
  // The user clicked the notification id (or one of its actions, by its key).
  void actionInvoked(uint id, const QString &actionKey);
  // The notification id went away (the user closed it, it expired).
  void closed(uint id);

 private slots:
  void OnActionInvoked(uint id, const QString &actionKey);
  void OnNotificationClosed(uint id, uint reason);

 private:
  void Send(const QString &summary, const QString &body, const QString &actionLabel, const Sent &sent,
            const Failed &failed);

  bool listening_ = false;
  // Whether the service reads markup in the body; unknown until it was asked once.
  std::optional<bool> markup_;
};
