// The program's version information (title, version, description, company,
// legal-rights line) and its icon, as the About and system information
// windows and the main window's caption show them.
#ifndef QUORVEL_INDEXER_PROGRAM_INFO_H_
#define QUORVEL_INDEXER_PROGRAM_INFO_H_

#include <QFont>
#include <QPixmap>

#include <string>

#include "platform/system_info.h"

namespace quorvel {

class modQuorvel;

struct ProgramVersion {
  int major = 0;
  int minor = 0;
  int revision = 0;
};

// The project's version: 1.0.11 is major 1, minor 0, revision 11.
ProgramVersion QuorvelVersion();

inline constexpr char kProgramTitle[] = "Quorvel";
inline constexpr char kProgramDescription[] = "Site search indexer";
inline constexpr char kProgramCompany[] = "TORVAK";
inline constexpr char kProgramLegal[] = "Copyright (C) TORVAK";

// The running program's facts: its file name without extension and its
// folder (from the executable), the version and texts above, and
// settings.DatabaseFile.
platform::ProgramFacts CurrentProgramFacts(const modQuorvel& settings);

// The font the windows' layouts in twips are made for: `base` at 11 pixels,
// the height of the 8-point dialog font those sizes were measured with.
// Larger system fonts would cut the captions of a fixed-size window.
QFont WindowFont(QFont base);

// The program icon, drawn at `size` × `size` pixels: a page of text under a
// magnifying glass.
QPixmap ProgramIcon(int size = 32);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_PROGRAM_INFO_H_
