/*
 * Builds the main window's captions from numbered texts as pairs of an object name and a text,
 * each marked for the text or the tooltip. Two tables map object names to text ids and say how the
 * text is fetched; TextOf does the fetch. MainFormCaptions walks the tables in order, pads the
 * dashboard captions with blanks, and appends the captions computed at run time. The other
 * functions return the report menu items, the column headers of the lists and the title.
 */
#include "console/main_form_texts.h"

#include "foundation/lang_text.h"

namespace kvl {

namespace {

// Chooses the lookup: Plain calls LangTextPlain, Lang calls LangText.
enum TForm { Lang, Plain };

struct TEntry {
    const char *Name;
    int Id;
    TForm Form;
    TCaptionTarget Target;
};

// Short names so the table rows stay on one line each.
constexpr TCaptionTarget Text = TCaptionTarget::Text;
constexpr TCaptionTarget Hint = TCaptionTarget::Hint;

// The same id serves several controls, such as 200025 for the Start hint and both Start menu
// items. The form can differ for one id: 200024 is Plain as the host-configure hint and Lang as
// the menu text. The order of the table is the order in which captions are set.
constexpr TEntry kEntries[] = {
    {"ShrinkPanel1", 200021, Lang, Text},
    {"ShrinkPanel2", 200022, Lang, Text},
    {"ShrinkPanel3", 200023, Lang, Text},
    {"ShrinkPanel4", 76, Lang, Text},
    {"ToolButtonHostConfigure", 200024, Plain, Hint},
    {"ToolButton1", 24, Plain, Hint},
    {"ToolButtonDashboard", 200231, Lang, Hint},
    {"ToolButtonStart", 200025, Lang, Hint},
    {"ToolButtonPause", 200026, Lang, Hint},
    {"ToolButtonStop", 200027, Lang, Hint},
    {"ToolButtonDetails", 200028, Lang, Hint},
    {"ToolButtonShortSelfTest", 200029, Lang, Hint},
    {"ToolButtonExtendedSelfTest", 200030, Lang, Hint},
    {"ToolButtonUpdateHostInfo", 200031, Lang, Hint},
    {"ToolButtonAckSound", 200153, Lang, Hint},
    {"ToolButtonUnsentMessages", 200161, Lang, Hint},
    {"File1", 200046, Lang, Text},
    {"Editr1", 200047, Lang, Text},
    {"Reports1", 429, Lang, Text},
    {"View1", 200048, Lang, Text},
    {"Settings1", 200049, Lang, Text},
    {"Monitor1", 200050, Lang, Text},
    {"Management1", 200210, Lang, Text},
    {"Help1", 200051, Lang, Text},
    {"ConfigureHosts1", 200024, Lang, Text},
    {"PushedHostsFilters1", 200248, Lang, Text},
    {"Exit1", 25, Lang, Text},
    {"SelectAll1", 200052, Lang, Text},
    {"Copyitem1", 200053, Lang, Text},
    {"Copyalllist1", 200054, Lang, Text},
    {"CommonTasksPanel1", 200055, Lang, Text},
    {"ShowDashboard1", 200231, Lang, Text},
    {"DisplayAll1", 200056, Lang, Text},
    {"FailurePredicted1", 200057, Lang, Text},
    {"HealthRedThreshold1", 200058, Lang, Text},
    {"HealthYellowThreshold1", 200059, Lang, Text},
    {"empRedThreshold1", 200060, Lang, Text},
    {"empYellowThreshold1", 200061, Lang, Text},
    {"WithStatus1", 200168, Lang, Text},
    {"Notperfect1", 200183, Lang, Text},
    {"Notperfecthot1", 200184, Lang, Text},
    {"Online1", 200185, Lang, Text},
    {"Alsoarchived1", 200173, Lang, Text},
    {"Configuration1", 24, Lang, Text},
    {"Start1", 200025, Lang, Text},
    {"Pause1", 200026, Lang, Text},
    {"Stop1", 200027, Lang, Text},
    {"Deletegloballog1", 200176, Lang, Text},
    {"Deletehostlog1", 200177, Lang, Text},
    {"Deletealllogs1", 200219, Lang, Text},
    {"Help2", 284, Lang, Text},
    {"About1", 98, Lang, Text},
    {"LogListItem1", 574, Lang, Text},
    {"Properties1", 200028, Lang, Text},
    {"UpdateHostInformationNow1", 200031, Lang, Text},
    {"Restorearchivedhost1", 200175, Lang, Text},
    {"Configure1", 24, Plain, Text},
    {"StartProject1", 200186, Lang, Text},
    {"ViewProjectLog1", 200187, Lang, Text},
    {"clearprojectlog1", 200225, Lang, Text},
    {"sendmessage1", 200226, Lang, Text},
    {"Statistics1", 200211, Lang, Text},
    {"StartShortSelfTest1", 200029, Lang, Text},
    {"StartExtendedSelfTest1", 200030, Lang, Text},
    {"AcousticManagement1", 152, Lang, Text},
    {"clearalerts1", 200227, Lang, Text},
    {"TTest1", 200265, Lang, Text},
    {"Open1", 200154, Lang, Text},
    {"Start2", 200025, Lang, Text},
    {"Pause2", 200026, Lang, Text},
    {"Stop2", 200027, Lang, Text},
    {"Configurehosts2", 200024, Lang, Text},
    {"Configuration2", 24, Plain, Text},
    {"Exit2", 25, Lang, Text},
    {"Label6", 200062, Lang, Text},
    {"Label23", 200063, Lang, Text},
    {"Label10", 200064, Lang, Text},
    {"Label17", 200065, Lang, Text},
    {"Label11", 200066, Lang, Text},
    {"Label12", 200067, Lang, Text},
    {"Label13", 200068, Lang, Text},
    {"Label5", 350, Lang, Text},
    {"Label14", 115, Lang, Text},
    {"LabelWorstTempCaption", 350, Lang, Text},
    {"LabelWorstHealthCaption", 115, Lang, Text},
    {"LabelWorstPerfCaption", 114, Lang, Text},
    {"CheckBoxArchived", 200173, Lang, Text},
    {"CheckBoxOnline", 200185, Lang, Text},
    {"LabelClickHint", 200234, Lang, Text},
    {"TabSheetGeneralLog", 200074, Plain, Text},
    {"Label22", 200077, Lang, Text},
};

// The dashboard boxes carry their caption with a blank on each side.
constexpr TEntry kDashboardEntries[] = {
    {"GroupBox_DB_Connection", 200230, Lang, Text},
    {"GroupBox_DB_Free", 82, Lang, Text},
    {"GroupBox_DB_Health", 397, Lang, Text},
    {"GroupBox_DB_Temp", 12, Lang, Text},
};

QString TextOf(int id, TForm form)
{
    return form == Plain ? LangTextPlain(id) : LangText(id);
}

} // namespace

std::vector<TMainFormCaption> MainFormCaptions(bool hostLogForDrive)
{
    std::vector<TMainFormCaption> captions;
    for (const TEntry &entry : kEntries)
        captions.push_back({entry.Name, TextOf(entry.Id, entry.Form), entry.Target});
    for (const TEntry &entry : kDashboardEntries)
        captions.push_back({entry.Name, QLatin1Char(' ') + TextOf(entry.Id, entry.Form) + QLatin1Char(' '), entry.Target});
    // Before a row is chosen there is no host to name: "Log of" alone would read as cut off.
    const QString hostLog = hostLogForDrive ? LangTextPlain(200044) : TranslateText(QStringLiteral("Host log"));
    captions.push_back({"TabSheetLog", hostLog, Text});
    // Text 78 followed by a colon and a blank.
    captions.push_back({"Label3", LangText(78) + QLatin1String(": "), Text});
    // The text filter and the search box of the left panel say what they do.
    captions.push_back({"LabelTextFilter", TranslateText(QStringLiteral("Text filter:")), Text});
    captions.push_back({"LabelSearch", TranslateText(QStringLiteral("Find host:")), Text});
    return captions;
}

std::vector<TMainFormCaption> ReportMenuCaptions()
{
    // Every "%1" in the text is replaced by the file kind, e.g. text 200255 with "XLS". The
    // selected and whole-list items use different ids, and PDF has its own pair, 200257 and
    // 200258.
    const auto with = [](int id, const char *kind) { return LangText(id).replace(QLatin1String("%1"), QLatin1String(kind)); };
    return {
        {"ReportXLSSelected1", with(200255, "XLS"), Text}, {"ReportXLSAll1", with(200256, "XLS"), Text},
        {"ReportCSVSelected1", with(200255, "CSV"), Text}, {"ReportCSVAll1", with(200256, "CSV"), Text},
        {"ReportPDFSelected1", with(200257, "PDF"), Text}, {"ReportPDFAll1", with(200258, "PDF"), Text},
    };
}

QStringList DriveListColumnCaptions()
{
    // 22 headers in column order, where the index is the column number. Column 16 gets " [GB]"
    // appended. Reordering this list shifts every header after the change.
    return {LangText(200069),
            LangTextPlain(200009),
            TranslateText(QStringLiteral("Capacity")),
            LangText(200073),
            LangText(200070),
            LangText(12),
            LangTextPlain(115),
            LangTextPlain(114),
            LangTextPlain(318),
            LangTextPlain(322),
            LangTextPlain(200071),
            LangTextPlain(200072),
            TranslateText(QStringLiteral("Disk Interface")),
            LangTextPlain(51),
            LangTextPlain(52),
            LangTextPlain(813),
            LangTextPlain(812) + QLatin1String(" [GB]"),
            LangText(200254),
            LangTextPlain(184),
            LangTextPlain(360),
            LangTextPlain(603),
            LangTextPlain(604)};
}

QStringList GlobalLogColumnCaptions()
{
    // The global log has three columns. The host log uses the first two with the same texts.
    return {LangText(200075), LangText(200076), LangText(200069)};
}

QStringList HostLogColumnCaptions()
{
    return {LangText(200075), LangText(200076)};
}

QString MainFormTitle()
{
    return LangText(200020);
}

} // namespace kvl
