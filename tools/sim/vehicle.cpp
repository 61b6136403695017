/*
 * Computes the vehicle's state as a pure function of time, so the same moment always gives the
 * same values. readingAt is the base: it swings speed, rpm, load and temperatures around the
 * Vehicle's values and integrates the swinging speed into the odometer. obdPidData encodes a
 * reading as four PID data bytes, and positionAt places the vehicle on a circle according to the
 * distance travelled. dateText and timeText format the clock from a fixed starting moment.
 */
#include "vehicle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace quorvel::sim {

namespace {

// Moment 0 of the model's time, for the date and time fields: 2024-01-15 08:00:00.
constexpr long long EpochDays = 19737;
constexpr double EpochSecondOfDay = 8 * 3600.0;

// The vehicle drives round a circle of this radius (km) about this point.
constexpr double CircleKm = 2.0;
constexpr double CentreLat = -23.550520, CentreLon = -46.633308;

// Clamps before rounding, so negatives become 0 and large values the upper limit: clampTo(-5, 255)
// is 0 and clampTo(300.4, 255) is 255.
std::uint32_t clampTo(double value, double high)
{
    return static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, high)));
}

} // namespace

VehicleReading readingAt(const Vehicle &v, double nowSeconds)
{
    VehicleReading r{v.engineRpm,   v.speedKmh,    v.coolantC,  v.oilC,
                     v.fuelPercent, v.loadPercent, v.odometerKm};
    // A vehicle that is not moving returns its given values at any time, odometer included.
    if (!v.moving)
        return r;
    // Slow swings of different periods, so that the values do not move in lock step.
    const double t = std::max(0.0, nowSeconds);
    constexpr double SpeedPeriod = 180.0;
    const double w = 2 * std::numbers::pi / SpeedPeriod;
    // Speed swings by ±30% over a 180 s period, and rpm by ±25% over the same period shifted by
    // 0.5 rad; neither goes below 0.
    r.speedKmh = std::max(0.0, v.speedKmh * (1 + 0.3 * std::sin(w * t)));
    r.engineRpm = std::max(0.0, v.engineRpm * (1 + 0.25 * std::sin(w * t + 0.5)));
    r.loadPercent =
        std::clamp(v.loadPercent * (1 + 0.3 * std::sin(2 * std::numbers::pi * t / 60)), 0.0, 100.0);
    r.coolantC = v.coolantC + 2 * std::sin(2 * std::numbers::pi * t / 600);
    r.oilC = v.oilC + 3 * std::sin(2 * std::numbers::pi * t / 900);
    // Fuel falls by 0.0005 points per second, which is 1.8 per hour, and never goes below 0.
    r.fuelPercent = std::clamp(v.fuelPercent - t * 0.0005, 0.0, 100.0);
    // The integral of the speed above, in km.
    r.odometerKm =
        v.odometerKm + (v.speedKmh * t + v.speedKmh * 0.3 * (1 - std::cos(w * t)) / w) / 3600.0;
    return r;
}

std::optional<std::array<std::uint8_t, 4>> obdPidData(const Vehicle &vehicle,
                                                       const std::vector<int> &supported, int pid,
                                                       double nowSeconds)
{
    // The requested pid itself must be in the supported list, and this includes range PIDs such as
    // 0x00 and 0x20.
    if (!vehicle.connected || std::find(supported.begin(), supported.end(), pid) == supported.end())
        return std::nullopt;
    const VehicleReading r = readingAt(vehicle, nowSeconds);
    std::uint32_t value = 0; // A B C D, A in the top byte
    auto bytes = [](std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0,
                    std::uint32_t d = 0) { return a << 24 | b << 16 | c << 8 | d; };
    // percent maps 0..100 onto 0..255, so 35% gives 89.25, rounded to 89; temperature adds 40, so
    // 88 gives 128.
    auto percent = [](double p) { return clampTo(p * 255.0 / 100.0, 255); };
    auto temperature = [](double c) { return clampTo(c + 40, 255); };
    switch (pid) {
    case 0x00:
    case 0x20:
    case 0x40:
    case 0x60:
    case 0x80:
    case 0xA0:
    case 0xC0:
        // Which of the next 32 PIDs are supported, the first in the top bit.
        for (int p : supported)
            if (p > pid && p <= pid + 32)
                value |= 1u << (32 - (p - pid));
        break;
    case 0x01:
        value = bytes(0x00, 0x07, 0xE5, 0x00);
        break;
    case 0x04:
        value = bytes(percent(r.loadPercent));
        break;
    case 0x05:
        value = bytes(temperature(r.coolantC));
        break;
    case 0x0B:
        value = bytes(clampTo(30 + r.loadPercent * 0.7, 255));
        break;
    case 0x0C: {
        // The value is in quarters of an rpm across two bytes: 1800 rpm gives 7200 = 0x1C20, so A
        // = 0x1C and B = 0x20.
        const std::uint32_t quarters = clampTo(r.engineRpm * 4, 65535);
        value = bytes(quarters >> 8, quarters & 0xFF);
        break;
    }
    case 0x0D:
        value = bytes(clampTo(r.speedKmh, 255));
        break;
    case 0x0F:
        value = bytes(temperature(32));
        break;
    case 0x10: {
        const std::uint32_t flow = clampTo(r.engineRpm * (0.5 + r.loadPercent / 100), 65535);
        value = bytes(flow >> 8, flow & 0xFF);
        break;
    }
    case 0x11:
        value = bytes(percent(12 + r.loadPercent * 0.5));
        break;
    case 0x1F: {
        // Uses the raw time rather than the reading, clamped to 0..65535.
        const std::uint32_t seconds = clampTo(nowSeconds, 65535);
        value = bytes(seconds >> 8, seconds & 0xFF);
        break;
    }
    case 0x2F:
        value = bytes(percent(r.fuelPercent));
        break;
    case 0x31: {
        // Adds the distance since time 0 to a base of 1234, so the value starts at 1234 and grows
        // with the odometer.
        const std::uint32_t km = clampTo(1234 + r.odometerKm - vehicle.odometerKm, 65535);
        value = bytes(km >> 8, km & 0xFF);
        break;
    }
    case 0x33:
        value = bytes(93);
        break;
    case 0x42: {
        const std::uint32_t millivolts = r.engineRpm > 0 ? 13900 : 12450;
        value = bytes(millivolts >> 8, millivolts & 0xFF);
        break;
    }
    case 0x46:
        value = bytes(temperature(26));
        break;
    case 0x5C:
        value = bytes(temperature(r.oilC));
        break;
    case 0xA6:
        // The full 32 bits hold tenths of a km: 123456.7 km gives 1234567.
        value = clampTo(r.odometerKm * 10, 4294967295.0);
        break;
    default:
        break; // supported but not modelled: zeros
    }
    return std::array<std::uint8_t, 4>{
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Position positionAt(const Vehicle &vehicle, double nowSeconds)
{
    const double travelled = readingAt(vehicle, nowSeconds).odometerKm - vehicle.odometerKm;
    // Arc length divided by the radius gives radians, so 2 km travelled is 1 rad; at 0 km the
    // vehicle sits due east of the centre.
    const double angle = travelled / CircleKm;
    Position p;
    p.latitude = CentreLat + CircleKm * std::sin(angle) / 111.32;
    p.longitude = CentreLon + CircleKm * std::cos(angle) /
                                  (111.32 * std::cos(CentreLat * std::numbers::pi / 180));
    // Heading along the circle, clockwise from north.
    const double degrees = std::fmod(360.0 - angle * 180 / std::numbers::pi, 360.0);
    // The heading falls as the angle grows, so the vehicle travels anticlockwise. fmod keeps the
    // sign, so after one lap 360 - 450 = -90 is brought back to 270.
    p.headingDegrees = degrees < 0 ? degrees + 360 : degrees;
    return p;
}

std::string dateText(double nowSeconds)
{
    const double t = std::max(0.0, nowSeconds);
    const std::chrono::sys_days day{
        std::chrono::days{EpochDays + static_cast<long long>((EpochSecondOfDay + t) / 86400)}};
    const std::chrono::year_month_day date{day};
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02u%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buffer;
}

std::string timeText(double nowSeconds)
{
    const double t = std::max(0.0, nowSeconds);
    // Gives the seconds into the day with fractions dropped: t = 0 gives 08:00:00 and t = 57600
    // wraps to 00:00:00.
    const int s = static_cast<int>(std::fmod(EpochSecondOfDay + t, 86400.0));
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return buffer;
}

} // namespace quorvel::sim
