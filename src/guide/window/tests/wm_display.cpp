/*
 * Brings up a private X desktop and turns the printed text of the X tools into window reports.
 * Display::Start launches Xvfb, takes the display name from its output and then launches openbox
 * on it. After that each lookup goes through Display::Tool, which runs one command against that
 * display name, so Start has to succeed before the other functions are useful. The free functions
 * build on each other: a process id and title give a window id, the id gives a Window filled from
 * xprop and xwininfo, and WaitForWindow repeats that until a condition holds.
 */
#include "wm_display.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

namespace wm {

namespace {

// How long the X server and openbox may take to come up: only a deadline, which a machine busy
// with the other tests (two processors, web engines starting) needs to be long.
constexpr int kStartDeadlineMs = 90000;

// Waits for pred, letting events run between tries.
bool waitFor(const std::function<bool()> &pred, int timeoutMs) {
  // The condition is tried before the clock is looked at, so it runs at least once even with a
  // timeout of 0. The deadline is only checked between tries, so a slow condition, such as one
  // that runs several tools, can overrun it.
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeoutMs) return false;
    // A window living in this process can only answer the window manager while its events are
    // handled. Without an application object there are no events to run, and the loop just sleeps.
    if (QCoreApplication::instance())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(50);
  }
  return true;
}

// Reads the first whole number after "label:" in a tool's output, or 0 when the label is absent.
// The match is case-sensitive, so "Width" does not pick up the "Border width" line of xwininfo.
int number(const QString &text, const QString &label) {
  const QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?\\d+)"));
  const QRegularExpressionMatch m = re.match(text);
  return m.hasMatch() ? m.captured(1).toInt() : 0;
}

}  // namespace

Display::~Display() { Stop(); }

void Display::Stop() {
  // openbox is a client of the X server, so it is ended first, while its connection still exists.
  // Processes not running are skipped, which lets a failed Start and the destructor both come
  // through here.
  for (QProcess *p : {&openbox_, &xvfb_}) {
    if (p->state() == QProcess::NotRunning) continue;
    p->terminate();
    if (!p->waitForFinished(5000)) {
      p->kill();
      p->waitForFinished(5000);
    }
  }
}

bool Display::Start(QSize screen, QString *error) {
  const auto fail = [&](const QString &why) {
    Stop();
    if (error) *error = why;
    return false;
  };
  // Xvfb picks a free display number and writes it to its standard output once it accepts
  // connections. It never resets (-noreset): a server resets when its last client goes, and a
  // client that connects meanwhile (openbox, while xprop has just looked) is turned away.
  xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
  xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                       QStringLiteral("0"),
                                       QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  if (!xvfb_.waitForStarted(10000)) return fail(QStringLiteral("Xvfb did not start: ") + xvfb_.errorString());
  QByteArray out;
  // The output is collected over several reads because the number may arrive in pieces; the
  // newline marks it complete. The wait also ends when Xvfb exits, so a failed start does not use
  // up the whole deadline, and the newline is therefore checked again afterwards. An output of
  // "7\n" becomes the name ":7".
  if (!waitFor([&] {
        xvfb_.waitForReadyRead(100);
        out += xvfb_.readAllStandardOutput();
        return out.contains('\n') || xvfb_.state() == QProcess::NotRunning;
      },
               kStartDeadlineMs) ||
      !out.contains('\n'))
    return fail(QStringLiteral("Xvfb gave no display number: ") + QString::fromLocal8Bit(xvfb_.readAllStandardError()));
  name_ = QStringLiteral(":") + QString::fromLatin1(out.trimmed());

  if (!config_.isValid()) return fail(QStringLiteral("no temporary folder for openbox"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), name_);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
  env.insert(QStringLiteral("XDG_CACHE_HOME"), config_.path());
  openbox_.setProcessEnvironment(env);
  openbox_.setProcessChannelMode(QProcess::MergedChannels);
  openbox_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  if (!openbox_.waitForStarted(10000)) return fail(QStringLiteral("openbox did not start: ") + openbox_.errorString());
  // openbox manages the screen once the root window names its check window.
  QString lastAnswer;
  // Tool takes the display from name_, which is why the name is set before this wait. As with
  // Xvfb, an openbox that has ended stops the wait early, so its state is tested once more below.
  const bool managing = waitFor(
      [&] {
        const auto root = Tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        lastAnswer = root ? *root : QStringLiteral("(xprop gave no answer)");
        return (root && root->contains(QStringLiteral("window id"))) || openbox_.state() == QProcess::NotRunning;
      },
      kStartDeadlineMs);
  if (!managing || openbox_.state() == QProcess::NotRunning)
    return fail(QStringLiteral("openbox does not manage the display %1 (openbox %2; the root window: %3): %4")
                    .arg(name_, openbox_.state() == QProcess::NotRunning ? QStringLiteral("ended") : QStringLiteral("runs"),
                         lastAnswer.trimmed(), QString::fromLocal8Bit(openbox_.readAll())));
  return true;
}

// Blocks until the command ends, without running this process's event loop; callers that need
// events handled get that between tries in waitFor. A non-zero exit code counts as no answer, even
// if something was printed.
std::optional<QString> Display::Tool(const QString &program, const QStringList &arguments) const {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), name_);
  p.setProcessEnvironment(env);
  p.start(program, arguments);
  if (!p.waitForStarted(10000)) return std::nullopt;
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished(5000);
    return std::nullopt;
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Both directions are required: a window maximised only vertically or only horizontally does not
// count.
bool Window::Maximized() const {
  return states.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT")) &&
         states.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

bool Window::Hidden() const { return states.contains(QStringLiteral("_NET_WM_STATE_HIDDEN")); }

QStringList FindWindows(const Display &display, qint64 pid, const QString &title) {
  const auto list = display.Tool(QStringLiteral("wmctrl"), {QStringLiteral("-lp")});
  if (!list) return {};
  // "0x00a00018  0 12345  host Title"
  QStringList ids;
  for (const QString &line : list->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // For the line above, f[2] is the process id 12345 and the title starts at f[4]. A title of
    // several words was split too, so it is joined again with single spaces before comparing.
    if (f.size() >= 5 && f[2].toLongLong() == pid && f.mid(4).join(QLatin1Char(' ')) == title) ids << f[0];
  }
  return ids;
}

QString FindWindow(const Display &display, qint64 pid, const QString &title) {
  // value(0) yields an empty string when the list is empty, where indexing would not be allowed.
  return FindWindows(display, pid, title).value(0);
}

std::optional<Window> ReadWindow(const Display &display, qint64 pid, const QString &title) {
  const QString id = FindWindow(display, pid, title);
  if (id.isEmpty()) return std::nullopt;
  return ReadWindowById(display, id);
}

std::optional<Window> ReadWindowById(const Display &display, const QString &id) {
  const auto props = display.Tool(QStringLiteral("xprop"),
                                  {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_FRAME_EXTENTS")});
  const auto info = display.Tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
  // State and geometry come from two separate commands, and a report is made only if both
  // answered; a window that closes in between gives nullopt.
  if (!props || !info) return std::nullopt;
  Window w;
  w.id = id;
  for (const QString &line : props->split(QLatin1Char('\n'))) {
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;  // "_NET_WM_STATE:  not found."
    // xprop prints the property's type after its name, hence the startsWith tests. The extents "1,
    // 1, 20, 5" become QMargins(1, 20, 1, 5), since QMargins takes left, top, right, bottom.
    const QStringList values = line.mid(eq + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (line.startsWith(QStringLiteral("_NET_WM_STATE"))) {
      for (const QString &v : values) w.states << v.trimmed();
    } else if (line.startsWith(QStringLiteral("_NET_FRAME_EXTENTS")) && values.size() == 4) {
      // left, right, top, bottom
      w.frame = QMargins(values[0].trimmed().toInt(), values[2].trimmed().toInt(), values[1].trimmed().toInt(),
                         values[3].trimmed().toInt());
    }
  }
  w.client = QRect(number(*info, QStringLiteral("Absolute upper-left X")),
                   number(*info, QStringLiteral("Absolute upper-left Y")), number(*info, QStringLiteral("Width")),
                   number(*info, QStringLiteral("Height")));
  w.viewable = info->contains(QStringLiteral("IsViewable"));
  return w;
}

std::optional<Window> WaitForWindow(const Display &display, qint64 pid, const QString &title,
                                    const std::function<bool(const Window &)> &pred, int timeoutMs) {
  // Holds the latest report whether or not pred accepted it, so after a timeout the caller gets
  // the refused one for its failure message. A returned value alone is no proof of success:
  // callers have to test pred on it again.
  std::optional<Window> last;
  waitFor(
      [&] {
        last = ReadWindow(display, pid, title);
        return last && pred(*last);
      },
      timeoutMs);
  return last;
}

std::string Describe(const std::optional<Window> &w) {
  if (!w) return "(no such window)";
  const QRect o = w->Outer();
  // Each arg call fills the lowest-numbered marker left, so the calls must follow the numbering.
  // The id, printed first, is %11 and comes last.
  return QStringLiteral("%11: state [%1] outer %2,%3 %4x%5 client %6,%7 %8x%9%10")
      .arg(w->states.join(QLatin1Char(' ')))
      .arg(o.x())
      .arg(o.y())
      .arg(o.width())
      .arg(o.height())
      .arg(w->client.x())
      .arg(w->client.y())
      .arg(w->client.width())
      .arg(w->client.height())
      .arg(w->viewable ? QString() : QStringLiteral(" (not viewable)"))
      .arg(w->id)
      .toStdString();
}

}  // namespace wm
