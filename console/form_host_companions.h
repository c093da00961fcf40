#pragma once
// The small windows around the host list: one host by name, an address range, how removed
// hosts are treated, and the progress window of host jobs.
#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace kvl {

class TIPEdit;

// A port edit showing "[ Default ]" until something is typed: the default gives -1, a
// typed port 1 to 65535 itself, anything else nothing (the caller keeps its dialog open).
std::optional<int> PortOfEdit(const QLineEdit *edit);
QString DefaultPortPlaceholder();

class TFormSingleHost : public QDialog {
    Q_OBJECT
public:
    explicit TFormSingleHost(QWidget *parent = nullptr);
    void DisplayLangItems();
    QLineEdit *HostEdit() const { return m_host; }
    QLineEdit *PortEdit() const { return m_port; }
    QLineEdit *DescriptionEdit() const { return m_description; }
    void accept() override; // refuses a bad port or an unsafe name with a message

private:
    QLabel *m_label = nullptr;
    QLineEdit *m_host = nullptr;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_description = nullptr;
};

class TFormIPRange : public QDialog {
    Q_OBJECT
public:
    explicit TFormIPRange(QWidget *parent = nullptr);
    void DisplayLangItems();
    TIPEdit *StartEdit() const { return m_start; }
    TIPEdit *EndEdit() const { return m_end; }
    QLineEdit *PortEdit() const { return m_port; }
    QLineEdit *DescriptionEdit() const { return m_description; }
    void accept() override;

private:
    QLabel *m_label = nullptr;
    TIPEdit *m_start = nullptr;
    TIPEdit *m_end = nullptr;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_description = nullptr;
};

class TFormConfirmRemoveHost : public QDialog {
    Q_OBJECT
public:
    explicit TFormConfirmRemoveHost(QWidget *parent = nullptr);
    QCheckBox *CheckBox1() const { return m_check; }

private:
    QCheckBox *m_check = nullptr;
};

// Progress of a batch of host jobs. Closing it (button or close box) sets the shared
// cancel flag and hands the front back to the window that started the batch.
class TFormHostProcessing : public QDialog {
    Q_OBJECT
public:
    explicit TFormHostProcessing(QWidget *parent = nullptr);
    void Init(const QString &text);
    void ShowProgress(const QString &countText, int percent);
    void AddLogLine(const QString &line);
    // Every job of the batch ended: the closing line, and the button closes.
    void ShowAllFinished();
    // Filled by the command-packet completion; while set, closing leaves the front alone.
    QString CustomReply;
    QPlainTextEdit *Memo1() const { return m_memo; }
    QLabel *CountLabel() const { return m_count; }

signals:
    void Closed();

protected:
    void done(int result) override;

private:
    QLabel *m_label1 = nullptr;
    QLabel *m_label2 = nullptr;
    QLabel *m_count = nullptr;
    QProgressBar *m_bar = nullptr;
    QCheckBox *m_details = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace kvl
