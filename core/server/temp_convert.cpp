/*
 * Converts whole or fractional Celsius values to the shown unit and back, passing negatives and
 * any unit but Fahrenheit unchanged.
 */
#include "core/server/temp_convert.h"

#include <algorithm>
#include <cmath>

namespace kvl {

namespace {

constexpr int kMaxFahrenheit = 199;
constexpr int kMinCelsiusBack = 1;
constexpr int kMaxCelsiusBack = 99;

// std::nearbyint rounds halves to the even neighbour in the default rounding mode.
int RoundEven(double value)
{
    return int(std::nearbyint(value));
}

} // namespace

int ConvertTemp(int celsius, int tempUnit)
{
    if (celsius < 0 || tempUnit != kTempUnitFahrenheit)
        return celsius;
    // Example: 37 °C gives 66.6, rounded 67, plus 32 is 99; from 94 °C on the result would pass
    // 199 and is capped there.
    return std::min(RoundEven(celsius * 9.0 / 5.0) + 32, kMaxFahrenheit);
}

int ConvertTempBack(int shown, int tempUnit)
{
    if (shown < 0 || tempUnit != kTempUnitFahrenheit)
        return shown;
    // Example: 100 °F gives 68*5/9 = 37.8, rounded 38; results are clamped to 1..99, so 32 °F
    // gives 1.
    return std::clamp(RoundEven((shown - 32) * 5.0 / 9.0), kMinCelsiusBack, kMaxCelsiusBack);
}

double ConvertTempF(double celsius, int tempUnit)
{
    if (celsius < 0 || tempUnit != kTempUnitFahrenheit)
        return celsius;
    return std::min(double(RoundEven(celsius * 9.0 / 5.0) + 32), double(kMaxFahrenheit));
}

} // namespace kvl
