/*
 * Supplies the program's identity at run time: its version, the facts about the running
 * executable, the window font and the painted icon. The version comes from build macros; the facts
 * combine it with the header's texts, the executable's path and the database file in the settings.
 * The path, font and pixmap calls rely on a live Qt application object.
 */
#include "indexer/program_info.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include "indexer/core/modQuorvel.h"

#ifndef QUORVEL_VERSION_MAJOR
#error "the build defines QUORVEL_VERSION_MAJOR, _MINOR and _REVISION from the project version"
#endif

namespace quorvel {

ProgramVersion QuorvelVersion() {
  return {QUORVEL_VERSION_MAJOR, QUORVEL_VERSION_MINOR, QUORVEL_VERSION_REVISION};
}

platform::ProgramFacts CurrentProgramFacts(const modQuorvel& settings) {
  platform::ProgramFacts facts;
  const QFileInfo executable(QCoreApplication::applicationFilePath());
  // Cuts at the last dot only: "tool.v2.bin" gives "tool.v2".
  facts.file_name = executable.completeBaseName().toStdString();
  std::string folder = modQuorvel::ProgramFolder();
  // Drops the trailing slash but leaves a bare "/" whole, which would otherwise become an empty
  // folder.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  facts.folder = folder;
  facts.database_file = settings.DatabaseFile;
  const ProgramVersion version = QuorvelVersion();
  facts.major = version.major;
  facts.minor = version.minor;
  facts.revision = version.revision;
  facts.title = kProgramTitle;
  facts.description = kProgramDescription;
  facts.company = kProgramCompany;
  facts.legal = kProgramLegal;
  return facts;
}

QFont WindowFont(QFont base) {
  // A size in pixels, unlike one in points, does not grow with the screen's DPI.
  base.setPixelSize(11);
  return base;
}

QPixmap ProgramIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // All coordinates below lie on a 32-unit grid; at size 64 one unit covers two pixels. Later
  // shapes paint over earlier ones, so the order matters.
  painter.scale(size / 32.0, size / 32.0);

  // The page, with a folded corner and lines of text.
  QPainterPath page;
  page.moveTo(4, 2);
  page.lineTo(18, 2);
  page.lineTo(24, 8);
  page.lineTo(24, 29);
  page.lineTo(4, 29);
  page.closeSubpath();
  painter.setPen(QPen(QColor(64, 64, 64), 1));
  painter.setBrush(Qt::white);
  painter.drawPath(page);
  painter.setBrush(QColor(200, 200, 200));
  painter.drawPolygon(QPolygonF({QPointF(18, 2), QPointF(18, 8), QPointF(24, 8)}));
  painter.setPen(QPen(QColor(0, 0, 128), 1.5));
  // Five lines, at y = 11, 14, 17, 20 and 23.
  for (int y = 11; y <= 25; y += 3) painter.drawLine(QPointF(7, y), QPointF(20, y));

  // The magnifying glass over the lower right.
  painter.setPen(QPen(QColor(128, 0, 0), 3.5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(25, 25), QPointF(30, 30));
  painter.setPen(QPen(QColor(64, 64, 64), 2));
  painter.setBrush(QColor(255, 255, 160, 170));
  painter.drawEllipse(QPointF(20, 20), 6.5, 6.5);
  return pixmap;
}

}  // namespace quorvel
