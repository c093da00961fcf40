/*
 * Keeps the one web view maker in a function-local static, which is set before a core starts and
 * read during its start-up.
 */
#include "core/server/server_web_view.h"

namespace kvl {
namespace {

TServerWebViewMaker &Maker()
{
    static TServerWebViewMaker maker;
    return maker;
}

} // namespace

void SetServerWebViewMaker(TServerWebViewMaker maker) { Maker() = std::move(maker); }

const TServerWebViewMaker &ServerWebViewMaker() { return Maker(); }

} // namespace kvl
