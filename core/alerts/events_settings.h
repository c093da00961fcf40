#pragma once
// The settings the event logs and the alert decision read. Fields bear the names of the
// server settings they come from; the owner of the settings keeps this block current
// (the configuration dialog changes them at run time).
#include <QString>
#include <QtGlobal>
#include <array>

namespace kvl {

struct TEventSettings {
    static constexpr int EventTypeCount = 9;

    // Alert mask bits.
    static constexpr int AlertBalloon = 1;
    static constexpr int AlertSound = 2;
    static constexpr int AlertPopup = 4;
    static constexpr int AlertNetMessage = 8;
    static constexpr int AlertMail = 16;

    // Indexed by event type 1 to 9; entry 0 is unused.
    std::array<bool, EventTypeCount + 1> LogFlags{false, true, true, true, true, true, true, true, true, true};
    std::array<qint32, EventTypeCount + 1> AlertMasks{};
    int EventCount = 1000;

    int TempUnit = 0; // 0 Celsius, 1 Fahrenheit
    int HICond = 90;
    int LOCond = 50;
    int YelTemp = 40; // display unit
    int RedTemp = 50;

    bool SoundRepeat = true;
    bool MessageEnableCustom = false;
    QString MessageCustomFile;
    QString NetSendTarget;
};

} // namespace kvl
