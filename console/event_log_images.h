#pragma once
// The pictures of the log pages and of the alert tool buttons, by their index in the
// window's image list. Indexes the drive list draws come from its pictures, so one index
// shows one picture everywhere; the others are drawn here. Unknown indexes are empty.
#include <QPixmap>

namespace kvl {

enum TEventLogImage {
    ImageHostOnlineEvent = 15,
    ImageDriveRemovedEvent = 16,
    ImageDriveAddedEvent = 17,
    ImageMonitoringStarted = 20,
    ImageMonitoringStopped = 21, // also the acknowledge button at rest
    ImageSoundAlert = 22,        // the acknowledge button's other blink state
    ImageUnsentMail = 23,        // the unsent-mail button's other blink state
    ImageHostOfflineEvent = 25,
};

QPixmap EventLogImage(int index);

} // namespace kvl
