#pragma once
// The alert matrix of the alerts page: nine rows of conditions, four action columns whose
// cells are pictures of check boxes bound to the agent configuration's "Yes"/"No" keys.
// The cells are painted by the view, not by item check states, and a click flips a box
// only on its picture (AlertMatrixHitTest).
#include "foundation/widgets/res_listview.h"
#include "hostconfig/model/agent_config.h"
#include "hostconfig/model/alert_rules.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QStyledItemDelegate>
#include <array>

namespace kvl {

class TAlertMatrixModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Column 0 is the caption, columns 1 to 4 the actions.
    static constexpr int ColumnCount = 1 + AlertActionCount;
    // The box state of an action cell: true, false, or nothing on a heading.
    static constexpr int BoxRole = Qt::UserRole + 1;

    explicit TAlertMatrixModel(TAgentConfig &config, QObject *parent = nullptr);

    // The fixed captions from the numbered texts.
    void SetLanguage();
    void SetCaption(int row, const QString &caption);
    void SetIcon(int row, const QIcon &icon);
    // The configuration changed outside the matrix.
    void Reload();
    bool Checked(int row, int action) const;
    // The user flips a box; false on a heading.
    bool Toggle(int row, int action);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    TAgentConfig &m_config;
    std::array<QString, AlertMatrixRowCount> m_captions;
    std::array<QIcon, AlertMatrixRowCount> m_icons;
};

// Paints the action cells: the box picture centred at the row's top.
class TAlertMatrixDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TAlertMatrixDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QPixmap m_checked, m_unchecked;
};

class TAlertMatrixView : public TResListview {
    Q_OBJECT
public:
    explicit TAlertMatrixView(TAlertMatrixModel &model, QWidget *parent = nullptr);
    // The rows and columns as the click sees them.
    TAlertMatrixGeometry Geometry() const;
    // The captions column as wide as its longest row caption needs, never below its designed
    // width: the temperature rows carry the thresholds and the unit, a translation is longer.
    void FitCaptionColumn();

Q_SIGNALS:
    void BoxToggled(int row, int action);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    TAlertMatrixModel &m_model;
};

} // namespace kvl
