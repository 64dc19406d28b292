#pragma once
// The main window's shared operations, as the dialogs and long commands of other parts of the
// program use them. The main window implements this; tests may implement it too.
#include "guide_state.h"

#include <QDate>
#include <QString>

class QWidget;

class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual GuideState &State() = 0;
  virtual QWidget *Widget() = 0;  // owner of message boxes and dialogs
  virtual void DisableControls() = 0;
  virtual void EnableControls() = 0;
  virtual void RefreshDayButtons(const QDate &base) = 0;
  virtual void SyncAddressBar() = 0;
  virtual void CurrentCommand() = 0;  // the "現在" command
  virtual void FocusWebView() = 0;
};
