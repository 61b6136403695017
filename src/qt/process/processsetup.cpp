#include "processsetup.h"

#include <QByteArray>
#include <QtGlobal>

namespace quorvel {

// Qt keeps the JIT stack of its regular expressions in a thread_local. Built with MinGW-w64, the
// destructor of that thread_local runs after the thread's TLS block is freed, so a thread that
// ran a JIT match crashes as it ends: quorvelctl's unit threads did, once the PostgreSQL driver had
// matched the server's version. The interpreter finds the same matches and our patterns are short,
// so on Windows the JIT stays off. Qt reads the switch once, when it compiles its first pattern.
void prepareQtProcess()
{
#ifdef Q_OS_WIN
    qputenv("QT_ENABLE_REGEXP_JIT", QByteArrayLiteral("0"));
#endif
}

} // namespace quorvel
