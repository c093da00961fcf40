#pragma once
// Temperatures as the console shows them: degrees Celsius, or Fahrenheit when the unit
// setting is 1. Negative values mean "unknown" and pass unchanged; rounding goes to the
// nearest integer, halves to the even neighbour.
namespace kvl {

inline constexpr int kTempUnitFahrenheit = 1;

int ConvertTemp(int celsius, int tempUnit);
int ConvertTempBack(int shown, int tempUnit);
double ConvertTempF(double celsius, int tempUnit);

} // namespace kvl
