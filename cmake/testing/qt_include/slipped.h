// A header of a Qt-free folder that slipped: check_no_qt_includes.cmake must
// refuse it (IndexerCoreQtCheckCatchesQt).
#include <string>

#include <QString>
