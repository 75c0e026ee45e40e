/*
 * Draws the maker's logo, lays out the splash window and runs the program start. ProgramStart puts
 * the splash on the screen first, builds the main window while the splash is visible, then shows
 * the main window and closes the splash. The screen's geometry is read once at the start and
 * serves to place both windows.
 */
#include "indexer/frmTorvak.h"

#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QScreen>

#include "indexer/mdiMain.h"
#include "indexer/program_info.h"
#include "indexer/twips.h"

namespace quorvel {
namespace {

// Falls back from the widget's screen to the primary one and, with no screen at all, to a fixed
// 1024 by 768, so the caller can always compute a place.
QRect ScreenGeometry(const QWidget* widget) {
  QScreen* screen = widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

QPixmap MakerLogo() {
  QPixmap logo(160, 152);
  logo.fill(QColor(0xE0, 0xE0, 0xE0));
  QPainter painter(&logo);
  painter.setRenderHint(QPainter::Antialiasing);

  // A shield in the maker's blue, with a white T standing on a base line.
  QPainterPath shield;
  // The outline mirrors about x = 80, the middle of the 160 pixel logo: its sides lie at 80 - 48 =
  // 32 and 80 + 48 = 128.
  shield.moveTo(80, 34);
  shield.lineTo(128, 48);
  shield.cubicTo(128, 96, 108, 124, 80, 140);
  shield.cubicTo(52, 124, 32, 96, 32, 48);
  shield.closeSubpath();
  QLinearGradient fill(0, 34, 0, 140);
  fill.setColorAt(0, QColor(40, 70, 150));
  fill.setColorAt(1, QColor(10, 25, 80));
  painter.setPen(QPen(QColor(20, 30, 60), 2));
  painter.setBrush(fill);
  painter.drawPath(shield);

  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(52, 56, 56, 12));   // the bar of the T
  painter.drawRect(QRectF(74, 68, 12, 50));   // its stem
  painter.setBrush(QColor(200, 170, 60));
  painter.drawRect(QRectF(60, 120, 40, 4));   // the base
  return logo;
}

frmTorvak::frmTorvak(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      Picture1(new QLabel(this)),
      Label1(new QLabel(QStringLiteral("TORVAK"), this)),
      Line1(new QFrame(this)) {
  setObjectName(QStringLiteral("frmTorvak"));
  setFont(WindowFont(font()));
  setFixedSize(Px(2415), Px(2295));
  QPalette grey = palette();
  // The same grey as the logo's background, so no edge shows where the pixmap ends.
  grey.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
  setPalette(grey);
  setAutoFillBackground(true);

  Picture1->setObjectName(QStringLiteral("Picture1"));
  // Fills the whole window; the line and the name are created later and so lie above it.
  Picture1->setGeometry(0, 0, width(), height());
  Picture1->setPixmap(MakerLogo());
  Picture1->setAlignment(Qt::AlignCenter);

  Line1->setObjectName(QStringLiteral("Line1"));
  Line1->setFrameShape(QFrame::HLine);
  Line1->setFrameShadow(QFrame::Sunken);
  Line1->setGeometry(0, Px(120), width(), 2);

  Label1->setObjectName(QStringLiteral("Label1"));
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setAttribute(Qt::WA_TranslucentBackground);
  Label1->setGeometry(Px(360), Px(240), Px(1815), Px(255));
}

std::unique_ptr<mdiMain> frmTorvak::ProgramStart(Dialogs& dialogs) {
  // 1.-2. Centred across, and in the upper 85 % of the screen's height.
  const QRect screen = ScreenGeometry(this);
  // On a screen 1000 pixels high the splash's middle lies at 1000 * 0.85 / 2 = 425 and its top at
  // 425 - 76 = 349.
  move(screen.x() + screen.width() / 2 - width() / 2,
       screen.y() + static_cast<int>(screen.height() * 0.85 / 2) - height() / 2);
  show();
  // Paints at once: the main window is built on this thread before the event loop can deliver a
  // paint event.
  repaint();

  // 3. The main window's start-up runs now.
  auto main_window = std::make_unique<mdiMain>(dialogs);
  // On this return the unique_ptr destroys the main window, which was not shown here.
  if (!main_window->StartedUp()) {
    close();
    return nullptr;
  }
  // 4.-6. In the middle of the screen, shown and active; the splash goes.
  const QSize size = main_window->frameGeometry().size();
  main_window->move(screen.x() + screen.width() / 2 - size.width() / 2,
                    screen.y() + screen.height() / 2 - size.height() / 2);
  main_window->show();
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) main_window->raise();
  main_window->activateWindow();
  close();
  return main_window;
}

}  // namespace quorvel
