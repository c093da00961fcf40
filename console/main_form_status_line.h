#pragma once
// The status line of the main window.
#include <QLabel>

namespace kvl {

// The status text in one line, or in two when it is longer; beyond two lines it is cut
// with an ellipsis and stands whole in the tooltip. A status bar that grew with its text
// (an alert or a mail error shown there without a tray) took the height of the drive list,
// and a narrow window made it taller still. text() keeps the whole text.
class TStatusLine : public QLabel {
public:
    explicit TStatusLine(QWidget *parent);

    void SetStatus(const QString &text);

    // The status bar takes the height its labels ask for: that of the lines painted, never
    // that of the text's own line breaks.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The lines as they are painted at a width: the first broken at a word where it can be,
    // the second holding the rest, cut to the width.
    QStringList Lines(int width) const;
    void Fit();
    int HeightOfLines() const;

    int m_lineCount = 1;
};

} // namespace kvl
