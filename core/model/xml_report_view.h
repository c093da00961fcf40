#pragma once
// The logic of the host details viewer: a host's stored report opened into the viewer's
// own document (repaired when it does not parse), the sections that concern only the
// agent removed, a header element put above every table, element names shown as the
// user-interface labels they stand for, and the texts of the tree's rows for hints,
// copies and the text export. No widgets: the window only presents.
#include "core/model/report_document.h"
#include "foundation/result.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <pugixml.hpp>

namespace kvl {

// The element put first into every element whose children carry attributes; its own
// attributes are the column names, each with its name as value.
inline constexpr char kHeaderElementName[] = "ADDED";
// Agents prefix element names that would begin with a digit.
inline constexpr char kDigitNamePrefix[] = "XN_";
// Width of one cell of a table row in the text forms.
inline constexpr int kXMLCellWidth = 29;
// The text export pads names with leaders to this width.
inline constexpr int kXMLExportNameWidth = 40;

// Opens a report into the viewer's document. A report that does not parse is logged
// ("xmlparse.txt" of the data folder: the parser's message, " : " and the file name),
// repaired and parsed once more; the error of that second parse is the result.
Status LoadXMLFile(TReportDocument &doc, const QString &fileName);

// How a report is opened for the viewer's texts.
struct TXMLViewOpening {
    // A larger file is refused unread.
    qint64 MaxBytes = kMaxReportFileBytes;
    // The window logs a report that needed repair each time the user opens it; a reader
    // that opens the same report at every refresh (the web view) would fill the log.
    bool LogParseError = true;
};

// Removes the agent's own sections (errors, drive events, thresholds, projects) from
// every report root and PCI device element at or after `node` (its following siblings
// and all their descendants).
void StripReportSections(pugi::xml_node node);

// Puts a header element first into every element whose children carry attributes. Its
// attributes are the children's attribute names, each once, in the order first seen.
void PrepareXML(pugi::xml_node root);

// Element names and the numbered texts they stand for. The agent makes an element name
// from a label with MakeXMLName; the list maps such names back to text numbers, so that
// a report shows in the user's language whatever language its agent wrote it in.
class TXMLTranslationList {
public:
    static constexpr int PairObject = 1000000;    // translate the English text of a pair
    static constexpr int EditionObjectBase = 100500; // + line of the project edition list

    // englishMain: numbered English texts, then "English=translation" pairs; edition:
    // the project edition's English texts. A name found twice keeps its first entry.
    void Build(const QStringList &englishMain, const QStringList &englishEdition);
    void Clear() { m_entries.clear(); }
    bool IsEmpty() const { return m_entries.isEmpty(); }
    // The label of an element name in the current language; empty when the name is not
    // listed or its text is empty. Names are matched without regard to case.
    QString Translate(const QString &xmlName) const;

private:
    struct TEntry {
        int Object = 0;
        QString Text;
    };
    QHash<QString, TEntry> m_entries; // by upper-cased name
};

// What the viewer knows about one report: its document and its translations. Node texts
// follow the rules of the viewer's tree, hints, copies and export.
class TXMLReportView {
public:
    // Loads the report, builds the translations when the language is not English,
    // strips the agent's sections and adds the header elements.
    Status Init(const QString &fileName, const TXMLViewOpening &opening = {});
    // The same steps for a report already in `doc` (for the language in `languageCode`).
    void Prepare(const QString &languageCode);

    TReportDocument &Document() { return m_doc; }
    pugi::xml_node RootNode() { return m_doc.Root(); }
    TXMLTranslationList &TranslationList() { return m_translations; }
    bool IsTranslating() const { return m_translating && !m_translations.IsEmpty(); }

    // The label for an element name: the name itself unless the language is not English
    // and the list knows it. Printer, processor and optical drive names end in a number
    // ("CPU_Type_Speed_1"): when the whole name is not listed, the name without its
    // number is, and the number follows the label after a blank.
    QString TranslateNameIfRequired(const QString &name) const;
    // The name shown for an element: without the digit prefix, translated.
    QString DisplayName(pugi::xml_node node) const;
    // The text of a node for a column (0 name, 1 value). A table row gives its attribute
    // values in fixed-width cells with `header` (the header row its translated column
    // names), else "name: value" each (one per line with `wrap`). With `wrap`, a text of
    // over 60 characters is broken at blanks about every 40.
    QString GetXMLNodeText(pugi::xml_node node, int column, bool header, bool wrap) const;
    // The text of one row: its name, or for a row with fewer than two attributes its
    // value (what "copy this value" copies).
    QString RowCopyText(pugi::xml_node node) const;
    // The lines of the text export of `node`, its following siblings and all their
    // descendants at `level` and deeper.
    void AddNodeText(pugi::xml_node node, int level, QStringList &lines) const;
    // The whole tree as export lines.
    QStringList ExportLines();
    // The export as Save writes it and "Copy entire page to clipboard" copies it: each
    // line ended by CR LF.
    QString ExportText();

private:
    QString NameLine(pugi::xml_node node) const;

    TReportDocument m_doc;
    TXMLTranslationList m_translations;
    bool m_translating = false;
};

// The viewer's text export of a stored report, for a reader other than the window: the
// same text its Save writes. The error of a report that cannot be read, is too large or
// does not parse even after the repair is short: the parser's place, not the line it
// quotes, which after the repair can be the whole report.
Result<QString> ReportExportText(const QString &fileName, const TXMLViewOpening &opening);

// The element children of a node in document order, as the tree shows them.
int XMLChildCount(pugi::xml_node node);
// The text value a row shows: an element's text when its only child is text.
QString XMLNodeValue(pugi::xml_node node);
int XMLAttributeCount(pugi::xml_node node);
// A value as shown: without the agent's " [0]" and " [1]" markers.
QString StripValueMarkers(QString value);

} // namespace kvl
