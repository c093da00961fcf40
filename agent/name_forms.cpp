/*
 * Checks names against small patterns by walking each pattern once: a literal must equal the next
 * character, and a class character takes the longest run of its kind, at least one long.
 * HasAnyForm tries forms in order, and NvmeControllerOf builds on HasForm.
 */
#include "agent/name_forms.h"

#include <cstring>

namespace kvl::agent {

namespace {

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsLower(char16_t c) { return c >= 'a' && c <= 'z'; }
bool IsAlnum(char16_t c) { return IsDigit(c) || IsLower(c) || (c >= 'A' && c <= 'Z'); }

} // namespace

bool HasForm(QStringView text, const char *form, bool prefixOnly)
{
    qsizetype at = 0;
    for (const char *f = form; *f; ++f) {
        // No class means this form character is a literal to match as it stands.
        bool (*run)(char16_t) = *f == '#' ? IsDigit : *f == '@' ? IsLower : *f == '*' ? IsAlnum : nullptr;
        if (!run) {
            if (at >= text.size() || text[at].unicode() != char16_t(*f))
                return false;
            ++at;
            continue;
        }
        // The classes never hold the literal that follows them in a form, so the longest run is
        // the only one that can match.
        const qsizetype start = at;
        while (at < text.size() && run(text[at].unicode()))
            ++at;
        if (at == start)
            return false;
    }
    // With prefixOnly, text after the matched form is allowed.
    return prefixOnly || at == text.size();
}

bool HasAnyForm(QStringView text, std::initializer_list<const char *> forms, bool prefixOnly)
{
    for (const char *form : forms) {
        if (HasForm(text, form, prefixOnly))
            return true;
    }
    return false;
}

std::optional<QStringView> NvmeControllerOf(QStringView name)
{
    if (!HasForm(name, "nvme#n#"))
        return std::nullopt;
    // "nvme0n1": the last 'n' is at 5, so left(5) gives "nvme0"; digits follow that 'n', so it is
    // the form's.
    return name.left(name.lastIndexOf(u'n'));
}

bool IsWordOf(QStringView text, const char *others)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // NUL is refused here because strchr would find the terminator; characters from 0x80 up
        // are refused before char() cuts them short.
        if (!IsAlnum(u) && (u >= 0x80 || u == 0 || !std::strchr(others, char(u))))
            return false;
    }
    return true;
}

} // namespace kvl::agent
