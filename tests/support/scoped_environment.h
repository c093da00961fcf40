#pragma once
// The time zone and the working folder belong to the whole test program: a test that
// changes one gets it back when the object ends, also when a failed assertion returns
// early, so that the tests after it do not run in a zone or folder they never chose.
#include <QByteArray>
#include <QDir>
#include <QString>

#include <ctime>

namespace kvl::test {

class TScopedTimeZone {
public:
    TScopedTimeZone() : m_saved(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {}
    explicit TScopedTimeZone(const char *zone) : TScopedTimeZone() { Set(zone); }
    ~TScopedTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    TScopedTimeZone(const TScopedTimeZone &) = delete;
    TScopedTimeZone &operator=(const TScopedTimeZone &) = delete;

    static void Set(const char *zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_had;
};

class TScopedCurrentFolder {
public:
    explicit TScopedCurrentFolder(const QString &folder)
        : m_previous(QDir::currentPath()), m_changed(QDir::setCurrent(folder))
    {
    }
    ~TScopedCurrentFolder()
    {
        if (m_changed)
            QDir::setCurrent(m_previous);
    }
    TScopedCurrentFolder(const TScopedCurrentFolder &) = delete;
    TScopedCurrentFolder &operator=(const TScopedCurrentFolder &) = delete;

    bool Changed() const { return m_changed; }

private:
    QString m_previous;
    bool m_changed;
};

} // namespace kvl::test
