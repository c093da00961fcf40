#pragma once
// A written PDF read back with poppler's tools: its page count and its text.
#include <QProcess>
#include <QRegularExpression>
#include <QString>

namespace kvl::test {

inline QString RunTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// -1 when the file is not a PDF poppler can read.
inline int PdfPageCount(const QString &file)
{
    const QString info = RunTool(QStringLiteral("pdfinfo"), {file});
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"),
                                                             QRegularExpression::MultilineOption)
                                              .match(info);
    return pages.hasMatch() ? pages.captured(1).toInt() : -1;
}

// The text of one page (1-based), or of every page when page is 0; the layout kept, so
// that the texts of one printed line stay on one line.
inline QString PdfText(const QString &file, int page = 0)
{
    QStringList arguments{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    return RunTool(QStringLiteral("pdftotext"), arguments << file << QStringLiteral("-"));
}

} // namespace kvl::test
