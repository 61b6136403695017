// The platform seams of the dialogue: the serial port, timers, the clock and the message box.
// Each has a real implementation on Qt and a fake for tests.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quorvel {

using Millis = std::chrono::milliseconds;

class Port
{
public:
    virtual ~Port() = default;
    // 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control, RTS on. On failure the
    // reason is put into error, in the window's language.
    virtual bool open(const std::string &name, std::string &error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool write(const std::string &bytes) = 0;
    virtual std::string readAll() = 0;   // every byte waiting
    virtual std::string discardInput() = 0; // drops every byte waiting and returns them
    // The ports the system reports, for the list, in display form ("ttyUSB0"; "3" for COM3).
    virtual std::vector<std::string> candidates() = 0;
};

// A periodic timer on the session's thread. Enabling a timer that already runs does not restart
// its period.
class Timer
{
public:
    virtual ~Timer() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setInterval(Millis interval) = 0;
    virtual Millis interval() const = 0;
};

struct LocalTime
{
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class Clock
{
public:
    virtual ~Clock() = default;
    virtual Millis monotonic() const = 0;
    virtual LocalTime localNow() const = 0;
    virtual void sleep(Millis duration) = 0; // blocking
};

class MessageBox
{
public:
    virtual ~MessageBox() = default;
    virtual void show(const std::string &text) = 0;
};

} // namespace quorvel
