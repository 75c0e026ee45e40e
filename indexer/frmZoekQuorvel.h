// The desktop search window: a search box, "&Search..." that writes the
// result page result.htm into the documents' root folder, and
// "&View result" that hands that page to the browser.
//
// The search itself (words, criteria, query, rows, page) is RunSearch of
// common/search.h; this window gathers the options, writes the page to the
// file, names in its caption how many documents the page lists, and shows a
// failure through the program's dialogs. A failed search leaves the window
// as usable as before. Enter in the search box searches, as "&Search..."
// does; Escape closes the window.
#ifndef QUORVEL_INDEXER_FRMZOEKQUORVEL_H_
#define QUORVEL_INDEXER_FRMZOEKQUORVEL_H_

#include <string>
#include <vector>

#include <QFont>
#include <QString>
#include <QWidget>

#include "common/row_evaluation.h"
#include "indexer/program_context.h"
#include "platform/status.h"

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quorvel {

// `text` broken into lines (joined by "\n") that are at most `width` pixels
// wide in `font`: at blanks where it can, inside a word (a long folder name)
// where it must. Blanks at the ends of lines are dropped.
QString WrapToWidth(const QString& text, const QFont& font, int width);

// The caption of the search window after a search: "Searching" and what
// the search found, the number of documents its page lists when `status` is
// OK ("Searching - 3 files found", "Searching - No files found!"), else that
// it failed (the message box says why).
std::string SearchCaption(const platform::Status& status, long listed);

// The row-evaluation state of the desktop searches. AndMode lives as long as
// the program: it carries over from one search to the next and across
// closing and reopening the window.
SearchState& DesktopSearchState();

class frmZoekQuorvel final : public QWidget {
  Q_OBJECT

 public:
  // `context` must outlive the window. With a parent the window is still a
  // window of its own; closing it shows the parent again.
  explicit frmZoekQuorvel(ProgramContext& context, QWidget* parent = nullptr);

  // The search of "&Search...". Returns what the user was told about, so
  // callers (and tests) can see the outcome; the window shows a failure
  // itself.
  platform::Status Search();
  // "&View result": the result page in the browser.
  void ViewResult();

  // The search words of the last search, in the order it used them.
  const std::vector<std::string>& SearchWords() const { return SearchWords_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Escape closes the window.
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::string ResultFile() const;

  ProgramContext& context_;
  std::vector<std::string> SearchWords_;

  // Controls (objectName = member name).
  QLabel* Label1 = nullptr;
  QLineEdit* Text1 = nullptr;
  QPushButton* Command1 = nullptr;
  QPushButton* Command2 = nullptr;
  QLabel* Label2 = nullptr;
  QListWidget* List1 = nullptr;  // hidden: the search words in their order
  QLineEdit* DDEText = nullptr;  // hidden: the browser hand-off looks for it by name
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_FRMZOEKQUORVEL_H_
