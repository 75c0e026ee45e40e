/*
 * Places a filter in front of Qt's current message handler, dropping the messages that the noise
 * test matches and passing on the rest. The install call saves the earlier handler in a file-wide
 * pointer, which the filter reads for each message it passes on.
 */
#include "indexer/qt_messages.h"

#include <QMessageLogContext>

namespace quorvel {
namespace {

QtMessageHandler previous_handler = nullptr;

void FilterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (IsQtNoise(type, message)) return;
  if (previous_handler != nullptr) previous_handler(type, context, message);
}

}  // namespace

bool IsQtNoise(QtMsgType type, const QString& message) {
  // Critical and fatal messages get through whatever their text.
  if (type != QtWarningMsg && type != QtDebugMsg && type != QtInfoMsg) return false;
  // A prefix match, because Qt appends the folder it chose; the other note must match whole.
  return message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
         message == QLatin1String("This plugin does not support propagateSizeHints()");
}

void InstallQtMessageFilter() {
  const QtMessageHandler old = qInstallMessageHandler(FilterMessage);
  // Saving the filter as its own predecessor would make it call itself without end.
  if (old != FilterMessage) previous_handler = old;  // installed twice: keep the first
}

}  // namespace quorvel
