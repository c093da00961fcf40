#pragma once
// What a web-service fetch gives: the report of each client of a provider.
#include <QString>

namespace kvl {

struct TWebServiceReport {
    QString ClientId;
    QString Text; // the client's XML report
};

} // namespace kvl
