/*
 * Gets a text to the terminals of the logged-in users: SanitizeTerminalText removes what a
 * terminal would act on rather than show, LoggedInTerminals takes device paths from the utmp
 * records, and WriteToTerminals writes one byte array to each path. The functions share no state;
 * the text is encoded to bytes between the first and the last.
 */
#include "agent/terminal_message.h"

#include "agent/name_forms.h"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

namespace kvl::agent {

QString SanitizeTerminalText(const QString &text)
{
    QString out;
    out.reserve(qMin(text.size(), qsizetype(kMaxMessageChars)));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n && out.size() < kMaxMessageChars; ++i) {
        const char16_t c = text[i].unicode();
        // 0x9B is the one-character CSI; ESC followed by "[" is its two-character form.
        const bool csi = c == 0x9B || (c == 0x1B && i + 1 < n && text[i + 1] == QLatin1Char('['));
        const bool stringSequence = c == 0x9D || c == 0x90 || c == 0x9E || c == 0x9F
                                    || (c == 0x1B && i + 1 < n && QStringLiteral("]P^_X").contains(text[i + 1]));
        if (csi) {
            // Parameters and intermediates up to the final byte.
            i += c == 0x1B ? 2 : 1;
            // Stops on the final byte, which the loop's ++i then passes: in "\x1B[31mred" the
            // parameters "31" and the "m" go, and "red" stays.
            while (i < n && !(text[i].unicode() >= 0x40 && text[i].unicode() <= 0x7E))
                ++i;
            continue;
        }
        // A sequence with no terminator drops the rest of the text.
        if (stringSequence) {
            // Up to BEL or the string terminator (ESC \ or ST).
            i += c == 0x1B ? 2 : 1;
            while (i < n && text[i].unicode() != 0x07 && text[i].unicode() != 0x9C
                   && !(text[i].unicode() == 0x1B && i + 1 < n && text[i + 1] == QLatin1Char('\\')))
                ++i;
            // On ESC the index moves to the "\", which the loop's ++i then passes, as it does a
            // BEL or ST.
            if (i < n && text[i].unicode() == 0x1B)
                ++i;
            continue;
        }
        if (c == 0x1B) {
            ++i; // a two-character escape: ESC and the one after it
            continue;
        }
        if (c == u'\t') {
            out += QLatin1Char(' ');
            continue;
        }
        const QChar::Category category = QChar(c).category();
        // Other_Control holds newline too, so the text comes out as one line; Other_Format holds
        // the bidirectional marks.
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Other_Surrogate)
            continue;
        out += QChar(c);
    }
    return out;
}

QStringList LoggedInTerminals()
{
    QStringList terminals;
    setutxent();
    while (const utmpx *entry = getutxent()) {
        if (entry->ut_type != USER_PROCESS)
            continue;
        // ut_line need not end in a NUL, so strnlen bounds it by the field's size.
        const QString line = QString::fromLocal8Bit(QByteArrayView(entry->ut_line, qsizetype(strnlen(entry->ut_line, sizeof entry->ut_line))));
        if (!HasAnyForm(line, {"pts/#", "tty*", "console"}))
            continue;
        const QString path = QStringLiteral("/dev/") + line;
        struct stat info {};
        // lstat does not follow a link, so a symbolic link at the path is skipped like any
        // non-character file.
        if (::lstat(path.toLocal8Bit().constData(), &info) != 0 || !S_ISCHR(info.st_mode))
            continue;
        if (!terminals.contains(path))
            terminals.append(path);
    }
    endutxent();
    return terminals;
}

int WriteToTerminals(const QStringList &terminals, const QByteArray &text)
{
    int reached = 0;
    for (const QString &path : terminals) {
        // Never waits on a stopped terminal, never becomes its controlling process.
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_APPEND);
        if (fd < 0)
            continue;
        // A terminal counts only when the whole text went out in one write; with O_NONBLOCK a full
        // terminal gives a short write or an error instead of a wait.
        if (::write(fd, text.constData(), size_t(text.size())) == text.size())
            ++reached;
        ::close(fd);
    }
    return reached;
}

} // namespace kvl::agent
