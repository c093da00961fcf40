#pragma once
// The 16-pixel pictures of the drive list and its header, drawn at start-up so that no
// picture file is needed. Indexes as TDriveListImage; unused indexes are empty.
#include <QList>
#include <QPixmap>

namespace kvl {

inline constexpr int DriveListImageSize = 16;

const QList<QPixmap> &DriveListImages();
QPixmap DriveListImage(int index);

} // namespace kvl
