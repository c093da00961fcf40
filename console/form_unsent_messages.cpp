/*
 * Shows the alert mails still queued, one line per row, and lets the user send the whole queue or
 * remove chosen lines. The model copies the queue's lines on each Refresh. UnsentViewState works
 * out the buttons, hint and last-attempt text from the queue and settings, and ApplyState puts
 * them on the controls. UpdateMessageDisplay refreshes the model, widens the column, keeps the
 * current row and then applies that state. A send sets m_waiting until Finished clears it, and the
 * one-shot connection m_wait carries the finish signal of either the sender or the queue; each
 * handler disconnects it before it acts.
 */
#include "console/form_unsent_messages.h"

#include "console/main_images.h"
#include "console/small_dialogs.h"
#include "core/alerts/mail_queue.h"
#include "core/alerts/smtp_sender.h"
#include "core/server/settings.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/drawing.h"
#include "foundation/widgets/form_tools.h"
#include "foundation/widgets/context_help.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kvl {

namespace {

constexpr int kTextCaption = 200163;
constexpr int kTextLastAttempt = 200164;
constexpr int kTextSend = 547;
constexpr int kTextClear = 100522;
constexpr int kTextClose = 19;
constexpr int kTextOneMail = 200236;
constexpr int kTextResultTitle = 127;
constexpr int kTextSent = 143;
constexpr int kTextSendError = 142;
constexpr int kColumnWidth = 615;
constexpr int kColumnMargin = 100;

} // namespace

TUnsentMessagesModel::TUnsentMessagesModel(const TMailQueue &queue, QObject *parent)
    : QAbstractListModel(parent), m_queue(queue)
{
}

int TUnsentMessagesModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invisible root has rows, so any valid parent reports none and the
    // view shows no children.
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant TUnsentMessagesModel::data(const QModelIndex &index, int role) const
{
    // An invalid index, or one out of range or from another model, gets an empty variant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The tooltip repeats the line so that a line wider than the column can still be read
        // whole.
        return m_lines.at(index.row());
    case Qt::DecorationRole:
        return MainImage(RowImage);
    case Qt::BackgroundRole:
        // Rows are tinted in alternating bands of three: row 4 gives 4 % 6 = 4, which is at least
        // 3, so it gets BandColor; row 7 gives 1 and stays white.
        return ColorFromWinRGB(index.row() % 6 >= 3 ? BandColor : 0xFFFFFF);
    default:
        return {};
    }
}

void TUnsentMessagesModel::Refresh()
{
    // The reset makes every view drop its indexes, because the whole list is replaced rather than
    // rows being inserted or removed.
    beginResetModel();
    m_lines = m_queue.MailQueue();
    endResetModel();
}

TUnsentViewState UnsentViewState(const TMailQueue &queue, const TServerSettings &settings)
{
    TUnsentViewState state;
    // Send and Clear both need at least one queued line, so an empty queue disables both.
    state.CanSend = state.CanClear = !queue.MailQueue().isEmpty();
    // The hint is set only when the settings ask for one mail and the queue's sent flag is up;
    // otherwise it stays empty, which clears the tooltips.
    if (settings.MailOneMail && queue.MailSentFlag())
        state.ButtonHint = LangText(kTextOneMail);
    // With no valid last send time, LastSendText stays empty and ApplyState hides both labels.
    if (queue.LastSendTime().isValid())
        state.LastSendText = FormatQueueTime(queue.LastSendTime());
    return state;
}

TFormUnsentMessages::TFormUnsentMessages(TMailQueue &queue, const TServerSettings &settings, QWidget *parent)
    : QDialog(parent), m_queue(queue), m_settings(settings), m_model(queue)
{
    setObjectName(QStringLiteral("FormUnsentMessages"));
    SetHelpContext(this, 1022);
    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderHidden(true);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setModel(&m_model);
    m_list->header()->setStretchLastSection(false);
    // The column starts at a fixed width; UpdateMessageDisplay only ever widens it.
    m_list->header()->resizeSection(0, kColumnWidth);
    m_label1 = new QLabel(this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label2 = new QLabel(this);
    m_label2->setObjectName(QStringLiteral("Label2"));
    m_send = new QPushButton(this);
    m_send->setObjectName(QStringLiteral("XiButton3"));
    m_clear = new QPushButton(this);
    m_clear->setObjectName(QStringLiteral("XiButton2"));
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("XiButton1"));

    auto *top = new QHBoxLayout;
    top->addWidget(m_label1);
    top->addWidget(m_label2);
    top->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_send);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    resize(660, 400);

    connect(m_send, &QPushButton::clicked, this, &TFormUnsentMessages::SendClick);
    connect(m_clear, &QPushButton::clicked, this, &TFormUnsentMessages::ClearClick);
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);
    // Changes made while the window is hidden are skipped; showEvent reads the queue again anyway.
    connect(&m_queue, &TMailQueue::QueueChanged, this, [this] {
        if (isVisible())
            UpdateMessageDisplay();
    });
    // By default a success shows an information box and a failure a warning; tests replace this
    // function.
    ShowResult = [this](bool ok, const QString &title, const QString &text) {
        if (ok)
            QMessageBox::information(this, title, text);
        else
            QMessageBox::warning(this, title, text);
    };
    FixFormFont(this, IsJapaneseUI());
}

void TFormUnsentMessages::DisplayLangItems()
{
    setWindowTitle(LangText(kTextCaption));
    m_label1->setText(LangText(kTextLastAttempt));
    m_send->setText(LangText(kTextSend));
    m_clear->setText(LangText(kTextClear));
    m_cancel->setText(LangText(kTextClose));
}

void TFormUnsentMessages::showEvent(QShowEvent *event)
{
    DisplayLangItems();
    UpdateMessageDisplay();
    // The first row is selected on show so that Delete or Clear acts on a line without a click.
    if (m_model.rowCount() > 0) {
        const QModelIndex first = m_model.index(0);
        m_list->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
    }
    QDialog::showEvent(event);
}

void TFormUnsentMessages::UpdateMessageDisplay()
{
    // The current index is taken before Refresh because the reset invalidates it; only its row
    // number is used afterwards.
    const QModelIndex current = m_list->currentIndex();
    m_model.Refresh();
    int widest = 0;
    const QFontMetrics metrics = m_list->fontMetrics();
    for (const QString &line : m_queue.MailQueue())
        widest = qMax(widest, metrics.horizontalAdvance(line));
    // The column grows to the widest line plus the margin and never shrinks: a widest line of 700
    // px gives 800 > 615, so the section becomes 800, and it stays 800 when shorter lines follow.
    if (widest + kColumnMargin > m_list->header()->sectionSize(0))
        m_list->header()->resizeSection(0, widest + kColumnMargin);
    // The row is clamped to the new last row, so row 5 with 3 lines left becomes row 2; NoUpdate
    // moves the focus without changing the selection.
    if (current.isValid() && m_model.rowCount() > 0)
        m_list->selectionModel()->setCurrentIndex(m_model.index(qMin(current.row(), m_model.rowCount() - 1)),
                                                  QItemSelectionModel::NoUpdate);
    ApplyState();
}

void TFormUnsentMessages::ApplyState()
{
    const TUnsentViewState state = UnsentViewState(m_queue, m_settings);
    m_label2->setText(state.LastSendText);
    m_label1->setVisible(!state.LastSendText.isEmpty());
    m_label2->setVisible(!state.LastSendText.isEmpty());
    // Send stays disabled while waiting so a second send cannot start; Clear stays usable.
    m_send->setEnabled(state.CanSend && !m_waiting);
    m_clear->setEnabled(state.CanClear);
    for (QPushButton *button : {m_send, m_clear, m_cancel})
        button->setToolTip(state.ButtonHint);
}

void TFormUnsentMessages::SendClick()
{
    // This also covers direct calls, since the disabled button already blocks clicks.
    if (m_waiting)
        return;
    m_queue.ClearMailSentFlag();
    m_waiting = true;
    ApplyState();
    if (m_queue.SendRunning()) {
        // Another mail is on its way (the queue's own, or a test mail): its end decides
        // whether this queue still has to go.
        m_wait = connect(&m_queue.Sender(), &TMailSender::SendFinished, this, [this] {
            disconnect(m_wait);
            if (m_queue.MailQueue().isEmpty())
                Finished(true);
            else
                StartSend();
        });
        return;
    }
    StartSend();
}

void TFormUnsentMessages::StartSend()
{
    m_queue.ClearMailSentFlag();
    // The connection is made before ProcessMailQueue, so a finish emitted during that call is
    // still caught.
    m_wait = connect(&m_queue, &TMailQueue::SendFinished, this, [this](bool ok) {
        disconnect(m_wait);
        Finished(ok);
    });
    // Incomplete mail settings start nothing: that is a failure to tell, not a success.
    if (!m_queue.ProcessMailQueue(true)) {
        // Dropping the connection keeps a later finish from the queue from calling Finished a
        // second time.
        disconnect(m_wait);
        Finished(false);
    }
}

void TFormUnsentMessages::Finished(bool ok)
{
    // Waiting is cleared before the refresh so that ApplyState enables Send again.
    m_waiting = false;
    UpdateMessageDisplay();
    ShowResult(ok, LangTextPlain(kTextResultTitle), LangTextPlain(ok ? kTextSent : kTextSendError));
    // Only a success closes the window; after a failure it stays open with the queue shown, ready
    // for a retry or a Clear.
    if (ok)
        close();
}

void TFormUnsentMessages::ClearClick()
{
    m_queue.ClearMailSentFlag();
    // The focused row is remembered before the removal so the focus can return near it afterwards.
    const int focused = m_list->currentIndex().row();
    QList<int> rows;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        rows.append(index.row());
    // When the queue reports no removal, only the control states are refreshed and the list is
    // left as it is.
    if (!m_queue.RemoveMailQueueLines(rows)) {
        ApplyState();
        return;
    }
    UpdateMessageDisplay();
    const int count = m_model.rowCount();
    if (count > 0) {
        // The focused row is clamped to what remains: row 4 with 2 lines left goes to row 1, and
        // no focus (-1) goes to row 0.
        const int row = qBound(0, focused, count - 1);
        m_list->selectionModel()->setCurrentIndex(m_model.index(row), QItemSelectionModel::ClearAndSelect);
    }
}

void TFormUnsentMessages::hideEvent(QHideEvent *event)
{
    // Closing, Escape and the window manager all end in a hide: sending is re-armed.
    m_queue.ClearMailSentFlag();
    QDialog::hideEvent(event);
}

void TFormUnsentMessages::keyPressEvent(QKeyEvent *event)
{
    // Delete works like Clear and is accepted so the base dialog does not handle it as well.
    if (event->key() == Qt::Key_Delete) {
        ClearClick();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kvl
