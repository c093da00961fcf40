#pragma once
// The web view's own icon (/favicon.ico), drawn here rather than kept as a picture: a
// drive with its platter and a green light.
#include <QByteArray>

namespace kvl {

// A 32 x 32 icon in the ICO format (one 32-bit image with its mask).
const QByteArray &WebFaviconIco();

} // namespace kvl
