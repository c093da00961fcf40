// The left panel of the main window (its four collapsible sections with the filters and
// the summary), its colours, the splitter positions of the window state, and what the
// window does when it is shown.
#include "console/drive_list_view.h"
#include "console/main_form.h"
#include "foundation/widgets/drawing.h"
#include "foundation/widgets/shrink_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace kvl {

namespace {

// Colours of the design, stored as 0x00BBGGRR.
constexpr quint32 kLeftPanelColor = 14653050;  // the panel behind the sections, also their headers
constexpr quint32 kSectionBodyColor = 16311512; // the body of a section

template <typename T>
T *Named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

void Fill(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

} // namespace

QWidget *TFormKVLS::BuildLeftPanel(QWidget *parent)
{
    // The sections scroll when the window is lower than they are tall: they never hold
    // the window at a height of their own.
    auto *scroller = Named(new QScrollArea(parent), "PanelLeft");
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *left = Named(new QWidget(scroller), "PanelLeftBody");
    left->setAutoFillBackground(true);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 4, 4, 4);
    leftLayout->setSpacing(6);
    const auto section = [&](const char *name) {
        auto *panel = Named(new TShrinkPanel(left), name);
        panel->setAutoFillBackground(true);
        leftLayout->addWidget(panel);
        auto *grid = new QGridLayout(panel);
        // The section keeps its header clear itself.
        grid->setContentsMargins(6, 4, 6, 6);
        grid->setVerticalSpacing(3);
        grid->setColumnStretch(1, 1);
        return std::pair{panel, grid};
    };
    // A caption with its value beside it.
    const auto row = [](QWidget *panel, QGridLayout *grid, const char *caption, const char *value) {
        const int at = grid->rowCount();
        grid->addWidget(Named(new QLabel(panel), caption), at, 0);
        auto *label = Named(new QLabel(panel), value);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, at, 1);
    };
    const auto heading = [](QWidget *panel, QGridLayout *grid, const char *name) {
        auto *label = Named(new QLabel(panel), name);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        grid->addWidget(label, grid->rowCount(), 0, 1, 2);
    };

    // The tasks: the text filter, the search and the two list switches.
    auto [tasks, tasksGrid] = section("ShrinkPanel1");
    tasksGrid->addWidget(Named(new QLabel(tasks), "LabelTextFilter"), 0, 0, 1, 2);
    tasksGrid->addWidget(Named(new QLineEdit(tasks), "EditTextFilter"), 1, 0, 1, 2);
    tasksGrid->addWidget(Named(new QLabel(tasks), "LabelSearch"), 2, 0, 1, 2);
    auto *searchRow = new QHBoxLayout();
    auto *search = Named(new QComboBox(tasks), "ComboBox1");
    search->setEditable(true);
    search->setInsertPolicy(QComboBox::NoInsert);
    search->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    search->setMinimumContentsLength(8);
    auto *searchButton = Named(new QToolButton(tasks), "Image1");
    searchButton->setText(QStringLiteral("\u2192"));
    searchRow->addWidget(search, 1);
    searchRow->addWidget(searchButton);
    tasksGrid->addLayout(searchRow, 3, 0, 1, 2);
    tasksGrid->addWidget(Named(new QCheckBox(tasks), "CheckBoxArchived"), 4, 0, 1, 2);
    tasksGrid->addWidget(Named(new QCheckBox(tasks), "CheckBoxOnline"), 5, 0, 1, 2);

    // The counts, then the averages and the worst values, each under its own header, so
    // that the temperature and health of each say what they are.
    auto [summary, summaryGrid] = section("ShrinkPanel2");
    heading(summary, summaryGrid, "Label6");
    row(summary, summaryGrid, "Label10", "LabelHosts");
    row(summary, summaryGrid, "Label17", "LabelOnline");
    heading(summary, summaryGrid, "Label23");
    row(summary, summaryGrid, "Label11", "LabelDisks");
    row(summary, summaryGrid, "Label12", "LabelFail");
    row(summary, summaryGrid, "Label13", "LabelPerfect");
    auto [averages, averagesGrid] = section("ShrinkPanel3");
    row(averages, averagesGrid, "Label5", "LabelAvgTemp");
    row(averages, averagesGrid, "Label14", "LabelAvgHealth");
    auto [worst, worstGrid] = section("ShrinkPanel4");
    row(worst, worstGrid, "LabelWorstTempCaption", "LabelWorstTemp");
    row(worst, worstGrid, "LabelWorstHealthCaption", "LabelWorstHealth");
    row(worst, worstGrid, "LabelWorstPerfCaption", "LabelWorstPerf");
    leftLayout->addStretch();
    scroller->setWidget(left);
    // As wide as the sections need, so that no caption is cut.
    scroller->setMinimumWidth(left->minimumSizeHint().width() + scroller->verticalScrollBar()->sizeHint().width());
    return scroller;
}

void TFormKVLS::ApplyLeftPanelColours()
{
    auto *scroller = findChild<QScrollArea *>(QStringLiteral("PanelLeft"));
    QWidget *left = scroller->widget();
    Fill(left, QPalette::Window, ColorFromWinRGB(kLeftPanelColor));
    Fill(scroller->viewport(), QPalette::Window, ColorFromWinRGB(kLeftPanelColor));
    for (TShrinkPanel *panel : left->findChildren<TShrinkPanel *>()) {
        Fill(panel, QPalette::Window, ColorFromWinRGB(kSectionBodyColor));
        Fill(panel->Header(), QPalette::Midlight, ColorFromWinRGB(kLeftPanelColor));
    }
}

TShrinkPanel *TFormKVLS::LeftSection(int index) const
{
    return findChild<TShrinkPanel *>(QStringLiteral("ShrinkPanel%1").arg(index + 1));
}

void TFormKVLS::ApplySplitterSizes()
{
    // The stored widths are those of the panels; the rest goes to their neighbours.
    const TWindowState &state = m_core.WindowState();
    auto *main = findChild<QSplitter *>(QStringLiteral("SplitterMain"));
    auto *right = findChild<QSplitter *>(QStringLiteral("SplitterRight"));
    const int width = main->width() - main->handleWidth();
    const int height = right->height() - right->handleWidth();
    if (state.LRW > 0 && width > state.LRW)
        main->setSizes({state.LRW, width - state.LRW});
    if (state.UDH > 0 && height > state.UDH)
        right->setSizes({state.UDH, height - state.UDH});
}

void TFormKVLS::SavePanelState()
{
    TWindowState &state = m_core.WindowState();
    auto *main = findChild<QSplitter *>(QStringLiteral("SplitterMain"));
    auto *right = findChild<QSplitter *>(QStringLiteral("SplitterRight"));
    // A hidden left panel has no width of its own: the last one shown stays.
    if (main->widget(0)->isVisible())
        state.LRW = main->sizes().value(0, state.LRW);
    if (right->widget(0)->isVisible() && m_chosenListHeight > 0)
        state.UDH = m_chosenListHeight;
    for (int i = 0; i < int(state.LPanel.size()); ++i)
        if (TShrinkPanel *panel = LeftSection(i))
            state.LPanel[size_t(i)] = panel->Expand();
}

void TFormKVLS::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    if (!m_splittersPlaced) {
        m_splittersPlaced = true;
        ApplySplitterSizes();
    }
    FormShow();
}

void TFormKVLS::FormShow()
{
    // With drives listed the list takes the keys, and a drive is chosen, so that the
    // commands on "the selected drive" act on one from the start.
    QAbstractItemModel *rows = m_driveList->model();
    if (rows->rowCount() == 0 || !m_driveList->isVisible())
        return;
    m_driveList->setFocus();
    if (!m_driveList->selectionModel()->hasSelection())
        m_driveList->selectionModel()->setCurrentIndex(rows->index(0, 0), QItemSelectionModel::ClearAndSelect
                                                                              | QItemSelectionModel::Rows);
}

} // namespace kvl
