/*
 * Each event call appends one TRecordedEvent to Events, so the list keeps the order of the calls.
 * Codes and Summary flatten that list into values a test can compare in one assertion.
 */
#include "support/recording_event_sink.h"

#include "core/model/host_data.h"

namespace kvl::test {

void TRecordingEventSink::DriveEvent(THostData *host, TDriveRecord *drive, const QString &text, int code,
                                     bool logAlways, const QString &stamp)
{
    TRecordedEvent event;
    event.Host = host;
    // A null host leaves Host null and the key empty instead of being dereferenced.
    event.HostKey = host ? host->HostKey : QString();
    event.Code = code;
    event.Text = text;
    event.LogAlways = logAlways;
    event.Stamp = stamp;
    // A null drive gives HasDrive false and an empty Serial.
    event.HasDrive = drive != nullptr;
    event.Serial = drive ? drive->Serial : QString();
    Events.append(event);
}

void TRecordingEventSink::HostlessEvent(const QString &hostName, const QString &text, int code)
{
    TRecordedEvent event;
    event.Code = code;
    event.Text = text;
    // Hostless events are always recorded as LogAlways, with no host, drive or stamp.
    event.LogAlways = true;
    event.HostName = hostName;
    Events.append(event);
}

QList<int> TRecordingEventSink::Codes() const
{
    QList<int> codes;
    for (const TRecordedEvent &event : Events)
        codes.append(event.Code);
    return codes;
}

QStringList TRecordingEventSink::Summary() const
{
    QStringList lines;
    // For example, code 7 on drive "S1" gives "7:S1".
    for (const TRecordedEvent &event : Events)
        lines.append(QString::number(event.Code) + QLatin1Char(':') + event.Serial);
    return lines;
}

} // namespace kvl::test
