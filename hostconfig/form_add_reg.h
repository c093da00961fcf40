#pragma once
// The registry item dialog of the registry-export project: a root key and a key path.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kvl {

class IConfigPrompts;

class TFormAddReg : public QDialog {
    Q_OBJECT
public:
    explicit TFormAddReg(IConfigPrompts &prompts, QWidget *parent = nullptr);

    // HKEY_LOCAL_MACHINE and an empty path.
    void ResetFields();
    void SetItem(const QString &root, const QString &path);
    QString Root() const;
    QString Path() const;

    QLabel *RootLabel() const { return m_rootLabel; }
    QLabel *PathLabel() const { return m_pathLabel; }
    QComboBox *ComboBoxRN() const { return m_root; }
    QLineEdit *EditRegKey() const { return m_path; }
    QPushButton *XiButton3() const { return m_ok; }
    QPushButton *XiButton1() const { return m_cancel; }

    // An empty key path is refused and the dialog stays open.
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    IConfigPrompts &m_prompts;
    QLabel *m_rootLabel = nullptr;
    QLabel *m_pathLabel = nullptr;
    QComboBox *m_root = nullptr;
    QLineEdit *m_path = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace kvl
