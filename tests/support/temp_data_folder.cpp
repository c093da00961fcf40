/*
 * Points the process-wide data folder at a fresh temporary folder while the object lives, then
 * sets it to an empty path.
 */
#include "support/temp_data_folder.h"

#include "foundation/data_folder.h"

namespace kvl::test {

TTempDataFolder::TTempDataFolder()
{
    SetDataFolder(m_dir.path());
}

TTempDataFolder::~TTempDataFolder()
{
    SetDataFolder(QString());
}

QString TTempDataFolder::Path() const
{
    return m_dir.path() + QLatin1Char('/');
}

} // namespace kvl::test
