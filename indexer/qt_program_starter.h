// The program starts of the desktop program on Qt.
#ifndef QUORVEL_INDEXER_QT_PROGRAM_STARTER_H_
#define QUORVEL_INDEXER_QT_PROGRAM_STARTER_H_

#include <memory>

#include "indexer/core/program_starter.h"

namespace quorvel {

// Starts programs with QProcess::startDetached: no shell, standard input the
// null device.
std::unique_ptr<ProgramStarter> MakeQtProgramStarter();

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_QT_PROGRAM_STARTER_H_
