#pragma once
// A private, empty data folder for one test; the process-wide data folder points at it
// while the object lives.
#include <QString>
#include <QTemporaryDir>

namespace kvl::test {

class TTempDataFolder {
public:
    TTempDataFolder();
    ~TTempDataFolder();
    QString Path() const; // with a trailing "/"
    QString File(const QString &name) const { return Path() + name; }
    bool IsValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

} // namespace kvl::test
