// The system information window: one block of text about the system, the
// processor, the memory and the program, in yellow on a gradient from black
// to red, without a caption bar. A click on the text closes it.
//
// What the text says is decided, and tested, in platform/system_info.
#ifndef QUORVEL_INDEXER_FRMSYSINFO_H_
#define QUORVEL_INDEXER_FRMSYSINFO_H_

#include <QDialog>

#include "indexer/program_context.h"
#include "platform/system_info.h"

class QLabel;

namespace quorvel {

class frmSysInfo final : public QDialog {
  Q_OBJECT

 public:
  // Loads the window with this machine's facts and the running program's.
  explicit frmSysInfo(ProgramContext& context, QWidget* parent = nullptr);
  // Loads the window with the given facts (tests). Without a version record
  // it tells the user so and shows no text.
  frmSysInfo(ProgramContext& context, const platform::SystemFacts& facts,
             const platform::ProgramFacts& program, QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  ProgramContext context_;  // pointers to the program-wide objects, which outlive the window
  QLabel* Label1;  // owned through Qt's parent chain
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_FRMSYSINFO_H_
