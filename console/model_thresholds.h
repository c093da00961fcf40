#pragma once
// The rows of one per-model threshold list (temperature in degrees Celsius, or health in
// percent) as the model thresholds dialog edits them. A row keeps its entry exactly as it
// was stored until the user changes it, so that saving an unchanged list gives the same
// text back: no value is rounded through the display unit, no entry without values gains
// zeros. The first matching entry counts, so sorting the view never changes the list's
// own order: saving keeps the order of the file, new entries at its end.
#include <QList>
#include <QString>

namespace kvl {

enum class TModelListKind { Temperature = 1, Health = 2 };

struct TModelThresholdRow {
    QString Mask;
    // The stored values: degrees Celsius or percent; empty when the entry has none.
    QString Warning;
    QString Critical;
    // The entry as stored; empty once the row was edited (or for a new row).
    QString Stored;
};

class TModelThresholdList {
public:
    TModelThresholdList(TModelListKind kind, int tempUnit);

    TModelListKind Kind() const { return m_kind; }
    // The unit shown after the values: the temperature suffix of the display unit, or "%".
    QString UnitText() const;

    void LoadModelList(const QString &text);
    QString SaveModelList() const;

    int Count() const { return int(m_rows.size()); }
    // Rows by their place in the list.
    const TModelThresholdRow &Row(int i) const { return m_rows[i]; }
    // The list index of the row shown at a place of the sorted view.
    int ViewRow(int position) const { return m_order.value(position, -1); }
    // A stored value as shown: converted to the display unit for temperatures; empty
    // when there is none; a value that is no number as it stands.
    QString ShownValue(const QString &stored) const;
    // Mask, then the two values each followed by a blank and the unit (empty without value).
    QString CellText(int row, int column) const;

    // The values a new entry starts with (display unit): the program-wide limits.
    void NewEntryValues(int yelTemp, int redTemp, int hiCond, int loCond, QString &warning, QString &critical) const;
    // What EditModelEntry checks: a mask that is not blank, values that are empty or whole
    // numbers. The reason when refused.
    static QString Validate(const QString &mask, const QString &warning, const QString &critical);
    // Sets a row (row -1 adds one) from the texts the user confirmed, values in the
    // display unit; a value left as shown keeps its stored form. False when refused.
    bool EditModelEntry(int row, const QString &mask, const QString &warning, const QString &critical);
    void Delete(const QList<int> &rows);

    // A header click: that column, direction negated on every click; then the view is sorted.
    void ColumnClick(int column);
    void OrderModelList();
    int SortColumn() const { return m_sortColumn; }
    int SortDirection() const { return m_sortDirection; }
    void SetSort(int column, int direction);

private:
    int Compare(const TModelThresholdRow &a, const TModelThresholdRow &b) const;
    QString StoredValue(const QString &shown, const QString &previous) const;

    TModelListKind m_kind;
    int m_tempUnit;
    QList<TModelThresholdRow> m_rows;
    QList<int> m_order;
    int m_sortColumn = 0;
    int m_sortDirection = 1;
};

} // namespace kvl
