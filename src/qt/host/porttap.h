// A port that hands on every byte it writes and reads, as they went over the line (terminators
// and all), to whoever shows the raw traffic; the session sees the port it wraps unchanged.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "serial/seams.h"

namespace quorvel {

class PortTap : public Port
{
public:
    using Listener = std::function<void(bool sent, const std::string &bytes)>;

    PortTap(Port &port, Listener listener) : m_port(port), m_listener(std::move(listener)) {}

    bool open(const std::string &name, std::string &error) override
    {
        return m_port.open(name, error);
    }
    void close() override { m_port.close(); }
    bool isOpen() const override { return m_port.isOpen(); }
    bool write(const std::string &bytes) override
    {
        const bool written = m_port.write(bytes);
        if (written)
            m_listener(true, bytes);
        return written;
    }
    std::string readAll() override { return received(m_port.readAll()); }
    std::string discardInput() override { return received(m_port.discardInput()); }
    std::vector<std::string> candidates() override { return m_port.candidates(); }

private:
    std::string received(std::string bytes)
    {
        if (!bytes.empty())
            m_listener(false, bytes);
        return bytes;
    }

    Port &m_port;
    Listener m_listener;
};

} // namespace quorvel
