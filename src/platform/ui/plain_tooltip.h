#pragma once
// Tooltips that show their text as it stands. The toolkit renders a tooltip that looks like
// markup as rich text, so that a page title such as "<h1>番組表</h1>" would show as a heading
// without its tags; a widget set up here shows the characters of its tooltip literally, while
// toolTip() keeps the text exactly as it was set.
#include <QString>

class QWidget;

// From now on the widget's tooltip shows as plain text.
void ShowToolTipAsPlainText(QWidget *widget);
