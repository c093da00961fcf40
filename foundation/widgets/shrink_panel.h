#pragma once
// A panel with a 24-pixel header bar: a click on the header collapses the panel to the
// header and expands it again. Panels stacked in one column close and open the gap: the
// ones below move by the change of height.
#include <QColor>
#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QPointer>

namespace kvl {

class TShrinkPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString ButtonCaption READ ButtonCaption WRITE SetButtonCaption)
    Q_PROPERTY(bool Expand READ Expand WRITE SetExpand)
    Q_PROPERTY(bool collapsable READ Collapsable WRITE SetCollapsable)
    Q_PROPERTY(bool DrawUpperCornerDots READ DrawUpperCornerDots WRITE SetDrawUpperCornerDots)
    Q_PROPERTY(QColor UpperCornerDotColor READ UpperCornerDotColor WRITE SetUpperCornerDotColor)
public:
    static constexpr int kHeaderHeight = 24;

    explicit TShrinkPanel(QWidget *parent = nullptr);

    QString ButtonCaption() const { return m_caption; }
    void SetButtonCaption(const QString &caption);

    bool Expand() const { return m_expand; }
    void SetExpand(bool expand);

    // Whether a header click may collapse the panel (it always expands a collapsed one).
    bool Collapsable() const { return m_collapsable; }
    void SetCollapsable(bool collapsable) { m_collapsable = collapsable; }

    // Image 1 is shown while expanded, image 0 while collapsed; without them a drawn
    // triangle marks the state.
    const QList<QPixmap> &SmallImages() const { return m_smallImages; }
    void SetSmallImages(const QList<QPixmap> &images);

    bool DrawUpperCornerDots() const { return m_drawCornerDots; }
    void SetDrawUpperCornerDots(bool draw);
    QColor UpperCornerDotColor() const { return m_cornerDotColor; }
    void SetUpperCornerDotColor(const QColor &color);

    // Where the caption stands in the header: left, right or centred.
    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment alignment);

    QWidget *Header() const { return m_header; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class TShrinkHeader;
    void HeaderClicked();
    void PaintHeader(QPainter &painter, int width) const;

    QWidget *m_header;
    QString m_caption;
    bool m_expand = true;
    bool m_collapsable = true;
    int m_expandedHeight = 0; // the height to return to, kept while collapsed
    QList<QPointer<QWidget>> m_hiddenContent; // the children a collapse hid, shown again on expanding
    QList<QPixmap> m_smallImages;
    bool m_drawCornerDots = false;
    QColor m_cornerDotColor = Qt::black;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

} // namespace kvl
