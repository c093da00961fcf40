#include "foundation/platform/computer_browse.h"

namespace kvl {

namespace {

IComputerBrowser *&InstalledBrowser()
{
    static IComputerBrowser *browser = nullptr;
    return browser;
}

} // namespace

Result<QString> TUnavailableComputerBrowser::Browse(const QString &, bool)
{
    return Result<QString>::Fail(QLatin1String(kComputerBrowseNotAvailable));
}

void SetComputerBrowser(IComputerBrowser *browser)
{
    InstalledBrowser() = browser;
}

IComputerBrowser &ComputerBrowser()
{
    static TUnavailableComputerBrowser platform;
    return InstalledBrowser() ? *InstalledBrowser() : platform;
}

bool BrowseForComputer(const QString &title, QString &computerName, bool newStyle)
{
    const Result<QString> picked = ComputerBrowser().Browse(title, newStyle);
    if (!picked || picked.Value().isEmpty())
        return false;
    computerName = picked.Value();
    return true;
}

} // namespace kvl
