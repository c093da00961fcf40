#pragma once
// The drive list as an item model: one row per DriveIndexList entry, cells computed from
// the records when asked, nothing kept per row. Its row count changes only through the
// display's announcements, so a view never meets a count that changed unsignalled.
#include "core/model/drive_list_display.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace kvl {

class TDriveListModel : public QAbstractTableModel, public IDriveListObserver {
    Q_OBJECT
public:
    // The hint of a cell (GetPDHintText), CR-separated lines.
    static constexpr int HintRole = Qt::UserRole + 1;
    // The TCellStyle image index of a cell (int), ImageNone for none.
    static constexpr int ImageRole = Qt::UserRole + 2;

    explicit TDriveListModel(TDriveListDisplay &display, QObject *parent = nullptr);
    ~TDriveListModel() override;

    TDriveListDisplay &Display() { return m_display; }
    void SetCaptions(const QStringList &captions);
    QString Caption(int column) const { return m_captions.value(column); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Rows never have children: the view need not ask each of them.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The drive of a row; null outside the announced rows or for a stale entry.
    PDriveRecord DriveAt(int row) const;

    void DriveListAboutToChange(TDriveListChange change) override;
    void DriveListChanged(TDriveListChange change) override;

private:
    // What the header shows besides its captions: the sort mark and the texts its columns
    // are widened to. A header change makes the view lay out every row again, so it is
    // announced only when one of them changed.
    QStringList HeaderState() const;

    TDriveListDisplay &m_display;
    QStringList m_headerState;
    QStringList m_captions;
    int m_rows = 0;
    // Persistent indexes and their drives across a re-order.
    QModelIndexList m_savedIndexes;
    QList<const TDriveRecord *> m_savedDrives;
};

} // namespace kvl
