/*
 * Resets every field of a drive record to its default, keeping only its Host pointer.
 */
#include "core/model/drive_record.h"

namespace kvl {

void InitDriveRecord(TDriveRecord *drive)
{
    if (!drive)
        return;
    THostData *host = drive->Host;
    *drive = TDriveRecord();
    drive->Host = host;
}

} // namespace kvl
