// The vehicle a simulated unit reports on: where it is, how fast it goes, what its engine and OBD
// PIDs read at a given moment. Time is passed in, in seconds from the model's moment 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::sim {

// What the vehicle does. With moving set, the values swing smoothly around these and the
// odometer advances with the speed; otherwise they stay exactly as given.
struct Vehicle
{
    bool connected = true; // false: no OBD connection, every PID is unavailable
    bool moving = true;
    double engineRpm = 1800.0;
    double speedKmh = 60.0;
    double coolantC = 88.0;
    double oilC = 96.0;
    double fuelPercent = 62.0;
    double loadPercent = 35.0;
    double odometerKm = 123456.7; // at time 0
};

// The vehicle's values at one moment.
struct VehicleReading
{
    double engineRpm = 0.0;
    double speedKmh = 0.0;
    double coolantC = 0.0;
    double oilC = 0.0;
    double fuelPercent = 0.0;
    double loadPercent = 0.0;
    double odometerKm = 0.0;
};

// The values at one moment: swinging smoothly when moving, exactly as given otherwise.
VehicleReading readingAt(const Vehicle &vehicle, double nowSeconds);

// Data bytes A B C D of an OBD PID; none when the PID is not among the supported ones or no
// vehicle is connected.
std::optional<std::array<std::uint8_t, 4>> obdPidData(const Vehicle &vehicle,
                                                       const std::vector<int> &supported, int pid,
                                                       double nowSeconds);

// Where the vehicle is: it drives round a circle, its position follows the distance travelled.
struct Position
{
    double latitude = 0.0;
    double longitude = 0.0;
    double headingDegrees = 0.0; // clockwise from north
};
Position positionAt(const Vehicle &vehicle, double nowSeconds);

// The date ("YYYYMMDD") and time ("HH:MM:SS") of the model's clock.
std::string dateText(double nowSeconds);
std::string timeText(double nowSeconds);

} // namespace quorvel::sim
