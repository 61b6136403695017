// A port that hands on every byte it writes and reads, as they went over the line (terminators
// and all), to whoever shows the raw traffic; the session sees the port it wraps unchanged.
#pragma once

#include <functional>
#include <mutex>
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
        std::lock_guard lock(m_sending);
        // Taken as sent, so that the session goes on as if the line were calm; nothing goes out.
        if (m_muted)
            return true;
        const bool written = m_port.write(bytes);
        if (written)
            m_listener(true, bytes);
        return written;
    }
    // From any thread: nothing more is written to the line once this returns (a write under way
    // finishes first). For a unit that is given up in the middle of its dialogue.
    void mute()
    {
        std::lock_guard lock(m_sending);
        m_muted = true;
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
    std::mutex m_sending;
    bool m_muted = false;
};

} // namespace quorvel
