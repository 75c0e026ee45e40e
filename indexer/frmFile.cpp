/*
 * Runs a window that moves words from the index to a list of ignored words, with an import, two
 * exports and three settings. The constructor builds the widgets, reads the settings and opens the
 * database with a lookup on it. Words that are read pass through SortForList and FillList, and
 * AddSorted relies on that order when MoveWords adds words singly. A double click, a key press and
 * a drop from the left list all end in MoveWords. While a long read or export lets events through
 * KeepPainting, busy_ keeps a second operation from starting.
 */
#include "indexer/frmFile.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <sstream>

#include "common/schema.h"
#include "indexer/ClassAlgemeen.h"
#include "indexer/core/ClassRegistry.h"
#include "indexer/core/dialogs.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/word_lists.h"
#include "indexer/menu_access_keys.h"
#include "indexer/program_info.h"
#include "indexer/twips.h"
#include "indexer/wait_cursor.h"
#include "indexer/window_place.h"
#include "platform/file_system.h"
#include "platform/store_factory.h"

namespace quorvel {
namespace {

// Window sizes in twips. The first height, 4500, lies below the minimum of 5190, so the window
// opens at the minimum height: at 15 twips to the pixel, 492 by 346.
constexpr int kMinWidth = 5310;
constexpr int kMinHeight = 5190;
constexpr int kFirstWidth = 7380;
constexpr int kFirstHeight = 4500;
constexpr int kLabelHeight = 375;
constexpr int kButtonWidth = 1095;
constexpr int kButtonHeight = 495;
// Room between the letter button and the text of a count label.
constexpr int kLabelGap = 60;

// What a drag from the left list carries: its selected words, one a line.
// Only the right list accepts it.
constexpr char kWordsMimeType[] = "application/x-quorvel-words";

QRect PxRect(const TwipsRect& r) {
  return QRect(Px(r.left), Px(r.top), Px(r.width), Px(r.height));
}

// Lets the window repaint during a long read; clicks and keys wait.
void KeepPainting() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// The left list: a drag of its selection, shown as a bar across the list
// centred on the pointer.
class WordSourceList final : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  // Replaces the base class's drag, which removes the dragged rows after a completed move. Here
  // the words stay in the left list until it is filled again. Without a selection no drag starts.
  void startDrag(Qt::DropActions) override {
    QStringList words;
    for (const QListWidgetItem* item : selectedItems()) words << item->text();
    if (words.isEmpty()) return;
    auto* data = new QMimeData;
    data->setData(kWordsMimeType, words.join('\n').toUtf8());

    const int bar_height = fontMetrics().height();
    QPixmap bar(viewport()->width(), bar_height);
    bar.fill(QColor(0, 0, 128, 60));
    QPainter painter(&bar);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    // A one-pixel outline is drawn one pixel beyond the right and bottom of its rectangle, so the
    // rectangle is made smaller by one to keep those edges inside the pixmap.
    painter.drawRect(bar.rect().adjusted(0, 0, -1, -1));
    painter.end();

    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(bar);
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    // The bar is as wide as the list's viewport, so the pointer's x within the viewport is also
    // its x within the bar. The clamp keeps the hot spot on the bar if the pointer has already
    // left the list.
    drag->setHotSpot(QPoint(std::clamp(pointer.x(), 0, bar.width() - 1), bar_height / 2));
    drag->exec(Qt::MoveAction);
  }
};

// The right list: accepts only a drag from the left list, and on the drop
// calls `on_drop` (which moves the left list's selection, not the drag's
// payload, so the drop always works on what the list shows selected).
class WordTargetList final : public QListWidget {
 public:
  using QListWidget::QListWidget;
  // Set by the frmFile constructor; while it is empty a drop is accepted and does nothing.
  std::function<void()> on_drop;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override { Take(event); }
  void dragMoveEvent(QDragMoveEvent* event) override { Take(event); }
  // The base class is not called, so Qt does not insert the dragged items itself; the new entries
  // come from on_drop alone.
  void dropEvent(QDropEvent* event) override {
    if (!event->mimeData()->hasFormat(kWordsMimeType)) {
      event->ignore();
      return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    if (on_drop) on_drop();
  }

 private:
  // Serves both the enter and the move event, since either one refusing would keep the drop from
  // arriving. The action is set before accept(), so that the move is what gets accepted.
  static void Take(QDropEvent* event) {
    if (event->mimeData()->hasFormat(kWordsMimeType)) {
      event->setDropAction(Qt::MoveAction);
      event->accept();
    } else {
      event->ignore();
    }
  }
};

std::vector<std::string> Entries(const QListWidget* list) {
  std::vector<std::string> entries;
  entries.reserve(static_cast<std::size_t>(list->count()));
  for (int row = 0; row < list->count(); ++row) {
    entries.push_back(list->item(row)->text().toStdString());
  }
  return entries;
}

// Fills `list` with `words`, which are in list order.
void FillList(QListWidget* list, const std::vector<std::string>& words) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(words.size()));
  for (const std::string& word : words) texts << QString::fromStdString(word);
  list->addItems(texts);
}

// Adds `word` to a sorted list after the entries it does not sort before.
void AddSorted(QListWidget* list, const std::string& word) {
  int low = 0;
  int high = list->count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (ListOrderLess(word, list->item(middle)->text().toStdString())) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  list->insertItem(low, QString::fromStdString(word));
}

// Brings words into the order AddSorted searches by. Words that already arrive in order cost one
// pass, and equal words keep their relative order.
void SortForList(std::vector<std::string>* words) {
  auto less = [](const std::string& a, const std::string& b) { return ListOrderLess(a, b); };
  if (!std::is_sorted(words->begin(), words->end(), less)) {
    std::stable_sort(words->begin(), words->end(), less);
  }
}

// Indexed by the setting's menu number, hence the unused entry 0. The order must match the arrays
// of delete_, update_ and updatedelete_ in the constructor, setting_Click and closeEvent;
// otherwise a value would be stored under another setting's name.
const char* const kSettingNames[] = {nullptr, schema::kOptDelete, schema::kOptUpdate,
                                     schema::kOptUpdateDelete};

}  // namespace

// Works in twips and touches no widget. For 7380 by 4500 the height is raised to 5190: the lists
// are 3630 wide and 5190 * 3 / 4 = 3892 high, and the button starts at 3630 + 30 - 547 = 3113,
// centred on 3660, where the right column begins.
FileWindowLayout LayoutFileWindow(int width, int height) {
  FileWindowLayout layout;
  layout.width = std::max(width, kMinWidth);
  layout.height = std::max(height, kMinHeight);
  const int w = layout.width;
  const int h = layout.height;
  layout.list1 = {30, 20, w / 2 - 60, h * 3 / 4};
  layout.list2 = {w / 2 - 30, 20, w / 2 - 60, h * 3 / 4};
  layout.label1 = {30, h * 3 / 4, layout.list1.width, kLabelHeight};
  layout.label2 = {w / 2 - 30, layout.label1.top, layout.list2.width, kLabelHeight};
  layout.command1 = {layout.label1.width + 30 - kButtonWidth / 2, layout.label1.top + 50,
                     kButtonWidth, kButtonHeight};
  const int label1_right = layout.label1.left + layout.label1.width;
  const int button_right = layout.command1.left + layout.command1.width;
  // How much of each label the button hides, plus the gap. In the same example label 1 ends at
  // 3660, giving 3660 - 3113 + 60 = 607; the button ends at 4208, giving 4208 - 3660 + 60 = 608
  // for label 2.
  layout.label1_covered = std::max(0, label1_right - layout.command1.left + kLabelGap);
  layout.label2_covered = std::max(0, button_right - layout.label2.left + kLabelGap);
  return layout;
}

// The child widgets must exist before the window is sized and shown, because resizeEvent places
// them. A database that fails to open does not stop the window: the error is reported and the
// window still appears.
frmFile::frmFile(ProgramContext& context, QWidget* parent)
    : QMainWindow(parent, Qt::Window), context_(context) {
  setObjectName("frmFile");
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(WindowFont(font()));

  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* source = new WordSourceList(central);
  auto* target = new WordTargetList(central);
  List1 = source;
  List2 = target;
  List1->setObjectName("List1");
  List2->setObjectName("List2");
  List1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  List2->setSelectionMode(QAbstractItemView::SingleSelection);
  for (QListWidget* list : {List1, List2}) list->setUniformItemSizes(true);
  List1->setDragEnabled(true);
  List1->setDragDropMode(QAbstractItemView::DragOnly);
  List2->setAcceptDrops(true);
  List2->setDragDropMode(QAbstractItemView::DropOnly);
  target->on_drop = [this] { List2_DragDrop(); };
  connect(List1, &QListWidget::doubleClicked, this, [this] { List1_DblClick(); });
  connect(List2, &QListWidget::doubleClicked, this, [this] { List2_DblClick(); });
  // The filter sees Enter and Delete before the lists do and turns them into the double-click
  // actions.
  List1->installEventFilter(this);
  List2->installEventFilter(this);

  Label1 = new QLabel(central);
  Label2 = new QLabel(central);
  Label1->setObjectName("Label1");
  Label2->setObjectName("Label2");
  for (QLabel* label : {Label1, Label2}) {
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Broken at blanks where the room beside the letter button is narrower
    // than the text.
    label->setWordWrap(true);
  }
  Command1 = new QPushButton("ALL", central);
  Command1->setObjectName("Command1");
  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
  lblDragDrop = new QLabel(central);
  lblDragDrop->setObjectName("lblDragDrop");
  lblDragDrop->setVisible(false);

  QMenu* file_menu = menuBar()->addMenu("&File");
  dummy[1] = file_menu->menuAction();
  beheer[1] = file_menu->addAction("&Empty");
  beheer[2] = file_menu->addSeparator();
  beheer[3] = file_menu->addAction("&Import");
  QMenu* export_menu = file_menu->addMenu("&Export");
  beheer[4] = export_menu->menuAction();
  export_[1] = export_menu->addAction("&Quorvel");
  export_[2] = export_menu->addAction("&Words to be ignored");
  beheer[5] = file_menu->addSeparator();
  beheer[6] = file_menu->addAction("&Finish");
  dummy[2] = menuBar()->addAction("&Organize");
  QMenu* settings_menu = menuBar()->addMenu("&Settings");
  dummy[3] = settings_menu->menuAction();
  setting[1] = settings_menu->addAction("&Delete from Quorvel");
  setting[2] = settings_menu->addAction("update after &Moving word");
  setting[3] = settings_menu->addAction("update after &Deleting word");

  for (int index = 1; index <= 3; ++index) dummy[index]->setObjectName(QString("dummy_%1").arg(index));
  for (int index = 1; index <= 6; ++index) {
    beheer[index]->setObjectName(QString("beheer_%1").arg(index));
    // Entries 2 and 5 are separators and 4 opens the export submenu, so only these three have an
    // action of their own.
    if (index == 1 || index == 3 || index == 6) {
      connect(beheer[index], &QAction::triggered, this, [this, index] { beheer_Click(index); });
    }
  }
  for (int which = 1; which <= 2; ++which) {
    export_[which]->setObjectName(QString("export_%1").arg(which));
    connect(export_[which], &QAction::triggered, this, [this, which] { ExportWords(which); });
  }
  connect(dummy[2], &QAction::triggered, this, [this] { OrganizeLists(); });
  // &Empty and &Export, &Delete and &Deleting share their letters.
  InstallAccessKeys(menuBar());

  // Opening: empty lists, the settings, the connection, the filter off.
  ClearLists();
  setWindowTitle("Organize words to be ignored...");
  std::int16_t* values[] = {nullptr, &delete_, &update_, &updatedelete_};
  for (int index = 1; index <= 3; ++index) {
    *values[index] = ReadListSetting(context_.objRegistry->LeesInstelling(
        schema::kOptionsSection, kSettingNames[index]));
    setting[index]->setObjectName(QString("setting_%1").arg(index));
    setting[index]->setCheckable(true);
    setting[index]->setChecked(SettingIsOn(*values[index]));
    connect(setting[index], &QAction::triggered, this, [this, index] { setting_Click(index); });
  }

  // The file name is kept because emptying, storing and exporting work with the file, not only
  // with this connection.
  database_file_ = WordListDatabaseFile(context_.settings->database);
  open_status_ = platform::OpenIndexStore(database_file_, &database_);
  if (open_status_.ok()) open_status_ = OpenIgnoreLookup(*database_, &lookup_);
  // A failure in either step drops both objects, the lookup first. open_status_ keeps the reason,
  // which HaveDatabase repeats when an action needs the database later.
  if (!open_status_.ok()) {
    lookup_.reset();
    database_.reset();
    Report("The index database could not be opened.", open_status_);
  }

  Command1->setText("ALL");
  setMinimumSize(Px(kMinWidth), Px(kMinHeight));
  resize(Px(kFirstWidth), Px(kFirstHeight));
  CentreOver(this, parent);
  show();
}

frmFile::~frmFile() {
  lookup_.reset();  // a cursor goes before its connection
  database_.reset();
}

void frmFile::Report(const std::string& what, const platform::Status& status) {
  context_.dialogs.Message(what + "\n" + status.ToString(), {}, Dialogs::Buttons::kOk,
                       Dialogs::Icon::kCritical);
}

// Not a silent test: a missing connection is reported to the user here, so callers simply return
// on false.
bool frmFile::HaveDatabase() {
  if (database_ && lookup_) return true;
  Report("The index database is not open.", open_status_);
  return false;
}

void frmFile::ClearLists() {
  List1->clear();
  List2->clear();
  Label1->clear();
  Label2->clear();
}

// Both fill functions test and set busy_ themselves. Setting it here around them would make them
// return at once and leave the lists empty.
void frmFile::OrganizeLists() {
  if (busy_ || !HaveDatabase()) return;
  ClearLists();
  FillIndexList();
  FillIgnoreList();
}

void frmFile::FillIndexList() {
  if (busy_ || !HaveDatabase()) return;
  busy_ = true;
  {
    WaitCursor hourglass;
    const QString caption = Command1->text();
    // The button's caption is itself the filter's state. When LetterFilterOn says no, as at the
    // start with ALL, an empty letter is passed on.
    const std::string letter = LetterFilterOn(caption.toStdString()) ? caption.toStdString() : "";
    std::vector<std::string> words;
    const platform::Status read = ReadIndexWords(*database_, letter, &words, KeepPainting);
    if (!read.ok()) Report("The index words could not be read.", read);
    SortForList(&words);
    // Repainting is held back while the rows go in, so a long list is drawn once at the end. The
    // list is not emptied here; OrganizeLists has done that.
    List1->setUpdatesEnabled(false);
    FillList(List1, words);
    List1->setUpdatesEnabled(true);
    Label1->setText(QString::fromStdString(CountText(kIndexWordsPrefix, List1->count())));
  }
  busy_ = false;
}

// Clears its own list, unlike FillIndexList, because it is also called alone after a word is taken
// off or the table is emptied.
void frmFile::FillIgnoreList() {
  if (busy_ || !HaveDatabase()) return;
  busy_ = true;
  {
    WaitCursor hourglass;
    List2->clear();
    std::vector<std::string> words;
    const platform::Status read = ReadIgnoreWords(*database_, &words, KeepPainting);
    if (!read.ok()) Report("The words to be ignored could not be read.", read);
    SortForList(&words);
    FillList(List2, words);
    Label2->setText(QString::fromStdString(CountText(kIgnoredWordsPrefix, List2->count())));
  }
  busy_ = false;
}

void frmFile::IgnoreWord(const std::string& word) {
  if (!HaveDatabase()) return;
  WaitCursor hourglass;
  // The qualifier is needed: inside the class the plain name finds this member function and hides
  // the free function that does the work. The same holds for the other quorvel:: calls below.
  const platform::Status done =
      quorvel::IgnoreWord(*database_, *lookup_, word, DeleteIsOn(delete_));
  if (!done.ok()) Report("\"" + word + "\" could not be put on the ignore list.", done);
}

// Takes the words as copies, because OrganizeLists at the end clears both lists and with them the
// items the words came from.
void frmFile::MoveWords(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    AddSorted(List2, word);
    IgnoreWord(word);
  }
  // Searches meanwhile judge the words themselves; once, not per word.
  if (database_ && DeleteIsOn(delete_)) database_->RefreshWordCopy();
  Label2->setText(QString::fromStdString(CountText(kIgnoredWordsPrefix, List2->count())));
  if (SettingIsOn(update_)) OrganizeLists();
}

void frmFile::List1_DblClick() {
  if (busy_) return;
  const QListWidgetItem* current = List1->currentItem();
  if (current == nullptr) return;
  MoveWords({current->text().toStdString()});
}

void frmFile::List2_DragDrop() {
  if (busy_) return;
  QModelIndexList rows = List1->selectionModel()->selectedRows();
  // Qt does not promise selected rows in list order, so they are sorted by row before the words
  // are handled one after another.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(rows.size()));
  // The texts are copied out before MoveWords runs, since a reload there would make these indexes
  // invalid.
  for (const QModelIndex& row : rows) words.push_back(row.data().toString().toStdString());
  MoveWords(words);
  Label1->setText(QString::fromStdString(CountText(kIndexWordsPrefix, List1->count())));
}

void frmFile::List2_DblClick() {
  if (busy_ || !HaveDatabase()) return;
  const QListWidgetItem* current = List2->currentItem();
  if (current == nullptr) return;
  const std::string word = current->text().toStdString();
  bool removed = false;
  const platform::Status done = RemoveIgnoredWord(*lookup_, word, &removed);
  if (!done.ok()) Report("\"" + word + "\" could not be taken off the ignore list.", done);
  // With the setting off, the word stays visible in the right list until that list is next filled.
  if (SettingIsOn(updatedelete_)) FillIgnoreList();
}

void frmFile::EmptyIgnoreTable() {
  // Only tests busy_ and does not set it; FillIgnoreList below would otherwise refuse to run.
  if (busy_) return;
  {
    WaitCursor hourglass;
    const platform::Status emptied = quorvel::EmptyIgnoreTable(database_file_);
    if (!emptied.ok()) Report("The ignore list could not be emptied.", emptied);
  }
  if (List2->count() > 0 && !List2->item(0)->text().isEmpty()) FillIgnoreList();
}

void frmFile::ImportWordFile() {
  // On cancel both lists stay as beheer_Click cleared them, and StoreIgnoreList then finds nothing
  // to store.
  const std::optional<std::string> chosen =
      context_.dialogs.OpenFile("Open Text File", "Text (*.txt)|*.txt", modQuorvel::ProgramFolder());
  if (!chosen) return;

  WaitCursor hourglass;
  std::vector<std::string> words;
  std::string content;
  // The name may be one that does not exist: such a file holds no words.
  platform::FileSystem& files = platform::FileSystem::Default();
  platform::Status read;
  // The status stays at its default when the file does not exist, so the rest runs on empty
  // content and no read error is reported at the end.
  if (platform::Exists(files, *chosen)) read = files.ReadWholeFile(*chosen, &content);
  std::istringstream in(content);
  ImportFieldReader fields(in);
  std::string field;
  while (fields.Next(&field)) {
    for (std::string& word : SplitLine(field)) words.push_back(std::move(word));
  }
  SortForList(&words);
  FillList(List1, words);
  Label1->setText(QString::fromStdString(CountText(kFileWordsPrefix, List1->count())));

  List2->clear();
  FillList(List2, IgnoreCandidates(words));
  // The imported words become the selection, which is what a drag from this list carries and what
  // List2_DragDrop moves.
  List1->selectAll();
  Label2->setText(QString::fromStdString(CountText(kIgnoredWordsPrefix, List2->count())));
  if (!read.ok()) Report("The word file could not be read.", read);
}

void frmFile::StoreIgnoreList() {
  // Comes before the database check, so a cancelled import ends quietly even when no database is
  // open.
  if (List2->count() == 0) return;
  if (!HaveDatabase()) return;
  WaitCursor hourglass;
  int stored = 0;
  const platform::Status done =
      quorvel::StoreIgnoreList(Entries(List2), *lookup_, database_file_, &stored);
  if (!done.ok()) {
    Report("The words to be ignored could not all be stored (" + std::to_string(stored) +
               " stored).",
           done);
  }
}

// busy_ stays set until after the message, so the operations that test it cannot start while the
// export lets events through or while the box is up.
void frmFile::ExportWords(int which) {
  if (busy_) return;
  busy_ = true;
  {
    WaitCursor hourglass;
    // An installed program's folder is no place for them: they go where its
    // log goes, and the box says where that is.
    const std::string folder = ExportFolder();
    const std::string file = folder + quorvel::ExportFileName(which);
    const platform::Status done =
        quorvel::ExportWords(which, database_file_, folder, KeepPainting);
    if (!done.ok()) {
      Report("The words could not be exported to " + file + ".", done);
    } else if (folder != modQuorvel::ProgramFolder()) {
      context_.dialogs.Message("The words were exported to " + file + ".", {},
                               Dialogs::Buttons::kOk, Dialogs::Icon::kInformation);
    }
  }
  busy_ = false;
}

// Changes only the caption; the left list keeps its words until the next FillIndexList reads with
// the new letter.
void frmFile::Command1_Click() {
  Command1->setText(QString::fromStdString(NextLetterCaption(Command1->text().toStdString())));
}

void frmFile::beheer_Click(int index) {
  switch (index) {
    case 1:
      EmptyIgnoreTable();
      break;
    case 3:
      // Tested before ClearLists, which would otherwise empty a list that is just being filled.
      // The order below matters too: StoreIgnoreList stores whatever the import has put into the
      // right list.
      if (busy_) return;
      ClearLists();
      ImportWordFile();
      StoreIgnoreList();
      break;
    case 6:
      close();
      break;
    default:
      break;
  }
}

// Changes the value in memory only; closeEvent writes it to the registry. Qt has already flipped
// the check mark by itself, so it is set again from the value. setChecked does not emit triggered,
// so this does not call itself.
void frmFile::setting_Click(int index) {
  std::int16_t* values[] = {nullptr, &delete_, &update_, &updatedelete_};
  *values[index] = ToggledSetting(*values[index]);
  setting[index]->setChecked(SettingIsOn(*values[index]));
}

// The one place where the settings are stored, as decimal text under the names the constructor
// reads them from.
void frmFile::closeEvent(QCloseEvent* event) {
  const std::int16_t values[] = {0, delete_, update_, updatedelete_};
  for (int index = 1; index <= 3; ++index) {
    context_.objRegistry->SchrijfInstelling(schema::kOptionsSection, kSettingNames[index],
                                            std::to_string(values[index]));
  }
  QMainWindow::closeEvent(event);
}

void frmFile::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (isMinimized()) return;
  // The layout is computed in twips from the pixel size and converted back in PxRect; 492 pixels
  // become 7380 twips.
  const FileWindowLayout layout =
      LayoutFileWindow(width() * kTwipsPerPixel, height() * kTwipsPerPixel);
  List1->setGeometry(PxRect(layout.list1));
  List2->setGeometry(PxRect(layout.list2));
  // The button sits over the inner edges of both labels, so label 1 loses room on its right and
  // label 2 on its left.
  PlaceCountLabel(Label1, layout.label1, 0, layout.label1_covered);
  PlaceCountLabel(Label2, layout.label2, layout.label2_covered, 0);
  Command1->setGeometry(PxRect(layout.command1));
  // The button overlaps both labels and has to stay on top of them.
  Command1->raise();
}

void frmFile::PlaceCountLabel(QLabel* label, const TwipsRect& place, int covered_left,
                              int covered_right) {
  // The margins keep the text, which is centred in what remains, from running under the button.
  // The label's own rectangle still reaches beneath it.
  label->setContentsMargins(Px(covered_left), 0, Px(covered_right), 0);
  // Down to the bottom of the window, whatever count it is given later.
  // The window's own height is the one just set; the central widget may
  // not have followed yet, and clips what lies below it.
  const QRect rect = PxRect(place);
  label->setGeometry(rect.x(), rect.y(), rect.width(),
                     std::max(rect.height(), height() - rect.y()));
}

// Returning true swallows the key, so the list never sees it; what is not handled here goes on to
// the base class.
bool frmFile::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || (watched != List1 && watched != List2)) {
    return QMainWindow::eventFilter(watched, event);
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool word_key = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                        key->key() == Qt::Key_Delete;
  // Enter on the number pad carries the keypad modifier, so that one is ignored; with Shift, Ctrl
  // or Alt the key is left to the list.
  if (!word_key || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    return QMainWindow::eventFilter(watched, event);
  }
  // A held key does not go on moving word after word.
  if (key->isAutoRepeat()) return true;
  auto* list = static_cast<QListWidget*>(watched);
  const QListWidgetItem* current = list->currentItem();
  // In the left list the current entry may be deselected; the key is then swallowed and nothing
  // moves.
  if (current == nullptr || !current->isSelected()) return true;
  // Remembered beforehand, because a reload clears the list and its current row with it.
  const int row = list->currentRow();
  if (list == List1) {
    List1_DblClick();
  } else {
    List2_DblClick();
  }
  // A list reloaded by the move keeps the keyboard's place in it.
  if (list->currentItem() == nullptr && list->count() > 0) {
    // If the last of 10 rows went, row 9 no longer exists and min(9, 8) gives the new last row.
    // Setting the row also selects it, so the next key press passes the isSelected test above.
    list->setCurrentRow(std::min(row, list->count() - 1));
  }
  return true;
}

}  // namespace quorvel
