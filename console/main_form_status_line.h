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
    // The lines as painted at the label's present width.
    QStringList ShownLines() const;

    // The status bar takes the height its labels ask for: that of the lines painted, never
    // that of the text's own line breaks.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The text as laid out: a slash joined to what follows it, so that "S/N" or a path is
    // never broken after its slash.
    QString Joined() const;
    // The lines as they are painted at a width: the first broken at a word where it can be,
    // the second holding the rest, cut to the width.
    QStringList Lines(int width) const;
    void Fit();
    int HeightOfLines() const;

    int m_lineCount = 1;
};

// A one-line label that the status bar may squeeze: its text is cut with "…" to the room
// it gets and stands whole in the tooltip. It asks for no more than `maxChars` average
// characters, so that a long host name never pushes the status text out of the bar.
class TElidedLabel : public QLabel {
public:
    TElidedLabel(int maxChars, QWidget *parent);

    void SetFullText(const QString &text);
    const QString &FullText() const { return m_full; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Elide();
    int Height() const;

    QString m_full;
    int m_maxChars;
};

} // namespace kvl
