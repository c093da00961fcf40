/*
 * Builds the hot key page: an enable switch, a list of seven commands, and modifier boxes and a
 * key list that show the stored hot key of the chosen command. Each choice in the command list
 * goes through SelectCommand, which reads HotKeyModifiers and HotKeyKeys at index command - 1 and
 * converts them with HotKeyBoxes and HotKeyListPosition. The modifier boxes and the key list
 * ignore mouse and focus, so nothing on this page writes hot keys.
 */
#include "hostconfig/page_hot_keys.h"

#include "foundation/lang_text.h"
#include "hostconfig/model/editor_rules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kvl {

namespace {

// Removes the '&' shortcut markers, which a combo box item would show as plain characters.
QString Plain(int id)
{
    return LangText(id).remove(QLatin1Char('&'));
}

} // namespace

TPageHotKeys::TPageHotKeys(TConfigEditorContext &context, QWidget *parent) : TConfigPage(context, parent)
{
    auto *layout = new QVBoxLayout(this);
    m_enable = SwitchBox(305, "HotKey", "Enable");
    layout->addWidget(m_enable);
    m_commands = new QComboBox(this);
    m_commands->setObjectName(QStringLiteral("HotKeyCommand"));
    for (int i = 0; i < CommandCount; ++i)
        m_commands->addItem(QString());
    Caption([this] {
        // Position 5 has no single text; it is built from two texts in the line below.
        static const int ids[CommandCount] = {8, 124, 79, 96, 24, 0, 98};
        for (int i = 0; i < CommandCount; ++i)
            m_commands->setItemText(i, i == 5 ? Plain(22) + QStringLiteral(" / ") + Plain(23) : Plain(ids[i]).trimmed());
    });
    connect(m_commands, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 comes from a list with no current item; list position i is command i + 1.
        if (index >= 0)
            SelectCommand(index + 1);
    });
    auto *commandRow = new QHBoxLayout;
    commandRow->addWidget(Label(304));
    commandRow->addWidget(m_commands, 1);
    layout->addLayout(commandRow);

    // The agent takes hot keys as they are stored; an edit here would never reach the file,
    // so the controls only show the stored keys.
    constexpr int hintId = 313;
    auto *keyRow = new QHBoxLayout;
    m_ctrl = new QCheckBox(QStringLiteral("CTRL +"), this);
    m_alt = new QCheckBox(QStringLiteral("ALT +"), this);
    m_shift = new QCheckBox(QStringLiteral("SHIFT +"), this);
    m_win = new QCheckBox(QStringLiteral("WIN +"), this);
    for (QCheckBox *box : {m_ctrl, m_alt, m_shift, m_win}) {
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
        Caption([box] { box->setToolTip(LangText(hintId)); });
        keyRow->addWidget(box);
    }
    m_keys = new QComboBox(this);
    m_keys->setObjectName(QStringLiteral("HotKeyKey"));
    m_keys->addItems(HotKeyListNames());
    m_keys->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_keys->setFocusPolicy(Qt::NoFocus);
    Caption([this] { m_keys->setToolTip(LangText(hintId)); });
    keyRow->addWidget(m_keys);
    keyRow->addStretch(1);
    layout->addLayout(keyRow);
    layout->addStretch(1);
}

void TPageHotKeys::SelectCommand(int command)
{
    if (command < 1 || command > CommandCount)
        return;
    // Setting the list's index emits currentIndexChanged, which calls back here with the list
    // already matching, so the boxes are filled on that second pass and not twice.
    if (m_commands->currentIndex() != command - 1) {
        m_commands->setCurrentIndex(command - 1);  // comes back here through its signal
        return;
    }
    const THotKeyBoxes boxes = HotKeyBoxes(m_config.HotKeyModifiers[size_t(command - 1)]);
    m_ctrl->setChecked(boxes.Ctrl);
    m_alt->setChecked(boxes.Alt);
    m_shift->setChecked(boxes.Shift);
    m_win->setChecked(boxes.Win);
    // A key the list does not hold leaves the list as it is.
    const int position = HotKeyListPosition(m_config.HotKeyKeys[size_t(command - 1)]);
    if (position >= 0)
        m_keys->setCurrentIndex(position);
}

void TPageHotKeys::FormShown()
{
    // Resets the page to command 1 only while it is visible.
    if (isVisible())
        SelectCommand(1);
}

void TPageHotKeys::UpdateEnabling()
{
    const bool on = m_enable->isChecked();
    // The command list is disabled too, so no command can be chosen while hot keys are off.
    for (QWidget *w : std::initializer_list<QWidget *>{m_commands, m_ctrl, m_alt, m_shift, m_win, m_keys})
        w->setEnabled(on);
}

} // namespace kvl
