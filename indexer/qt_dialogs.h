// The program's dialogs on Qt.
#ifndef QUORVEL_INDEXER_QT_DIALOGS_H_
#define QUORVEL_INDEXER_QT_DIALOGS_H_

#include <memory>

#include "indexer/core/dialogs.h"

namespace quorvel {

// Qt boxes on a screen; with no screen (offscreen platform) an OK-only
// message goes to standard error and returns kOk, other messages answer their
// first button, and input and file boxes answer as if cancelled.
std::unique_ptr<Dialogs> MakeQtDialogs();

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_QT_DIALOGS_H_
