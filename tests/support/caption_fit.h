#pragma once
// Whether captions show whole: each word of a wrapping label fits in the label's width,
// and the label is as high as its wrapped text. Widget tests only.
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>

namespace kvl::test {

// The captions (their texts) that are cut.
inline QStringList CutCaptions(const QList<QLabel *> &labels)
{
    QStringList cut;
    for (QLabel *label : labels) {
        const int room = label->contentsRect().width() - 2 * label->margin();
        bool fits = label->height() >= label->heightForWidth(label->width());
        for (const QString &word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            fits = fits && label->fontMetrics().horizontalAdvance(word) <= room;
        if (!fits)
            cut << label->text();
    }
    return cut;
}

} // namespace kvl::test
