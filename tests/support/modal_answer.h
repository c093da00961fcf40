#pragma once
// Answers the modal windows that a widget test opens through a click: the answer runs in
// the window's own event loop, once for each time a window comes up (shown again, or on
// top again after a box over it closed). Widget tests only.
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kvl::test {

class TModalAnswerer : public QObject {
public:
    explicit TModalAnswerer(std::function<void(QWidget *)> answer) : m_answer(std::move(answer))
    {
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal) {
                m_answered = nullptr;
                return;
            }
            if (modal == m_answered)
                return;
            m_answered = modal;
            // Out of the timer's own call: an answer that brings up a box of its own runs a
            // loop in which this timer must fire again.
            QTimer::singleShot(0, modal, [this, modal] { m_answer(modal); });
        });
        m_timer.start(10);
        qApp->installEventFilter(this);
    }
    ~TModalAnswerer() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A dialog kept for reuse comes up again as the same window.
        if (event->type() == QEvent::Show && watched == m_answered)
            m_answered = nullptr;
        return false;
    }

private:
    std::function<void(QWidget *)> m_answer;
    QPointer<QWidget> m_answered;
    QTimer m_timer;
};

} // namespace kvl::test
