/*
 * A small dialog for choosing a registry root key from a combo box and typing a key path. Root and
 * Path read the choice back after the dialog ends. accept checks the path before the dialog may
 * close, and any error is shown through the injected prompts so tests can answer it.
 */
#include "hostconfig/form_add_reg.h"

#include "foundation/lang_text.h"
#include "foundation/widgets/form_tools.h"
#include "hostconfig/config_prompts.h"
#include "hostconfig/model/project_editor.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kvl {

TFormAddReg::TFormAddReg(IConfigPrompts &prompts, QWidget *parent) : QDialog(parent), m_prompts(prompts)
{
    setObjectName(QStringLiteral("FormAddReg"));
    auto *form = new QFormLayout(this);
    m_rootLabel = new QLabel(this);
    m_root = new QComboBox(this);
    m_root->setObjectName(QStringLiteral("ComboBoxRN"));
    m_root->addItems(RegistryRootNames());
    form->addRow(m_rootLabel, m_root);
    m_pathLabel = new QLabel(this);
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("EditRegKey"));
    form->addRow(m_pathLabel, m_path);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("&Ok"), this);
    m_ok->setObjectName(QStringLiteral("XiButton3"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("XiButton1"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    form->addRow(buttons);
    connect(m_ok, &QPushButton::clicked, this, &TFormAddReg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &TFormAddReg::reject);
    FixFormFont(this, IsJapaneseUI());
    // Called only after every widget exists, because it writes to both the combo box and the path
    // field.
    ResetFields();
}

void TFormAddReg::ResetFields()
{
    SetItem(QStringLiteral("HKEY_LOCAL_MACHINE"), QString());
}

void TFormAddReg::SetItem(const QString &root, const QString &path)
{
    // RootKeyNameToIndex turns the root name into the combo box position; the combo box was filled
    // from RegistryRootNames in the constructor.
    m_root->setCurrentIndex(RootKeyNameToIndex(root));
    m_path->setText(path);
}

QString TFormAddReg::Root() const
{
    return m_root->currentText();
}

QString TFormAddReg::Path() const
{
    return m_path->text();
}

void TFormAddReg::accept()
{
    // The path is trimmed before the check, so a path of only spaces is refused too. The error is
    // shown and the dialog stays open.
    if (m_path->text().trimmed().isEmpty()) {
        m_prompts.ShowError(this, LangText(100674), LangText(100675));
        return;
    }
    QDialog::accept();
}

void TFormAddReg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus is set after the base showEvent, every time the dialog is shown, so typing goes
    // straight into the key path.
    m_path->setFocus();
}

} // namespace kvl
