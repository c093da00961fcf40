#pragma once
// Helpers every window of the console uses: the font fix applied when a form is created,
// screen scaling, simulated key presses, and the process figures shown on the debug page.
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <Qt>

class QHeaderView;
class QLabel;
class QWidget;

namespace kvl {

// The screen's logical pixels per inch; 96 without a screen.
int ScreenPixelsPerInch();
// x scaled from 96 pixels per inch to the screen's, rounded.
int ScaleByDPI(int x, int pixelsPerInch = ScreenPixelsPerInch());

// A caption above a column of a list whose own header is hidden: it wraps at blanks and
// is never cut, the column being widened to the caption's longest word where needed. The
// caption gets the column's width; the width the column must have is returned.
int FitColumnCaption(QLabel *caption, int columnWidth);

// The width a header section needs to show its caption whole, in the bold face a
// highlighted section takes, with room for a 16-pixel image (a sort mark) when asked.
int HeaderCaptionWidth(const QHeaderView *header, int section, bool withImage);

// Scales an image list (its common size and its images, at most 255 kept) to the screen's
// pixels per inch when the scaled height differs from the list's; a scaled dimension larger
// than an image's own is reduced to it, so images are never blown up. True when changed.
bool ScaleImageList(QSize &size, QList<QPixmap> &images, int pixelsPerInch = ScreenPixelsPerInch());

// Adapts the fonts of a form's controls, walked recursively: a control with a font of its
// own in 8-point (within one point) "MS Sans Serif" gets 9-point "Segoe UI"; such a control
// and every control that inherits the new font is made at least 16 pixels high. Fonts here
// carry no character set, so the Japanese flag changes nothing.
void FixFormFont(QWidget *form, bool japanese);

// Simulates a key press for the focused widget of this program: the modifiers in the shift
// state go down in the order Ctrl, Shift, Alt, then the key goes down and up, then the
// modifiers go up in the order Alt, Shift, Ctrl. The events are queued like real input.
// The extended-key flag has no meaning for these events.
void PressKey(Qt::Key key, Qt::KeyboardModifiers shiftState = Qt::NoModifier, bool extended = false);

// Finds a top-level window of this program by its title, or by its class name when the
// argument is "CLASS:" followed by it, and gives the resident memory in bytes and the thread
// count of its process. False when there is no such window.
bool GetWindowProcessStats(const QString &window, qint64 &workingSetSize, int &threadCount);

} // namespace kvl
