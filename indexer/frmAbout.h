// The About window: the program's icon, title, version, description and
// legal-rights line, "OK" (Enter and Escape) and "&System Info...", which
// starts the system information program registered in the registry store.
//
// Modeless; it deletes itself when closed (Qt::WA_DeleteOnClose).
#ifndef QUORVEL_INDEXER_FRMABOUT_H_
#define QUORVEL_INDEXER_FRMABOUT_H_

#include <QDialog>

#include "indexer/program_context.h"

class QFrame;
class QLabel;
class QPushButton;

namespace quorvel {

class frmAbout final : public QDialog {
  Q_OBJECT

 public:
  explicit frmAbout(ProgramContext& context, QWidget* parent = nullptr);

  // Starts the system information program: the program named by value
  // "PATH" of HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Shared Tools\MSINFO, else
  // MSINFO32.EXE in the folder named by value "MSINFO" of
  // HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Shared Tools Location, when that
  // file exists. The program starts without a shell, with no arguments.
  // When neither is found or the start fails: "System Information Is
  // Unavailable At This Time".
  void StartSysInfo();

 private:
  ProgramContext context_;  // pointers to the program-wide objects, which outlive the window
  QLabel* picIcon;
  QLabel* lblTitle;
  QLabel* lblVersion;
  QLabel* lblDescription;
  QLabel* lblDisclaimer;
  QPushButton* cmdOK;
  QPushButton* cmdSysInfo;
  QFrame* Line1;  // the etched separator above the buttons
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_FRMABOUT_H_
