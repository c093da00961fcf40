#pragma once
// The unsent mail viewer: the alert mails still queued, the last send attempt, and Send
// (now, whatever the pace) and Clear (the chosen lines).
#include <QAbstractListModel>
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTreeView;

namespace kvl {

class TMailQueue;
class TServerSettings;

// A row per queued line, in queue order; rows are tinted in bands of three.
class TUnsentMessagesModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int RowImage = 9;
    static constexpr quint32 BandColor = 0xF3F3F3;

    explicit TUnsentMessagesModel(const TMailQueue &queue, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Takes the queue's lines again.
    void Refresh();

private:
    const TMailQueue &m_queue;
    QStringList m_lines;
};

// What the viewer's controls show for the queue as it stands.
struct TUnsentViewState {
    bool CanSend = false;
    bool CanClear = false;
    QString ButtonHint;
    QString LastSendText; // empty: the two labels are hidden
};
TUnsentViewState UnsentViewState(const TMailQueue &queue, const TServerSettings &settings);

class TFormUnsentMessages : public QDialog {
    Q_OBJECT
public:
    TFormUnsentMessages(TMailQueue &queue, const TServerSettings &settings, QWidget *parent = nullptr);

    // Shows the outcome of Send; a message box unless replaced (tests).
    std::function<void(bool ok, const QString &title, const QString &text)> ShowResult;

    void DisplayLangItems();
    void UpdateMessageDisplay();
    // Send: the whole queue now. The outcome is told once known: a send already running is
    // waited for first, and a send that could not start is a failure.
    void SendClick();
    // Clear: the chosen rows leave the queue in one change.
    void ClearClick();
    bool Waiting() const { return m_waiting; }

    QTreeView *ListView() const { return m_list; }
    TUnsentMessagesModel &Model() { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void StartSend();
    void Finished(bool ok);
    void ApplyState();

    TMailQueue &m_queue;
    const TServerSettings &m_settings;
    TUnsentMessagesModel m_model;
    QTreeView *m_list = nullptr;
    QLabel *m_label1 = nullptr;
    QLabel *m_label2 = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_waiting = false;
    QMetaObject::Connection m_wait;
};

} // namespace kvl
