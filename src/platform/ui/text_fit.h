#pragma once
// The one rule for a text wider than its control's design place. The designs were laid out in
// a font that is never installed here, and its substitute runs wider: a caption or label text
// can need more room than its place gives.
class QWidget;

// Fits the text of a label, check box or option button into its control: the
// control widens to the right, up to rightEdge (a pixel column of its container, e.g. where the
// control that follows it on its row begins), and a text that still does not fit is drawn with
// its letters moved closer, in the same font and size (by at most a third of the font's point
// size). The control never narrows; a text that fits leaves the font as it is, and a text
// that fits again takes the letters' own spacing back. One letter is never squeezed. Controls
// of other kinds are left alone (a push button's size hint has a minimum width of its own, so
// it tells nothing of its caption's needs).
void FitText(QWidget *control, int rightEdge);

// The same in the control's own place: its letters only move closer.
void FitText(QWidget *control);
