// Counts nested events so that only the outermost one publishes. The session's own files only.
#pragma once

#include "session/session.h"

namespace quorvel {

class EventScope
{
public:
    EventScope(int &depth, Session &session) : m_depth(depth), m_session(session) { ++m_depth; }
    ~EventScope()
    {
        if (--m_depth == 0)
            m_session.eventEnded(m_publish);
    }
    // The event changed nothing that shows.
    void quiet() { m_publish = false; }
    EventScope(const EventScope &) = delete;
    EventScope &operator=(const EventScope &) = delete;

private:
    int &m_depth;
    Session &m_session;
    bool m_publish = true;
};

} // namespace quorvel
