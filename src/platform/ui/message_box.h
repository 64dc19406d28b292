#pragma once
// The program's message boxes: title "Kanvuro", no icon unless asked, the text shown as plain
// text (markup characters and all).
// Tests replace the boxes with a hook that records the text and gives the answer.
#include <QString>
#include <functional>

class QWidget;

enum class MsgButtons { Ok, YesNo };
enum class MsgAnswer { Ok, Yes, No };
enum class MsgIcon { None, Critical };

MsgAnswer ShowMessage(QWidget *parent, const QString &text, MsgButtons buttons = MsgButtons::Ok,
                      MsgIcon icon = MsgIcon::None);

using MessageHook = std::function<MsgAnswer(const QString &text, MsgButtons buttons)>;
// Installs a hook that answers every message box instead of showing it; an empty hook restores
// the real boxes.
void SetMessageHook(MessageHook hook);
