/*
 * Helpers the window tests share: Home writes settings and schedule pages into a test's program
 * folder, and Hooks records message boxes and program exits instead of letting them happen. The
 * free functions read the window's widgets or wait on them. A test fills Home before it starts the
 * window, since startup reads the settings and the html folder.
 */
#include "window_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QTest>

#include "inifile.h"
#include "page_script.h"
#include "program_exit.h"
#include "sjis.h"

namespace wt {

void Home::set(const QString &key, const QString &value, const QString &section) const {
  // A failed ASSERT leaves only this function, so the caller goes on.
  ASSERT_EQ(PutIniString(section, key, value), 1) << key.toStdString();
}

void Home::set(const QString &key, int value, const QString &section) const {
  set(key, QString::number(value), section);
}

void Home::setupTokyo(bool terrestrial, bool bs, bool cable, int cablePages) const {
  set(QStringLiteral("strken"), QStringLiteral("東京"));
  set(QStringLiteral("strkurl"), QStringLiteral("tokyo"));
  set(QStringLiteral("strturl"), QStringLiteral("kanto"));
  set(QStringLiteral("intken"), 13);
  set(QStringLiteral("strcurl"), QStringLiteral("ttv"));
  set(QStringLiteral("intcpage"), cablePages);
  set(QStringLiteral("check9"), terrestrial ? 1 : 0);
  set(QStringLiteral("check7"), bs ? 1 : 0);
  set(QStringLiteral("check2"), cable ? 1 : 0);
  set(QStringLiteral("windowstate"), 0);
}

void Home::writePage(const QString &name) const {
  QString page = QStringLiteral("<HTML><BODY><TABLE BORDER=1>\r\n");
  // Hours run past midnight: 5 to 28 gives 24 rows, anchored L05 to L028, so 02:00 is L026 on the
  // previous day's page.
  for (int h = 5; h <= 28; ++h)
    page += QStringLiteral("<TR><TD><A NAME=\"L0%1\"></A>%1時</TD><TD>番組 %2</TD></TR>\r\n").arg(h).arg(name);
  page += QStringLiteral("</TABLE></BODY></HTML>\r\n");
  // The page appears under its name only at commit, never half written.
  QSaveFile f(html(name));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(UnicodeToSjis(page));
  ASSERT_TRUE(f.commit());
}

Hooks::Hooks() {
  // Both hooks capture this, so the destructor must clear them before the object goes.
  SetMessageHook([this](const QString &text, MsgButtons buttons) {
    messages.push_back({text, buttons});
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Yes;
  });
  SetProgramExitHook([this](int status) { exits.push_back(status); });
}

Hooks::~Hooks() {
  SetMessageHook({});
  SetProgramExitHook({});
}

QRect TwipsOf(const QWidget *w) {
  const QRect g = w->geometry();
  return QRect(g.x() * kTwipsPerPixel, g.y() * kTwipsPerPixel, g.width() * kTwipsPerPixel, g.height() * kTwipsPerPixel);
}

QString AddressText(QWidget *w) {
  QString s = Text1(w)->toPlainText();
  // Qt separates lines with a bare \n; callers compare with \r\n.
  s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return s;
}

std::vector<QPushButton *> LockedCommands(QWidget *w) {
  std::vector<QPushButton *> out;
  for (const char *n : {"Command1", "Command2", "Command3", "Command4", "Command7", "Command8", "Command9", "Command14",
                        "Command18", "Command19"})
    out.push_back(Button(w, QLatin1String(n)));
  for (int i = 0; i < 13; ++i) out.push_back(Button(w, Arr("Command5", i)));
  for (int i = 0; i < 24; ++i) out.push_back(Button(w, Arr("Command6", i)));
  for (int i = 0; i < 3; ++i) out.push_back(Button(w, Arr("Command11", i)));
  for (int i = 0; i < 4; ++i) out.push_back(Button(w, Arr("Command13", i)));
  for (int i = 0; i < 4; ++i) out.push_back(Button(w, Arr("Command20", i)));
  for (int i = 0; i < 5; ++i) out.push_back(Button(w, Arr("Command24", i)));
  for (int i = 0; i < 10; ++i) {
    QPushButton *b = Button(w, Arr("Command12", i));
    // isHidden tells an explicit hide, so this also works before the window is shown.
    if (!b->isHidden()) out.push_back(b);
  }
  return out;
}

bool WaitUntil(const std::function<bool()> &pred, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  // The condition is tested before the clock, and qWait keeps events running between tries.
  while (!pred()) {
    if (t.elapsed() > timeoutMs) return false;
    QTest::qWait(10);
  }
  return true;
}

QVariant PageJs(WebBrowser1 *browser, const QString &script, int timeoutMs) {
  // A script without a result gives an invalid QVariant.
  return webtest::RunScript(browser, script, timeoutMs).value_or(QVariant());
}

}  // namespace wt
