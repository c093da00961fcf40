#pragma once
// The optional customisation file, read once at start: it switches on the web-service
// report path and says where that service is.
#include <QString>

namespace kvl {

inline const QString kCustomizationFileName = QStringLiteral("KVLServer.cus");

struct TCustomization {
    bool RemoteEnabled = false; // Enable is 1, Server and Provider set and Update not 0
    QString RemoteServer;       // base address of the web service
    QString RemoteProvider;     // provider ids, a comma list, one enclosing pair of brackets removed
    int RemoteUpdate = 0;
};

// Reads the customisation file into the values that Customization() gives. A name without
// folder is looked for, in any letter case, in the data folder and then in the program's
// folder; a path is looked up in its own folder in any letter case. Without a readable file
// every value keeps its default. Returns the values read.
const TCustomization &LoadCustomization(const QString &fileName = kCustomizationFileName);

// The values of the last LoadCustomization; the defaults before it.
const TCustomization &Customization();

} // namespace kvl
