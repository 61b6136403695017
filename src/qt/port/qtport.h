// The serial port on QSerialPort: 9600 8N1, no flow control, RTS on. A line that goes away (a
// pulled adapter, a closed pseudo-terminal) is reported once, from the event loop.
#pragma once

#include <QObject>
#include <QSerialPort>

#include <atomic>
#include <optional>
#include <thread>

#include "serial/seams.h"

namespace quorvel {

class QtPort : public QObject, public Port
{
    Q_OBJECT
public:
    explicit QtPort(QObject *parent = nullptr);
    ~QtPort() override;

    bool open(const std::string &name, std::string &error) override;
    void close() override;
    bool isOpen() const override;
    bool write(const std::string &bytes) override;
    std::string readAll() override;
    std::string discardInput() override;
    std::vector<std::string> candidates() override;
    // Offers exactly these names instead of the system's ports, so that tests never probe the
    // machine's own serial ports.
    void setCandidateList(std::optional<std::vector<std::string>> names);

    // The device a port name opens: "3" is COM3 on Windows; a full path is taken as it is.
    static QString systemName(const std::string &name);
    // The system's serial ports in display form, the console left out, in natural order.
    static std::vector<std::string> systemPorts();

signals:
    void dataArrived();
    void failed();

private:
    // Whether the system forbids this user the device (rather than another program holding it).
    static bool permissionDenied(const QString &device);

    void onError(QSerialPort::SerialPortError error);
    // Says failed() once, from the event loop, for the line open now.
    void reportFailure();
    // Under Wine only: see qtport.cpp.
    void startWaitBreaker();
    void stopWaitBreaker();

    QSerialPort m_port;
    std::thread m_waitBreaker;
    std::atomic<bool> m_breakingWaits{false};
    bool m_failurePending = false;
    int m_generation = 0; // one more at each open: a failure of an earlier line is stale
    std::optional<std::vector<std::string>> m_candidateList;
};

} // namespace quorvel
