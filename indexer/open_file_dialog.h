// The program's file-open dialog (the word list's import), built the same
// way for the program and for tests that look at it.
//
// It is Qt's own dialog, never the desktop's native one: a chosen name need
// not exist (the import then finds no words), which native open dialogs
// refuse. Its detail columns keep the width of what they show.
#ifndef QUORVEL_INDEXER_OPEN_FILE_DIALOG_H_
#define QUORVEL_INDEXER_OPEN_FILE_DIALOG_H_

#include <string_view>

#include <QString>

class QFileDialog;
class QWidget;

namespace quorvel {

// "Text (*.txt)|*.txt|All (*.*)|*.*" -> "Text (*.txt);;All (*.*)": the
// description keeps its own pattern list when it shows one; otherwise the
// pattern is added in brackets so the dialog can filter by it.
QString QtFilter(std::string_view filter);

// Returns a new, unshown dialog titled `title` in `start_folder`, with
// `filter` (see QtFilter) chosen, owned by `parent` (which it opens centred
// over; may be null). Accepting it gives the one selected name, whether or
// not that file exists; a folder name opens the folder instead.
QFileDialog* MakeOpenFileDialog(QWidget* parent, std::string_view title, std::string_view filter,
                                std::string_view start_folder);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_OPEN_FILE_DIALOG_H_
