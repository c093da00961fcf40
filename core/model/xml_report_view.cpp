/*
 * Turns a stored host report into what the details viewer shows and exports. OpenXMLFile loads the
 * file and, when the parse fails, logs it and reparses a repaired text. TXMLReportView::Init runs
 * that load and then Prepare, which builds the translation list, strips the agent-only sections
 * and inserts header elements. After that, the text routines derive row names, values, copy texts
 * and export lines from the prepared tree. Element names become labels through
 * TXMLTranslationList, and numbered printer, CPU and optical names get a second lookup without
 * their number.
 */
#include "core/model/xml_report_view.h"

#include "core/model/host_list_export.h"
#include "core/model/report_values.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"
#include "foundation/text_routines.h"

#include <QFileInfo>
#include <QSet>

#include <cstring>

namespace kvl {

namespace {

// Separates lines inside one cell text; NameLine keeps what follows the first one.
constexpr QChar kCR = QLatin1Char('\r');
// Only texts longer than this are wrapped, and then at about kWrapColumn characters.
constexpr int kWrapAbove = 60;
constexpr int kWrapColumn = 40;

// The report root and the PCI device list each carry the agent's own sections.
constexpr const char *kStrippedParents[] = {"Korvanel", "PCI_Device_Information"};
// Only the first child of each of these names is removed from each parent.
constexpr const char *kStrippedSections[] = {"Errors", "DriveEvents", "ClientThresholds", "Projects"};
// Element names that end in "_" and a running number.
constexpr const char *kNumberedPrefixes[] = {"Printer", "CPU", "Optical"};

// Both plain and CDATA text count as an element's value.
bool IsTextNode(pugi::xml_node node)
{
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

QString FromUtf8(const char *text)
{
    return QString::fromUtf8(text);
}

QString WithoutDigitPrefix(const QString &name)
{
    // The prefix is removed only at the start of the name.
    return name.startsWith(QLatin1String(kDigitNamePrefix)) ? name.mid(int(std::strlen(kDigitNamePrefix))) : name;
}

QString UnderscoresAsBlanks(QString text)
{
    return text.replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString WrapLongText(const QString &text)
{
    // A text that already has line breaks keeps its own layout.
    if (text.size() <= kWrapAbove || text.contains(kCR) || text.contains(QLatin1Char('\n')))
        return text;
    return WrapText(text, kWrapColumn);
}

} // namespace

namespace {

// Any first failure takes the repair path, including a failed read or UTF-8 conversion. The
// failure's message is what gets passed to RepairReportText.
Status OpenXMLFile(TReportDocument &doc, const QString &fileName, const TXMLViewOpening &opening)
{
    // Refused before it is read, and before a repair would read it once more.
    if (QFileInfo(fileName).size() > opening.MaxBytes)
        return Status::Fail(QStringLiteral("The file is larger than %1 bytes").arg(opening.MaxBytes));
    const Result<QByteArray> bytes = ReadReportFile(fileName);
    Status first = Status::Ok();
    if (!bytes) {
        first = Status::Fail(bytes.Error());
    } else {
        const Result<QByteArray> utf8 = ReportBytesToUtf8(bytes.Value());
        first = utf8 ? doc.LoadFromFileText(fileName, utf8.Value()) : Status::Fail(utf8.Error());
    }
    // A clean first parse returns at once: nothing is logged and nothing is reread.
    if (first)
        return first;
    if (opening.LogParseError)
        WriteLog(TextForLogLine(first.Error() + QStringLiteral(" : ") + fileName),
                 QString::fromLatin1(kXmlParseLogName), kXmlParseLogLimitKB);
    // The repair works on the file's lines, so the file is read a second time here.
    const Result<QStringList> lines = ReadReportLines(fileName);
    if (!lines)
        return Status::Fail(lines.Error());
    doc.SetXMLText(RepairReportText(first.Error(), lines.Value(), true));
    // The status of this activation is what the caller gets as the outcome of the repaired load.
    return doc.SetActive(true);
}

// The parser's message up to the place it names ("... at line 3, column 18"): the line
// it quotes after that can be the whole report once the repair joined its lines.
QString ShortParseError(const QString &error)
{
    constexpr qsizetype kLongest = 160;
    const qsizetype column = error.indexOf(QLatin1String(", column "));
    const qsizetype end = column < 0 ? -1 : error.indexOf(QLatin1String(": "), column);
    QString text = end < 0 ? error : error.left(end);
    if (text.size() > kLongest)
        text = text.left(kLongest) + QStringLiteral("...");
    return text;
}

} // namespace

Status LoadXMLFile(TReportDocument &doc, const QString &fileName)
{
    return OpenXMLFile(doc, fileName, TXMLViewOpening());
}

// The walk covers `node` and each following sibling. It descends into each sibling only after the
// listed sections are removed, so removed subtrees are never visited.
void StripReportSections(pugi::xml_node node)
{
    for (; node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element)
            continue;
        for (const char *parent : kStrippedParents) {
            if (std::strcmp(node.name(), parent) != 0)
                continue;
            for (const char *section : kStrippedSections) {
                if (const pugi::xml_node child = node.child(section))
                    node.remove_child(child);
            }
        }
        // Non-element nodes are skipped at the top of the loop, so text children can be passed
        // here.
        StripReportSections(node.first_child());
    }
}

// Children are prepared first, so the header added below is never itself given a header. For
// example, rows <R A="1" B="2"/> and <R B="3" C="4"/> get a header <ADDED A="A" B="B" C="C"/>.
void PrepareXML(pugi::xml_node root)
{
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            PrepareXML(child);
    }
    if (root.type() != pugi::node_element || XMLChildCount(root) == 0)
        return;
    // Each column once: a table whose rows carry the same attributes gets one header
    // cell per attribute, not one per row.
    QStringList names;
    QSet<QString> seen;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        for (const pugi::xml_attribute attribute : child.attributes()) {
            const QString name = FromUtf8(attribute.name());
            if (!seen.contains(name)) {
                seen.insert(name);
                names.append(name);
            }
        }
    }
    // When no child has attributes, no header is added.
    if (names.isEmpty())
        return;
    pugi::xml_node header = root.prepend_child(kHeaderElementName);
    for (const QString &name : names) {
        const QByteArray utf8 = name.toUtf8();
        header.append_attribute(utf8.constData()).set_value(utf8.constData());
    }
}

// --- translations ---

void TXMLTranslationList::Build(const QStringList &englishMain, const QStringList &englishEdition)
{
    // Rebuilding starts empty, so entries from an earlier language do not linger.
    m_entries.clear();
    const auto add = [this](const QString &label, int object, const QString &text) {
        // A label without letters or digits has no element name of its own.
        if (std::none_of(label.begin(), label.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            return;
        // Keys are upper-cased, and Translate upper-cases its input, which makes the match
        // case-insensitive.
        const QString key = MakeXMLName(label).toUpper();
        if (!m_entries.contains(key))
            m_entries.insert(key, TEntry{object, text});
    };
    for (int i = 0; i < englishMain.size(); ++i) {
        const QString &line = englishMain.at(i);
        // A line without "=" is a numbered text whose number is its index. With "=", the key comes
        // from the part before it, and the part after it is kept for TranslateText.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            add(line, i, QString());
        else
            add(line.left(eq), PairObject, line.mid(eq + 1));
    }
    // The edition's labels are translated by their number, like the main texts.
    for (int i = 0; i < englishEdition.size(); ++i)
        add(englishEdition.at(i), EditionObjectBase + i, QString());
}

QString TXMLTranslationList::Translate(const QString &xmlName) const
{
    // A name not listed gives an empty string, which TranslateNameIfRequired treats as "keep the
    // name".
    const auto found = m_entries.constFind(xmlName.toUpper());
    if (found == m_entries.constEnd())
        return QString();
    if (found->Object == PairObject)
        return TranslateText(found->Text);
    // Labels keep their colons and accelerators in the lists; a row name has none.
    return LangTextPlain(found->Object);
}

// --- the report ---

Status TXMLReportView::Init(const QString &fileName, const TXMLViewOpening &opening)
{
    const Status loaded = OpenXMLFile(m_doc, fileName, opening);
    if (!loaded)
        return loaded;
    Prepare(UILanguageCode());
    return Status::Ok();
}

void TXMLReportView::Prepare(const QString &languageCode)
{
    m_translations.Clear();
    // An empty code and the default language both turn translation off and skip building the list.
    m_translating = !languageCode.isEmpty() && languageCode.compare(QLatin1String(kDefaultLanguageCode),
                                                                     Qt::CaseInsensitive) != 0;
    if (m_translating)
        m_translations.Build(EnglishMainTexts(), EnglishProjectEditionTexts());
    const pugi::xml_node root = m_doc.Root();
    if (!root)
        return;
    // Starting at the first child of the document level means the report root itself, and not only
    // its descendants, is checked for stripped sections.
    StripReportSections(root.parent().first_child());
    PrepareXML(root);
}

QString TXMLReportView::TranslateNameIfRequired(const QString &name) const
{
    if (!IsTranslating())
        return name;
    QString label = m_translations.Translate(name);
    if (!label.isEmpty())
        return label;
    // For example, "CPU_Type_Speed_1" is not listed, so "CPU_Type_Speed" is looked up and " 1" is
    // appended to its label. Only the first matching prefix is tried.
    for (const char *prefix : kNumberedPrefixes) {
        if (!name.startsWith(QLatin1String(prefix)))
            continue;
        const qsizetype cut = name.lastIndexOf(QLatin1Char('_'));
        if (cut < 0)
            break;
        label = m_translations.Translate(name.left(cut));
        if (!label.isEmpty())
            return label + QLatin1Char(' ') + name.mid(cut + 1);
        break;
    }
    return name;
}

QString TXMLReportView::DisplayName(pugi::xml_node node) const
{
    return TranslateNameIfRequired(WithoutDigitPrefix(FromUtf8(node.name())));
}

QString TXMLReportView::GetXMLNodeText(pugi::xml_node node, int column, bool header, bool wrap) const
{
    if (!node || node.type() != pugi::node_element)
        return QString();
    // An element without attributes is a name or value row; column decides which one is returned.
    if (!node.first_attribute()) {
        QString text;
        if (column == 1) {
            text = StripValueMarkers(XMLNodeValue(node));
        } else {
            const QString name = WithoutDigitPrefix(FromUtf8(node.name()));
            const QString label = TranslateNameIfRequired(name);
            // A translated name keeps the original above its label, so the hint shows both.
            text = UnderscoresAsBlanks(label == name ? name : name + kCR + label);
        }
        return wrap ? WrapLongText(text) : text;
    }
    QString text;
    // An element with attributes is a table row, and column is ignored. Attributes with empty
    // values are left out of every form.
    for (const pugi::xml_attribute attribute : node.attributes()) {
        const QString value = FromUtf8(attribute.value());
        if (value.isEmpty())
            continue;
        const QString name = FromUtf8(attribute.name());
        if (header) {
            // A value equal to its name marks a header cell made by PrepareXML, and that cell
            // shows the translated column name.
            const QString cell = value == name ? UnderscoresAsBlanks(TranslateNameIfRequired(name)) : value;
            text += FitText(cell, kXMLCellWidth, false) + QLatin1Char(' ');
        } else if (wrap) {
            text += name + QStringLiteral(": ") + value + kCR;
        } else {
            text += FitText(name + QStringLiteral(": ") + value, kXMLCellWidth, false) + QLatin1Char(' ');
        }
    }
    return text;
}

QString TXMLReportView::NameLine(pugi::xml_node node) const
{
    // For a plain element, the header form is "name CR label", so the part after the CR (the
    // translated label) is kept. An untranslated name has no CR and stays as it is.
    QString name = GetXMLNodeText(node, 0, true, false);
    const qsizetype cr = name.indexOf(kCR);
    if (cr >= 0)
        name = name.mid(cr + 1);
    return name;
}

QString TXMLReportView::RowCopyText(pugi::xml_node node) const
{
    // With no attribute this is the value text; with one attribute it is the "name: value" cell.
    if (XMLAttributeCount(node) < 2)
        return GetXMLNodeText(node, 1, false, false);
    return NameLine(node);
}

void TXMLReportView::AddNodeText(pugi::xml_node node, int level, QStringList &lines) const
{
    // Each level indents by two blanks.
    const QString indent(level * 2, QLatin1Char(' '));
    for (; node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element)
            continue;
        const QString name = NameLine(node);
        if (XMLAttributeCount(node) < 2) {
            const QString value = GetXMLNodeText(node, 1, false, false);
            // A row with a value gets its name padded to kXMLExportNameWidth before ": " and the
            // value; a row without one gets only its indented name.
            lines.append(value.isEmpty() ? indent + name
                                         : FitText(indent + name, kXMLExportNameWidth, true) + QStringLiteral(": ")
                                               + value);
        } else {
            lines.append(indent + name);
        }
        if (XMLChildCount(node) > 0) {
            AddNodeText(node.first_child(), level + 1, lines);
            // A blank line closes each group of children.
            lines.append(QString());
        }
    }
}

QStringList TXMLReportView::ExportLines()
{
    QStringList lines;
    if (const pugi::xml_node root = RootNode())
        AddNodeText(root.first_child(), 0, lines);
    return lines;
}

QString TXMLReportView::ExportText()
{
    return JoinExportLines(ExportLines());
}

Result<QString> ReportExportText(const QString &fileName, const TXMLViewOpening &opening)
{
    TXMLReportView view;
    const Status opened = view.Init(fileName, opening);
    if (!opened)
        return Result<QString>::Fail(ShortParseError(opened.Error()));
    return Result<QString>::Ok(view.ExportText());
}

// --- node helpers ---

int XMLChildCount(pugi::xml_node node)
{
    int count = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        count += child.type() == pugi::node_element ? 1 : 0;
    return count;
}

QString XMLNodeValue(pugi::xml_node node)
{
    const pugi::xml_node child = node.first_child();
    // Mixed or multiple children give no value.
    if (!child || child.next_sibling() || !IsTextNode(child))
        return QString();
    return FromUtf8(child.value());
}

int XMLAttributeCount(pugi::xml_node node)
{
    int count = 0;
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute())
        ++count;
    return count;
}

QString StripValueMarkers(QString value)
{
    // Every occurrence of both markers is removed.
    return value.remove(QStringLiteral(" [0]")).remove(QStringLiteral(" [1]"));
}

} // namespace kvl
