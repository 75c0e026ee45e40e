// The splash window, the program's first window: the maker's logo and name.
// Its load is the program start: it shows itself, loads the main window
// (whose start-up runs then), places and shows that window, and closes.
#ifndef QUORVEL_INDEXER_FRMTORVAK_H_
#define QUORVEL_INDEXER_FRMTORVAK_H_

#include <memory>

#include <QWidget>

class QFrame;
class QLabel;

namespace quorvel {

class Dialogs;
class mdiMain;

// The maker's logo, 160 x 152 pixels.
QPixmap MakerLogo();

class frmTorvak final : public QWidget {
  Q_OBJECT

 public:
  explicit frmTorvak(QWidget* parent = nullptr);

  // The program start. Returns the main window, shown and active, or
  // nullptr when its start-up failed (the failure has been shown); the
  // splash is closed in both cases.
  // Every box of the program goes through `dialogs`, which must outlive the
  // main window.
  std::unique_ptr<mdiMain> ProgramStart(Dialogs& dialogs);

 private:
  QLabel* Picture1;
  QLabel* Label1;
  QFrame* Line1;
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_FRMTORVAK_H_
