/*
 * Holds one per-model threshold list as rows in file order, together with m_order, a list of row
 * indexes that the view uses to show them sorted. LoadModelList splits the comma-separated text
 * into mask:warning:critical entries and keeps each raw field in Stored; SaveModelList writes
 * Stored back for untouched rows and rebuilds only the edited ones. Values stay in Celsius or
 * percent, and ShownValue and StoredValue convert them at the display boundary. Loading, editing,
 * deleting and column clicks all end in OrderModelList; SetSort does not, so a caller runs
 * OrderModelList after it.
 */
#include "console/model_thresholds.h"

#include "core/model/thresholds.h"
#include "core/server/settings.h"
#include "foundation/fields.h"

#include <QRegularExpression>
#include <algorithm>

namespace kvl {

namespace {

const QChar kColon = QLatin1Char(':');

bool IsWholeNumber(const QString &text, int *value = nullptr)
{
    // One to nine digits keep toInt inside int range; "+5", " 5" and "5.0" do not count as
    // numbers.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]{1,9}$"));
    if (!number.match(text).hasMatch())
        return false;
    if (value)
        *value = text.toInt();
    return true;
}

// The leading whole number of a cell ("45 °C" gives 45); 0 without one.
int LeadingInteger(const QString &text)
{
    // Leading blanks are allowed and anything after the number is ignored, so a shown cell such as
    // "45 °C" still sorts by its number.
    static const QRegularExpression lead(QStringLiteral("^\\s*(-?[0-9]{1,9})"));
    const QRegularExpressionMatch m = lead.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

TModelThresholdList::TModelThresholdList(TModelListKind kind, int tempUnit) : m_kind(kind), m_tempUnit(tempUnit) {}

QString TModelThresholdList::UnitText() const
{
    return m_kind == TModelListKind::Temperature ? GetTempUnitSuffix(m_tempUnit) : QStringLiteral("%");
}

void TModelThresholdList::LoadModelList(const QString &text)
{
    m_rows.clear();
    const int count = CountFields(text);
    // Fields are numbered from 1; a count of 0 leaves the list empty.
    for (int i = 1; i <= count; ++i) {
        TModelThresholdRow row;
        row.Stored = GetFieldRaw(text, i);
        const QString entry = GetField(text, i);
        row.Mask = GetField(entry, 1, kColon);
        // Only the values are trimmed here; a mask keeps its blanks until the row is edited.
        row.Warning = GetField(entry, 2, kColon).trimmed();
        row.Critical = GetField(entry, 3, kColon).trimmed();
        m_rows.append(row);
    }
    OrderModelList();
}

QString TModelThresholdList::SaveModelList() const
{
    QStringList parts;
    for (const TModelThresholdRow &row : m_rows) {
        if (!row.Stored.isEmpty()) {
            parts.append(row.Stored);
            continue;
        }
        // The mask is quoted against ":" and the whole entry against ",". For example, mask "A,B"
        // with values 50 and 60 builds "A,B:50:60", which is then quoted as one field.
        const QString entry = QuoteFieldIfNeeded(row.Mask, kColon) + kColon + row.Warning + kColon + row.Critical;
        parts.append(QuoteFieldIfNeeded(entry, QLatin1Char(',')));
    }
    return parts.join(QLatin1Char(','));
}

QString TModelThresholdList::ShownValue(const QString &stored) const
{
    int value = 0;
    // An empty value or one that is not a number is returned as it stands.
    if (!IsWholeNumber(stored, &value))
        return stored;
    return QString::number(m_kind == TModelListKind::Temperature ? ConvertTemp(value, m_tempUnit) : value);
}

QString TModelThresholdList::CellText(int row, int column) const
{
    const TModelThresholdRow &r = m_rows[row];
    if (column == 0)
        return r.Mask;
    const QString shown = ShownValue(column == 1 ? r.Warning : r.Critical);
    // For a health list, a stored "90" shows as "90 %"; an entry without a value shows an empty
    // cell with no unit.
    return shown.isEmpty() ? QString() : shown + QLatin1Char(' ') + UnitText();
}

void TModelThresholdList::NewEntryValues(int yelTemp, int redTemp, int hiCond, int loCond, QString &warning,
                                         QString &critical) const
{
    // The temperature limits of the settings are already in the display unit.
    const bool temperature = m_kind == TModelListKind::Temperature;
    warning = QString::number(temperature ? yelTemp : hiCond);
    critical = QString::number(temperature ? redTemp : loCond);
}

QString TModelThresholdList::Validate(const QString &mask, const QString &warning, const QString &critical)
{
    // An empty result means the input is accepted; otherwise the result is "mask" or the offending
    // value.
    if (mask.trimmed().isEmpty())
        return QStringLiteral("mask");
    for (const QString &value : {warning.trimmed(), critical.trimmed()})
        if (!value.isEmpty() && !IsWholeNumber(value))
            return value;
    return QString();
}

QString TModelThresholdList::StoredValue(const QString &shown, const QString &previous) const
{
    const QString typed = shown.trimmed();
    // A value typed back exactly as it was shown keeps its stored form, so a temperature is not
    // rounded through the display unit and back.
    if (typed == ShownValue(previous))
        return previous;
    if (m_kind != TModelListKind::Temperature || typed.isEmpty())
        return typed;
    // Validation has already passed, so typed is a whole number here and toInt reads it fully.
    return QString::number(ConvertTempBack(typed.toInt(), m_tempUnit));
}

bool TModelThresholdList::EditModelEntry(int row, const QString &mask, const QString &warning, const QString &critical)
{
    // Any negative row appends a new entry; a row past the end is refused.
    if (row >= Count())
        return false;
    TModelThresholdRow edited = row >= 0 ? m_rows[row] : TModelThresholdRow();
    const TModelThresholdRow before = edited;
    // A value left as it was shown passes as it was stored, number or not.
    const auto checked = [this](const QString &typed, const QString &stored) {
        // An unchanged value is blanked for validation only, so an old entry that is not a number
        // does not block editing its mask.
        return typed.trimmed() == ShownValue(stored) ? QString() : typed;
    };
    if (!Validate(mask, checked(warning, before.Warning), checked(critical, before.Critical)).isEmpty())
        return false;
    edited.Mask = mask.trimmed();
    edited.Warning = StoredValue(warning, before.Warning);
    edited.Critical = StoredValue(critical, before.Critical);
    // Only an existing row that ends up identical keeps its Stored text; a new row has none
    // anyway.
    const bool same = row >= 0 && edited.Mask == before.Mask && edited.Warning == before.Warning
                      && edited.Critical == before.Critical;
    if (!same)
        edited.Stored.clear();
    if (row >= 0)
        m_rows[row] = edited;
    else
        m_rows.append(edited);
    OrderModelList();
    return true;
}

void TModelThresholdList::Delete(const QList<int> &rows)
{
    QList<int> sorted = rows;
    // Removal runs from the highest index down so that earlier indexes stay valid; duplicates are
    // dropped and indexes out of range are ignored.
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int row : sorted)
        if (row >= 0 && row < Count())
            m_rows.removeAt(row);
    OrderModelList();
}

void TModelThresholdList::SetSort(int column, int direction)
{
    m_sortColumn = qBound(0, column, 2);
    m_sortDirection = direction < 0 ? -1 : 1;
}

void TModelThresholdList::ColumnClick(int column)
{
    m_sortColumn = qBound(0, column, 2);
    // The direction flips even when the click moves to another column; since it starts at 1, the
    // first click sorts descending.
    m_sortDirection = -m_sortDirection;
    OrderModelList();
}

int TModelThresholdList::Compare(const TModelThresholdRow &a, const TModelThresholdRow &b) const
{
    int result = 0;
    if (m_sortColumn == 0) {
        result = QString::compare(a.Mask, b.Mask, Qt::CaseInsensitive);
    } else {
        const auto value = [this](const TModelThresholdRow &r) {
            // Value columns sort by the shown number; an empty or non-numeric value counts as 0.
            return LeadingInteger(ShownValue(m_sortColumn == 1 ? r.Warning : r.Critical));
        };
        result = value(a) < value(b) ? -1 : value(a) > value(b) ? 1 : 0;
    }
    return result * m_sortDirection;
}

void TModelThresholdList::OrderModelList()
{
    m_order.clear();
    for (int i = 0; i < Count(); ++i)
        m_order.append(i);
    // The stable sort keeps equal rows in file order. Only m_order changes; m_rows keeps the
    // file's order for saving.
    std::stable_sort(m_order.begin(), m_order.end(), [this](int a, int b) { return Compare(m_rows[a], m_rows[b]) < 0; });
}

} // namespace kvl
