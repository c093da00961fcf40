#pragma once
// The captions of the main window, all from numbered texts: which control gets which
// text. Plain logic, so that the texts are checked without the window.
#include <QString>
#include <QStringList>
#include <vector>

namespace kvl {

enum class TCaptionTarget { Text, Hint };

struct TMainFormCaption {
    const char *Name; // object name of the control, menu or action
    QString Text;
    TCaptionTarget Target = TCaptionTarget::Text;
};

// Every caption of the window but the drive list columns and the report menu, in the
// order they are set. hostLogForDrive: a drive is selected (the host log page's title
// keeps its "%1" for the host then).
std::vector<TMainFormCaption> MainFormCaptions(bool hostLogForDrive);

// The six items of the report menu: spreadsheet, comma-separated and PDF, each for the
// selected rows and then the whole list.
std::vector<TMainFormCaption> ReportMenuCaptions();

// Headers of the drive list's columns 0 to 21.
QStringList DriveListColumnCaptions();
// Headers of the global log list and of the host log list.
QStringList GlobalLogColumnCaptions();
QStringList HostLogColumnCaptions();

// The window title, which is also the application's.
QString MainFormTitle();

} // namespace kvl
