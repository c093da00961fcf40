#pragma once
// What the source files of the configuration dialogs share: the page captions and
// pictures, the event type list's items and the naming helper of their controls.
#include "console/configuration_model.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QPushButton>
#include <QWidget>
#include <type_traits>

namespace kvl {

inline constexpr int kConfigurationPageCount = 7;
QString ConfigurationPageCaption(int page);
QIcon ConfigurationPageImage(int page);

// A control with its name; buttons never take Enter from the dialog's default button.
template <typename T>
T *MakeNamed(QWidget *parent, const char *name)
{
    T *widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    if constexpr (std::is_base_of_v<QPushButton, T>)
        widget->setAutoDefault(false);
    return widget;
}

// The event types: a check mark for logging in the first column, the alert kinds as a
// link in the second.
class TEventTypeItems : public QAbstractTableModel {
public:
    TEventTypeItems(TConfigurationModel &model, QObject *parent);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Refresh();

private:
    TConfigurationModel &m_model;
};

} // namespace kvl
