#pragma once
// The small pictures of the main form's image list that its dialogs show beside rows,
// drawn so that no picture file is needed. Unknown indexes give an empty icon.
#include <QIcon>

namespace kvl {

enum TMainImage {
    ImageDone = 1,
    ImageFailed = 4,
    ImageWarning = 9,
    ImageFinished = 10,
    ImageRunning = 24,
};

QIcon MainImage(int index);

} // namespace kvl
