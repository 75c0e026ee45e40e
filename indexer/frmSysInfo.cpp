/*
 * Builds a fixed-size dialog that shows one block of facts, draws its border and closes on a
 * click. The short constructor gathers the facts and delegates to the long one, which does the
 * whole layout, so both give the same window. Formatting comes last: when it yields no text, the
 * user gets a warning box and the label stays empty.
 */
#include "indexer/frmSysInfo.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include "indexer/ClassAlgemeen.h"
#include "indexer/core/dialogs.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/program_info.h"
#include "indexer/twips.h"

namespace quorvel {

frmSysInfo::frmSysInfo(ProgramContext& context, QWidget* parent)
    : frmSysInfo(context, platform::ReadSystemFacts(),
                 CurrentProgramFacts(*context.settings), parent) {}

frmSysInfo::frmSysInfo(ProgramContext& context, const platform::SystemFacts& facts,
                       const platform::ProgramFacts& program, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      context_(context),
      Label1(new QLabel(this)) {
  setObjectName("frmSysInfo");
  setFixedSize(Px(5445), Px(4140));
  setFont(WindowFont(font()));

  Label1->setObjectName("Label1");
  Label1->setGeometry(Px(120), Px(120), Px(5175), Px(3855));
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setAttribute(Qt::WA_TranslucentBackground);
  Label1->setAutoFillBackground(false);
  Label1->setStyleSheet("QLabel { color: #FFFF00; background: transparent; }");
  Label1->setTextFormat(Qt::PlainText);
  Label1->setCursor(Qt::PointingHandCursor);
  // The label covers nearly the whole window, so the closing click is caught on it.
  Label1->installEventFilter(this);

  context_.objAlgemeen->CenterForm(this, parentWidget());
  context_.objAlgemeen->GradientForm(this, 1);
  const std::optional<std::string> text = platform::FormatSystemInfo(facts, program);
  if (!text) {
    context_.dialogs.Message("Error Getting Version Information", kProgramTitle,
                         Dialogs::Buttons::kOk, Dialogs::Icon::kWarning);
    return;
  }
  // The text's lines end with CR LF; a label breaks lines at LF alone.
  Label1->setText(QString::fromStdString(*text).replace("\r\n", "\n"));
}

bool frmSysInfo::eventFilter(QObject* watched, QEvent* event) {
  // The release of whichever mouse button closes the window; returning true ends the event here.
  if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) {
    close();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void frmSysInfo::paintEvent(QPaintEvent*) {
  // The fixed single border; the gradient is the window's background.
  QPainter painter(this);
  painter.setPen(QColor(128, 128, 128));
  // drawRect paints one pixel beyond the given size, so a 363 by 276 window needs 362 by 275 to
  // show its right and bottom edges.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace quorvel
