#pragma once
// The read-only web view lives in a library above the core; the program hands its maker
// in here before a server core starts, so that the service and the window both start it
// without the core linking it.
#include <QString>

#include <functional>
#include <memory>

namespace kvl {

class TServerCore;

class IServerWebView {
public:
    virtual ~IServerWebView() = default;
    // The address to open, with the access token; empty when nothing listens.
    virtual QString Link() const = 0;
};

// sayProblem: a start problem of the view (a setting that does not read, a port that
// cannot be taken), said as the core says its own.
using TServerWebViewMaker =
    std::function<std::unique_ptr<IServerWebView>(TServerCore &core, const std::function<void(const QString &)> &sayProblem)>;

void SetServerWebViewMaker(TServerWebViewMaker maker);
const TServerWebViewMaker &ServerWebViewMaker();

} // namespace kvl
