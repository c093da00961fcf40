#pragma once
// The small pictures of the main form's image list that its dialogs show beside rows,
// drawn so that no picture file is needed. Unknown indexes give an empty icon.
#include <QIcon>

namespace kvl {

enum TMainImage {
    ImageDone = 1,
    ImageFailed = 4,
    ImageHost = 6,
    ImageWarning = 9,
    ImageFinished = 10,
    ImageThresholds = 11,
    ImageEventLog = 14,
    ImageMail = 18,
    ImageCritical = 19,
    ImageDisk = 22,
    ImageTrayIcon = 23,
    ImageRunning = 24,
    ImageDatabase = 26,
};

QIcon MainImage(int index);

} // namespace kvl
