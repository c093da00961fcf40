/*
 * Compares upper-cased forms of the switch and of each whole parameter; the one-argument form
 * first drops the program name from the running program's arguments.
 */
#include "foundation/switches.h"

#include <QCoreApplication>

namespace kvl {

bool HasSwitch(const QString &switchText)
{
    return HasSwitch(switchText, QCoreApplication::arguments().mid(1));
}

bool HasSwitch(const QString &switchText, const QStringList &parameters)
{
    const QString wanted = switchText.toUpper();
    for (const QString &parameter : parameters) {
        if (parameter.toUpper() == wanted)
            return true;
    }
    return false;
}

} // namespace kvl
