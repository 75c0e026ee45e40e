// Qt's own messages on standard error. An unattended run's standard error is
// mailed to the administrator by cron, so it carries the program's messages
// and Qt's real warnings, and not the notes Qt writes on every start without
// a desktop session.
#ifndef QUORVEL_INDEXER_QT_MESSAGES_H_
#define QUORVEL_INDEXER_QT_MESSAGES_H_

#include <QString>
#include <QtGlobal>

namespace quorvel {

// True for a note of Qt's that says nothing to whoever runs the program:
// that XDG_RUNTIME_DIR is not set (cron and ssh never set it; Qt then uses
// a folder of its own), and that the offscreen platform cannot pass size
// hints on. Everything else, warnings about that folder's owner or mode
// included, is a real message.
bool IsQtNoise(QtMsgType type, const QString& message);

// Installs a message handler that drops IsQtNoise messages and hands every
// other one to the handler that was installed before. Call it before the
// application object is made.
void InstallQtMessageFilter();

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_QT_MESSAGES_H_
