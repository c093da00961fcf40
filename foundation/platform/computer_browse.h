#pragma once
// Picking a computer of the local network in a browse dialog. Linux has no network
// neighbourhood to browse, so the installed browser answers "not available"; callers
// treat that as a failed pick. Tests install a browser of their own.
#include "foundation/result.h"

#include <QString>

namespace kvl {

inline constexpr char kComputerBrowseNotAvailable[] = "Computer browse is not available on this system";

class IComputerBrowser {
public:
    virtual ~IComputerBrowser() = default;
    // The picked computer's name, or the reason there is none (cancelled, not available).
    // `newStyle` asks for the dialog form with an edit box for a typed name.
    virtual Result<QString> Browse(const QString &title, bool newStyle) = 0;
};

// The stand-in of this platform: never a computer, always kComputerBrowseNotAvailable.
class TUnavailableComputerBrowser : public IComputerBrowser {
public:
    Result<QString> Browse(const QString &title, bool newStyle) override;
};

// The browser BrowseForComputer uses; nullptr puts the platform's stand-in back.
void SetComputerBrowser(IComputerBrowser *browser);
IComputerBrowser &ComputerBrowser();

// True when the user picked a computer; its name then goes to `computerName`, which is
// left alone otherwise.
bool BrowseForComputer(const QString &title, QString &computerName, bool newStyle = false);

} // namespace kvl
