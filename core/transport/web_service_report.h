#pragma once
// What a web-service fetch gives: the report of each client of a provider, or why a
// client's report could not be fetched.
#include <QString>

namespace kvl {

struct TWebServiceReport {
    QString ClientId;
    QString Text;  // the client's XML report
    QString Error; // why it could not be fetched (Text is then empty)
};

} // namespace kvl
