#pragma once
// A desktop of its own for the window tests that need a window manager: an X server (Xvfb, on a
// display number it picks itself) with one screen of a fixed size, and openbox managing it.
// What the window manager reports about a window is read with the X tools (xprop, xwininfo)
// and the window manager is asked to act as a user's clicks would have it act (wmctrl,
// xdotool), so that the tests see the window as the desktop sees it.
#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>

namespace wm {

class Display {
 public:
  Display() = default;
  ~Display();
  Display(const Display &) = delete;
  Display &operator=(const Display &) = delete;

  // Starts the X server and openbox, and returns once openbox manages the screen. On failure
  // returns false with the reason in *error (and nothing left running).
  bool Start(QSize screen, QString *error);
  // The display name, ":N".
  QString Name() const { return name_; }

  // Runs one of the X tools on this display and returns its standard output; nullopt when it
  // could not run, failed, or took longer than ten seconds.
  std::optional<QString> Tool(const QString &program, const QStringList &arguments) const;

 private:
  void Stop();
  QProcess xvfb_;
  QProcess openbox_;
  QTemporaryDir config_;  // openbox reads its settings from here: none, so its defaults
  QString name_;
};

// A window as the window manager reports it.
struct Window {
  QString id;
  QStringList states;  // the atoms of _NET_WM_STATE
  QMargins frame;      // _NET_FRAME_EXTENTS
  QRect client;        // the window's own area, in screen coordinates
  bool viewable = false;

  bool Maximized() const;
  bool Hidden() const;  // minimised
  // The outer rectangle, frame included: its corner is what the user sees as the window's edge.
  QRect Outer() const { return client.marginsAdded(frame); }
};

// The managed top-level window of process pid with the given title (wmctrl -lp); empty while
// there is none. The toolkit can replace a window's X window while it is being shown, so a
// window is looked up by its process and title whenever it is looked at.
QString FindWindow(const Display &display, qint64 pid, const QString &title);
// Every managed top-level window of process pid with the given title, oldest first.
QStringList FindWindows(const Display &display, qint64 pid, const QString &title);
// What the window manager reports now about the window of process pid with the given title.
std::optional<Window> ReadWindow(const Display &display, qint64 pid, const QString &title);
// The same for the window of that id.
std::optional<Window> ReadWindowById(const Display &display, const QString &id);
// Waits (processing events) until the window manager reports that window in a form that pred
// accepts, up to timeoutMs; returns the last report.
std::optional<Window> WaitForWindow(const Display &display, qint64 pid, const QString &title,
                                    const std::function<bool(const Window &)> &pred, int timeoutMs = 20000);

// Readable form of a window report for failure messages.
std::string Describe(const std::optional<Window> &w);

}  // namespace wm
