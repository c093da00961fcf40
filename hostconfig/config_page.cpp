/*
 * The base of the editor's pages keeps two lists of closures: caption setters, which SetLanguage
 * runs, and value shows, which ShowValues runs. The helpers create a control parented to the page,
 * register its closures and connect its change signal so that it writes into the shared
 * configuration at once. m_showing mutes those writes while ShowValues fills the controls, and
 * UpdateEnabling follows. The closures keep the section and key pointers, so those must stay valid
 * as long as the page.
 */
#include "hostconfig/config_page.h"

#include "foundation/lang_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kvl {

namespace {

QString L1(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

TConfigPage::TConfigPage(TConfigEditorContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_config(context.Config)
{
}

void TConfigPage::SetLanguage()
{
    // Captions are set in the order the controls were created.
    for (const auto &caption : m_captions)
        caption();
}

void TConfigPage::ShowValues()
{
    // Filling controls fires their change signals; those must not write back.
    m_showing = true;
    for (const auto &show : m_shows)
        show();
    // Runs while the writes are still muted, though only handlers that test Showing() heed it.
    ShowOwnValues();
    m_showing = false;
    // Runs once, after the flag is cleared, rather than once for each control filled.
    UpdateEnabling();
}

void TConfigPage::Caption(std::function<void()> setter)
{
    m_captions.push_back(std::move(setter));
}

void TConfigPage::Bind(std::function<void()> show)
{
    m_shows.push_back(std::move(show));
}

QLabel *TConfigPage::Label(int textId)
{
    auto *label = new QLabel(this);
    // The label stays empty until SetLanguage first runs.
    Caption([label, textId] { label->setText(LangText(textId)); });
    return label;
}

QPushButton *TConfigPage::Button(int textId)
{
    auto *button = new QPushButton(this);
    Caption([button, textId] { button->setText(LangText(textId)); });
    return button;
}

QGroupBox *TConfigPage::Group(int textId, bool plain)
{
    auto *group = new QGroupBox(this);
    Caption([group, textId, plain] {
        // The title is padded with a space on each side; plain selects LangTextPlain over
        // LangText.
        group->setTitle(QLatin1Char(' ') + (plain ? LangTextPlain(textId) : LangText(textId)) + QLatin1Char(' '));
    });
    return group;
}

QCheckBox *TConfigPage::SwitchBox(int textId, const char *section, const char *key)
{
    auto *box = new QCheckBox(this);
    box->setObjectName(L1(section) + L1(key));
    Caption([box, textId] { box->setText(LangText(textId)); });
    Bind([this, box, section, key] { box->setChecked(m_config.Switch(L1(section), L1(key))); });
    // toggled fires for setChecked too, hence the guard.
    connect(box, &QCheckBox::toggled, this, [this, section, key](bool on) {
        if (m_showing)
            return;
        m_config.SetSwitch(L1(section), L1(key), on);
        UpdateEnabling();
    });
    return box;
}

QLineEdit *TConfigPage::TextField(const char *section, const char *key, bool masked)
{
    auto *field = new QLineEdit(this);
    field->setObjectName(L1(section) + L1(key));
    if (masked)
        field->setEchoMode(QLineEdit::Password);
    Bind([this, field, section, key] { field->setText(m_config.Text(L1(section), L1(key))); });
    // textEdited fires only for edits by the user, never for setText, so no guard is needed.
    connect(field, &QLineEdit::textEdited, this,
            [this, section, key](const QString &text) { m_config.SetText(L1(section), L1(key), text); });
    return field;
}

QComboBox *TConfigPage::ChoiceBox(const char *section, const char *key, const std::vector<int> &textIds)
{
    // Blank entries give the box its count now; their texts arrive with the next SetLanguage.
    QStringList blanks;
    for (size_t i = 0; i < textIds.size(); ++i)
        blanks << QString();
    QComboBox *box = ChoiceBox(section, key, blanks);
    Caption([box, textIds] {
        for (size_t i = 0; i < textIds.size(); ++i)
            box->setItemText(int(i), LangText(textIds[i]));
    });
    return box;
}

QComboBox *TConfigPage::ChoiceBox(const char *section, const char *key, const QStringList &entries)
{
    auto *box = new QComboBox(this);
    box->setObjectName(L1(section) + L1(key));
    box->addItems(entries);
    // A stored position outside the list selects nothing.
    Bind([this, box, section, key] { box->setCurrentIndex(int(m_config.Number(L1(section), L1(key)))); });
    // A stored position outside the list gives index -1, which is not written back.
    connect(box, &QComboBox::currentIndexChanged, this, [this, section, key](int index) {
        if (m_showing || index < 0)
            return;
        m_config.SetNumber(L1(section), L1(key), index);
        UpdateEnabling();
    });
    return box;
}

bool TConfigPage::AskFileName(QString &value)
{
    // A copy, so a cancelled input leaves the caller's value as it was.
    QString text = value;
    if (!m_context.Prompts.InputText(this, LangTextPlain(100564), LangText(100564), text))
        return false;
    value = text;
    return true;
}

void TConfigPage::AskFileName(const char *section, const char *key, QLabel *shown)
{
    QString path = m_config.Text(L1(section), L1(key));
    if (!AskFileName(path))
        return;
    m_config.SetText(L1(section), L1(key), path);
    // The label changes only when the input was accepted.
    shown->setText(path);
}

void TConfigPage::ShowError(const QString &text)
{
    m_context.Prompts.ShowError(this, text, LangText(1));
}

} // namespace kvl
