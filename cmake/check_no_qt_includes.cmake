# cmake -DFOLDER=dir -P check_no_qt_includes.cmake
# Fails when a source or header below FOLDER includes a Qt header: <QString>,
# <QtCore/qstring.h>, <qobject.h>, <qt6/QtCore/QString>, "QWidget" and the like.
if(NOT FOLDER)
  message(FATAL_ERROR "check_no_qt_includes: FOLDER is not set")
endif()
file(GLOB_RECURSE files ${FOLDER}/*.h ${FOLDER}/*.cpp)
if(NOT files)
  message(FATAL_ERROR "check_no_qt_includes: no sources below ${FOLDER}")
endif()
set(found "")
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    # Qt's class headers (QString), its module folders (QtCore/...), its
    # lower-case headers (qstring.h) and its install folder (qt6/...).
    if(line MATCHES "<(Q[A-Za-z0-9_]*|Qt[A-Za-z]*/[^>]*|q[a-z0-9_]*\\.h|qt6/[^>]*)>" OR
       line MATCHES "\"(Q[A-Za-z0-9_]*|Qt[A-Za-z]*/[^\"]*)\"")
      string(APPEND found "\n  ${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Qt include in the Qt-free folder ${FOLDER}:${found}")
endif()
