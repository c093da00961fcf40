#pragma once
// The pushed-host filter dialog's list as plain logic: one line per pushed host record,
// five comma fields (excluded flag, host name, Windows version, description, host key),
// with its sort, toggles and description edits, and what each row shows. The dialog's
// widgets only present it; tests drive it without them.
#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <optional>

namespace kvl {

class THostList;

inline constexpr int GUIDFieldExcluded = 1;
inline constexpr int GUIDFieldHostName = 2;
inline constexpr int GUIDFieldWindowsVersion = 3;
inline constexpr int GUIDFieldDescription = 4;
inline constexpr int GUIDFieldHostKey = 5;

// Rows are sorted on loading only below this many; larger lists keep record order until
// a header is clicked.
inline constexpr int GUIDSortLimit = 5000;
// Rows are tinted in bands of this many.
inline constexpr int GUIDRowBand = 3;
inline constexpr quint32 GUIDBandColor = 0xF3F3F3; // RGB
inline constexpr quint32 GUIDPlainColor = 0xFFFFFF;

// Images of the list: the check boxes of rows and the sort marks of headers.
enum TGUIDImage { GUIDImageNone = 0, GUIDImageChecked = 1, GUIDImageUnchecked = 2, GUIDImageAscending = 3,
                  GUIDImageDescending = 4 };

class TGUIDList {
public:
    // One line per record of the list whose key is a pushed host's, checked when the key
    // is a field of guids (any case).
    void LoadGUIDList(const THostList &hosts, const QString &guids);
    const QStringList &Lines() const { return GUIDLines; }
    int Count() const { return int(GUIDLines.size()); }
    QString Field(int index, int field) const;

    // The keys of the checked lines in list order, joined with ","; empty when none.
    QString GetSelectedGUIDs() const;
    QStringList SelectedKeys() const;
    QStringList AllKeys() const;
    // Field 4 of the first line whose key equals the key exactly; empty when none.
    QString GetGUIDDescription(const QString &key) const;

    void ToggleItemSelected(int index);
    void SelectAll(bool value);
    // What the description input offers: the description, or the typed text when the
    // line has none (the typed text is dropped on a line with one).
    QString OfferedDescription(int index, const QString &initialText) const;
    void SetDescription(int index, const QString &description);

    // Sorting: column 0 host name, 1 Windows version, 2 description.
    int GUIDSortColumn = 0;
    int GUIDSortDirection = 1;
    void OrderGUIDList();
    void HeaderClicked(int column);
    // The header image of a column: the sort mark of the sort column, once sorted.
    TGUIDImage HeaderImage(int column) const;

    TGUIDImage RowImage(int index) const;
    quint32 RowColor(int index) const;

    // Where a mouse press on a row acts: on the check box (between indent and indent + 1
    // image widths) and on the description column.
    struct TPressAction {
        bool Toggle = false;
        bool EditDescription = false;
    };
    static TPressAction PressAction(int x, int indent, int imageWidth, int width0, int width1, int width2);

private:
    QStringList GUIDLines;
    bool m_sorted = false;
};

// The list as an item model for the view: three columns, the check box image as the
// decoration of column 0, the band colour as the background.
class TGUIDListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TGUIDListModel(TGUIDList &list, QObject *parent = nullptr);
    // Column captions, set by the dialog from its texts.
    QStringList Captions;
    // The pictures of the images; empty ones leave the decoration out.
    std::function<QVariant(TGUIDImage)> ImageOf;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Changes the list as a whole (loading, sorting) with the view told around it.
    void Reset(const std::function<void()> &change);
    // One row changed.
    void RowChanged(int row);

private:
    TGUIDList &m_list;
};

} // namespace kvl
