#pragma once

namespace testing_support {

// What the speed test shows for a run whose clock read `milliseconds`, written with a point:
// seconds per megabyte, and megabytes per second cut down to whole hundredths. A fraction of a
// millisecond counts, so a fast machine gets figures.
struct SpeedTestFigureCase {
    double milliseconds;
    const char* seconds;
    const char* rate;
};

inline constexpr SpeedTestFigureCase kSpeedTestFigureCases[] = {
    {400, "0.4", "2.5"},       {1500, "1.5", "0.66"},   {2500, "2.5", "0.4"},
    {12418, "12.418", "0.08"}, {100000, "100", "0.01"}, {100001, "100.001", "0"},
    {0.5, "0.0005", "2000"},   {3, "0.003", "333.33"},  {7.25, "0.00725", "137.93"},
};

}  // namespace testing_support
