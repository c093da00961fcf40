#pragma once
// The alert decision: whether an event is delivered, and the texts each channel gets.
// A condition (failure, health, temperature) alerts once a day per host and text; the
// decision remembers every such alert of the day, however many drives a fleet has.

#include <QMap>
#include <QSet>
#include <QString>
#include <functional>

namespace kvl {

class TServerSettings;
class IAlertDelivery;
class THostData;
struct TAlertEvent;

// The log text without its leading event code and blank.
QString AlertTextOf(const QString &logText);
// The text of an alert mail: the alert text and details trimmed, ", ", the alert title.
QString BuildAlertText(const QString &alertText, const QString &details, const QString &alertLabel);

class TAlertDecision {
public:
    TAlertDecision(IAlertDelivery &delivery, const TServerSettings &settings);

    // While held, host-online events are logged but not alerted: from any start of
    // polls (monitoring, a one-off sweep, a poll of one host) until the first regular
    // poll, so a start does not alert every host. Held from construction. A source, when
    // set, is asked at every host-online event instead of the flag.
    void SetHostOnlineAlertsHeld(bool held) { m_hostOnlineHeld = held; }
    void SetHostOnlineHoldSource(std::function<bool()> source) { m_holdSource = std::move(source); }
    bool HostOnlineAlertsHeld() const { return m_holdSource ? m_holdSource() : m_hostOnlineHeld; }

    // AlertMasks[code] for the event types 1 to 9, 0 for any other code.
    int GetAlertMaskForEventType(int code) const;

    // Delivers the event by its type's alert mask unless it is held back or, for a
    // condition event (logAlways false), the same host had the same alert on the date of
    // `time` ("yyyymmdd hhnnss"). True when it was delivered.
    // The whole event, when given, goes to the channels that take whole events and want
    // its kind, by the same rules but apart from the alert mask.
    bool MakeAlertIfRequired(const THostData &host, const QString &time, const QString &logText,
                             const QString &details, int code, bool logAlways, const TAlertEvent *event = nullptr);
    // Whether the channels that take whole events want this kind.
    bool EventChannelsWant(int code) const;
    // Forgets the condition alerts raised so far, so that they can be raised again the
    // same day (after the alert rules changed).
    void ClearAlertHistory() { m_raised.clear(); }

private:
    // A raised alert as remembered: 64 bits of a digest of its host and log text. A day of
    // a fleet whose drives come and go raises alerts for ever new drives; their texts would
    // grow the server all day.
    static quint64 KeyDigest(const QString &key);
    bool AlreadyRaised(const QString &date, const QString &key) const;
    void Remember(const QString &date, const QString &key);
    QString PopupText(const QString &alertText) const;
    void Deliver(int mask, int code, const QString &time, const QString &alertText, const QString &details,
                 const QString &label);

    IAlertDelivery &m_delivery;
    const TServerSettings &m_settings;
    bool m_hostOnlineHeld = true;
    std::function<bool()> m_holdSource;
    // Condition alerts raised, by date: digests of host key and log text.
    QMap<QString, QSet<quint64>> m_raised;
};

} // namespace kvl
