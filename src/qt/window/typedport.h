// The port list's typed text against snapshots: a snapshot taken before the session applied the
// technician's last edit must not put older text back under the cursor.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace quorvel {

class Session;

class TypedPort
{
public:
    // The action that gives the session this text; the edit counts as applied once it has run.
    std::function<void(Session &)> edit(const QString &text);
    // Whether every edit posted so far has reached the session.
    bool settled() const { return m_applied->load() >= m_posted; }

private:
    int m_posted = 0;
    std::shared_ptr<std::atomic<int>> m_applied = std::make_shared<std::atomic<int>>(0);
};

} // namespace quorvel
