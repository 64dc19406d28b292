// Notifications on a real session bus (each case on a bus of its own, dbus-run-session): the
// call the service gets, the click and the close that come back, a service that reads markup,
// and the answers without a service and without a bus.
#include "desktop_notifier.h"

#include "notification_listener.h"
#include "qstring_print.h"
#include "rerun_test.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Keeps a QCoreApplication alive from before the first test until after the last, since the
// replies and signals arrive through its event loop. QCoreApplication takes argc by reference and
// keeps using argv, so both are members that outlive app_.
class CoreApplication : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  // Eleven characters and the terminating null fill the 12 bytes exactly; a longer name needs a
  // larger array.
  char name_[12] = "notify_test";
  char *argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};
// Initialised before main, so the environment is registered by the time the tests run. GoogleTest
// owns the object and deletes it.
const auto *const kApplication = ::testing::AddGlobalTestEnvironment(new CoreApplication);

// Runs the events until pred holds; false when 10 seconds went by first.
bool WaitFor(const std::function<bool()> &pred) {
  QDeadlineTimer deadline(10000);
  // The condition is tested before the deadline, so one that already holds returns true at once,
  // and one met in the last pass still counts when the time has run out.
  while (!pred()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// What one Notify came to.
struct Answer {
  std::optional<uint> id;
  std::optional<QString> failure;
  // Tests whether a value is present, not what it is: an id of 0 or an empty reason would count as
  // an answer too.
  bool done() const { return id || failure; }
};

// Sends one notification and runs the events until either callback has filled answer, which both
// hold by reference. A failed ASSERT_TRUE in here leaves only this helper, not the test that
// called it, so the tests check answer again before they read from it.
void Send(DesktopNotifier &notifier, Answer &answer, const QString &body = QStringLiteral("本文")) {
  notifier.Notify(
      QStringLiteral("ドラマA"), body, QStringLiteral("番組表を開く"), [&answer](uint id) { answer.id = id; },
      [&answer](const QString &why) { answer.failure = why; });
  ASSERT_TRUE(WaitFor([&] { return answer.done(); }));
}

TEST(DesktopNotifierTest, TheServiceGetsTheNotificationAndTheClickComesBack) {
  NotificationListener listener;
  QString error;
  ASSERT_TRUE(listener.Start(&error)) << qPrintable(error);
  DesktopNotifier notifier;
  std::vector<std::pair<uint, QString>> clicks;
  std::vector<uint> closed;
  QObject::connect(&notifier, &DesktopNotifier::actionInvoked,
                   [&](uint id, const QString &key) { clicks.emplace_back(id, key); });
  QObject::connect(&notifier, &DesktopNotifier::closed, [&](uint id) { closed.push_back(id); });

  Answer answer;
  Send(notifier, answer, QStringLiteral("19:00 から　NHK総合 & <東京>"));
  ASSERT_TRUE(answer.id) << qPrintable(answer.failure.value_or(QString()));
  ASSERT_EQ(listener.calls().size(), 1u);
  const NotificationListener::Call &call = listener.calls()[0];
  EXPECT_EQ(*answer.id, call.id);
  EXPECT_EQ(call.appName, QStringLiteral("Kanvuro"));
  EXPECT_EQ(call.appIcon, QStringLiteral("kanvuro"));
  EXPECT_EQ(call.summary, QStringLiteral("ドラマA"));
  EXPECT_EQ(call.body, QStringLiteral("19:00 から　NHK総合 & <東京>")) << "a service without body markup gets the text";
  EXPECT_EQ(call.actions, (QStringList{"default", "番組表を開く"}));
  EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("kanvuro"));

  listener.Click(call.id);
  // No notification with this id was sent. The notifier passes it on all the same, which shows
  // that it does not filter by id, and that the action key comes through unchanged.
  listener.Click(call.id + 100, QStringLiteral("other"));
  ASSERT_TRUE(WaitFor([&] { return clicks.size() == 2; }));
  EXPECT_EQ(clicks[0], std::make_pair(call.id, QStringLiteral("default")));
  EXPECT_EQ(clicks[1], std::make_pair(call.id + 100, QStringLiteral("other")));
  listener.Close(call.id);
  ASSERT_TRUE(WaitFor([&] { return !closed.empty(); }));
  EXPECT_EQ(closed[0], call.id);
}

TEST(DesktopNotifierTest, AServiceThatReadsMarkupGetsTheTextEscaped) {
  NotificationListener listener({QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")});
  ASSERT_TRUE(listener.Start());
  DesktopNotifier notifier;
  Answer answer;
  Send(notifier, answer, QStringLiteral("野球&サッカー <b>"));
  ASSERT_TRUE(answer.id);
  ASSERT_EQ(listener.calls().size(), 1u);
  // Each character is escaped once: the ampersand that begins "&lt;" is not itself turned into
  // "&amp;".
  EXPECT_EQ(listener.calls()[0].body, QStringLiteral("野球&amp;サッカー &lt;b&gt;"));
}

TEST(DesktopNotifierTest, WithoutAServiceTheCallerHearsWhy) {
  DesktopNotifier notifier;
  Answer answer;
  Send(notifier, answer);
  // The reason checked here is the one given when GetCapabilities fails; the Notify call itself is
  // never reached.
  ASSERT_TRUE(answer.failure);
  EXPECT_TRUE(answer.failure->contains(QStringLiteral("通知サービスがありません"))) << qPrintable(*answer.failure);

  // A service that comes later is used.
  NotificationListener listener;
  ASSERT_TRUE(listener.Start());
  // The same notifier is used again: its failed question stored nothing, so it asks the new
  // service before it sends.
  Answer later;
  Send(notifier, later);
  EXPECT_TRUE(later.id);
  EXPECT_EQ(listener.calls().size(), 1u);

  // One that goes away is missed again.
  listener.Stop();
  // The capabilities are known by now, so this failure comes from the Notify call, whose reason is
  // worded differently. Only its presence is checked.
  Answer gone;
  Send(notifier, gone);
  EXPECT_TRUE(gone.failure);
}

TEST(DesktopNotifierTest, WithoutABusTheCallerHearsWhy) {
  const QByteArray nowhere = "unix:path=/nonexistent/kanvuro-no-bus";
  // The first process finds another address here, starts the rerun and returns; the checks below
  // run in the process whose address is already the unreachable one.
  if (qgetenv("DBUS_SESSION_BUS_ADDRESS") != nowhere) {
    // The bus of a process is its first; this case runs again in a process pointed at none.
    RerunSetting setting;
    setting.variable = "DBUS_SESSION_BUS_ADDRESS";
    setting.value = nowhere.toStdString();
    // The cast makes the lambda return const char *; a bare nullptr would make its return type
    // nullptr_t.
    setting.prepare = [] { return static_cast<const char *>(nullptr); };
    setting.where = "without a session bus";
    RerunCurrentTest(setting);
    return;
  }
  DesktopNotifier notifier;
  Answer answer;
  // The failure is queued rather than called from within Notify, so it arrives only because this
  // helper runs the events.
  Send(notifier, answer);
  ASSERT_TRUE(answer.failure);
  EXPECT_TRUE(answer.failure->contains(QStringLiteral("セッションバスに接続できません"))) << qPrintable(*answer.failure);
}

}  // namespace
