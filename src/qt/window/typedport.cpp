#include "qt/window/typedport.h"

#include "session/session.h"

namespace quorvel {

std::function<void(Session &)> TypedPort::edit(const QString &text)
{
    const int edit = ++m_posted;
    return [text = text.toStdString(), edit, applied = m_applied](Session &s) {
        s.setPortText(text);
        applied->store(edit);
        s.publish(); // once more, now that the window will take it
    };
}

} // namespace quorvel
