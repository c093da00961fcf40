#pragma once
// An edit for a dotted IPv4 address made of four octet edits. An octet above 255 is
// kept as typed and marked invalid rather than wrapped round, which would name another,
// real host; IsValid() tells callers whether the address may be used.
#include <QFrame>
#include <QLineEdit>
#include <QString>
#include <array>
#include <optional>

class QLabel;

namespace kvl {

// One octet: digits only (at most three); a typed "." asks for the next octet.
class TIPByteEdit : public QLineEdit {
    Q_OBJECT
public:
    TIPByteEdit(int tag, QWidget *parent);
    int Tag() const { return m_tag; }
    // Empty or a number up to 255.
    bool IsValid() const;
    // How the octet last got the focus.
    Qt::FocusReason LastFocusReason() const { return m_focusReason; }

Q_SIGNALS:
    void DotTyped(int tag);
    void Clicked();
    void DoubleClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void ShowValidity();
    int m_tag;
    Qt::FocusReason m_focusReason = Qt::OtherFocusReason;
    // Set when a click gave the focus: its release selects the text, unless the press
    // began a selection of its own by dragging.
    bool m_selectOnRelease = false;
};

class TIPEdit : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText NOTIFY OnChange)
public:
    explicit TIPEdit(QWidget *parent = nullptr);

    // The four octet texts joined by ".".
    QString Text() const;
    // Each part of the trimmed text up to a "." goes to the next octet, at most four;
    // octets without a part keep their text. A part that is not a number gives 0.
    void SetText(const QString &text);

    // First octet in the high byte (an empty octet counts as 0). None while an octet is
    // invalid: 0 in its place would name another, real host.
    std::optional<quint32> Value() const;
    void SetValue(quint32 value);

    // Every octet is empty or at most 255.
    bool IsValid() const;

    TIPByteEdit *Octet(int index) const { return m_octets.at(index); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void OnChange();
    void OnClick();
    void OnDblClick();
    void OnEnter();
    void OnExit();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    struct Metrics {
        int border;
        int minOctetWidth;
        int octetHeight;
        int dotWidth;
    };
    Metrics Measure() const;
    void LayOut();
    void MoveToNextOctet(int tag);
    void HandleClick();
    void FocusChanged(QWidget *old, QWidget *now);

    std::array<TIPByteEdit *, 4> m_octets{};
    std::array<QLabel *, 4> m_dots{};
    // Set when a typed "." moved the caret on: the click that follows only clears it.
    bool m_skipClick = false;
    bool m_focusInside = false;
};

} // namespace kvl
