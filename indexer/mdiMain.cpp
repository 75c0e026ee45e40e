#include "indexer/mdiMain.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include "common/document_titles.h"
#include "common/result_pages.h"
#include "common/schema.h"
#include "indexer/ClassAlgemeen.h"
#include "indexer/core/ClassRegistry.h"
#include "indexer/core/dialogs.h"
#include "indexer/core/document_collection.h"
#include "indexer/core/index_database.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_writer.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/program_start.h"
#include "indexer/core/run_failure.h"
#include "indexer/core/run_texts.h"
#include "indexer/core/run_words.h"
#include "indexer/file_controls.h"
#include "indexer/frmAbout.h"
#include "indexer/frmFile.h"
#include "indexer/frmOptionsQuorvel.h"
#include "indexer/frmSysInfo.h"
#include "indexer/frmZoekQuorvel.h"
#include "indexer/menu_access_keys.h"
#include "indexer/program_info.h"
#include "indexer/qt_program_starter.h"
#include "indexer/qt_window_lists.h"
#include "indexer/twips.h"
#include "indexer/window_place.h"
#include "platform/file_system.h"
#include "platform/store_factory.h"

namespace quorvel {
namespace {

// Design sizes, in twips.
constexpr long kDesignWidth = 5445;
constexpr long kDesignHeight = 5925;
constexpr long kMinimumWidth = 5490;
constexpr long kMinimumHeight = 5490;
constexpr long kDir2Height = 1695;
constexpr long kCommand1Height = 375;

QString Shown(const std::string& bytes) {
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The program's file name without its extension: its settings key and its
// caption follow the name the executable was given.
std::string ProgramFileName() {
  std::string exe;
  if (!platform::FileSystem::Default().ProgramPath(&exe).ok()) return schema::kProgramName;
  return std::filesystem::path(exe).stem().string();
}

}  // namespace

mdiMain::mdiMain(Dialogs& dialogs, RunPauses pauses, std::optional<std::string> log_file,
                 QWidget* parent)
    : QMainWindow(parent), pauses_(pauses), context_{.dialogs = dialogs} {
  setObjectName(QStringLiteral("mdiMain"));
  setWindowIcon(ProgramIcon(32));
  setFont(WindowFont(font()));  // before the controls, which take it over
  CreateControls();
  CreateMenus();

  // 1. The program-wide objects.
  objAlgemeen = log_file ? std::make_unique<ClassAlgemeen>(dialogs, *log_file)
                         : std::make_unique<ClassAlgemeen>(dialogs);
  program_starter_ = MakeQtProgramStarter();
  window_lists_ = MakeQtWindowLists();
  objRegistry = std::make_unique<ClassRegistry>(dialogs, *program_starter_, *window_lists_);
  settings_ = std::make_unique<modQuorvel>();
  context_.settings = settings_.get();
  context_.objRegistry = objRegistry.get();
  context_.objAlgemeen = objAlgemeen.get();

  StartUp();
  InitLinkCheck();
}

mdiMain::~mdiMain() {
  // Cursors before the connection they belong to.
  index_writer_.reset();
  rsIndex.reset();
  dbIndex.reset();
}

void mdiMain::CreateControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  setCentralWidget(client);

  Drive1 = new DriveList(client);
  Drive1->setObjectName(QStringLiteral("Drive1"));
  Dir2 = new DirList(client);
  Dir2->setObjectName(QStringLiteral("Dir2"));
  Dir2->resize(Dir2->width(), Px(kDir2Height));
  Dir1 = new DirList(client);
  Dir1->setObjectName(QStringLiteral("Dir1"));
  Dir1->hide();
  File1 = new FileList(client);
  File1->setObjectName(QStringLiteral("File1"));
  File1->hide();

  run_list_ = new PathListModel(this);
  List1 = new QListView(client);
  List1->setObjectName(QStringLiteral("List1"));
  List1->setModel(run_list_);
  List1->setUniformItemSizes(true);  // keeps 100,000 rows quick
  List1->setSelectionMode(QAbstractItemView::SingleSelection);
  List1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  folder_queue_ = new PathListModel(this);
  List2 = new QListView(client);
  List2->setObjectName(QStringLiteral("List2"));
  List2->setModel(folder_queue_);
  List2->setUniformItemSizes(true);
  List2->hide();

  Command1 = new QPushButton(QStringLiteral("&Go"), client);
  Command1->setObjectName(QStringLiteral("Command1"));
  Command1->setDefault(true);
  Command1->resize(Command1->width(), Px(kCommand1Height));

  const auto make_label = [client](const char* name) {
    auto* label = new QLabel(client);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setMinimumHeight(label->fontMetrics().height());
    label->adjustSize();
    return label;
  };
  lblCounter = make_label("lblCounter");
  Label1 = make_label("Label1");
  Label2 = make_label("Label2");

  btnConnect = new QPushButton(QStringLiteral("CheckURL"), client);
  btnConnect->setObjectName(QStringLiteral("btnConnect"));
  btnConnect->hide();
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  DDEText = new QLineEdit(client);
  DDEText->setObjectName(QStringLiteral("DDEText"));
  DDEText->hide();

  connect(Command1, &QPushButton::clicked, this, &mdiMain::Go);
  connect(btnConnect, &QPushButton::clicked, this, &mdiMain::CheckNextLink);
  connect(Timer1, &QTimer::timeout, this, &mdiMain::Timer1_Timer);
  // Choosing a drive or a folder changes the root of the next run; the
  // `text` option keeps its value.
  connect(Drive1, &DriveList::DriveChanged, this, [this] { Dir2->SetPath(Drive1->drive()); });
  connect(Dir2, &DirList::PathChanged, this, [this] { Dir1->SetPath(Dir2->path()); });
  connect(Dir1, &DirList::PathChanged, this, [this] { File1->SetPath(Dir1->path()); });

  // The design size; the frame is the window system's.
  resize(Px(kDesignWidth), Px(kDesignHeight) - 25);
}

void mdiMain::CreateMenus() {
  QMenuBar* bar = menuBar();
  const auto item = [this](QMenu* menu, const char* name, const QString& text,
                           void (mdiMain::*slot)()) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, slot);
    return action;
  };

  dummy1 = bar->addMenu(QStringLiteral("&File"));
  dummy1->setObjectName(QStringLiteral("dummy_1"));
  item(dummy1, "beheer_1", QStringLiteral("&Go"), &mdiMain::OnBeheerGo);
  item(dummy1, "beheer_2", QStringLiteral("&Exit"), &mdiMain::OnBeheerExit);

  dummy2 = bar->addMenu(QStringLiteral("&Input"));
  dummy2->setObjectName(QStringLiteral("dummy_2"));
  item(dummy2, "in_1", QStringLiteral("&Single word"), &mdiMain::OnInSingleWord);
  item(dummy2, "in_2", QStringLiteral("&File"), &mdiMain::OnInFile);

  // Titles without items act when they are clicked.
  dummy3 = bar->addAction(QStringLiteral("&Output"));
  dummy3->setObjectName(QStringLiteral("dummy_3"));
  connect(dummy3, &QAction::triggered, this, [this] {
    OnMenuTitle();
    OnOutput();
  });
  dummy4 = bar->addAction(QStringLiteral("&Options"));
  dummy4->setObjectName(QStringLiteral("dummy_4"));
  connect(dummy4, &QAction::triggered, this, [this] {
    OnMenuTitle();
    OnOptions();
  });

  dummy5 = bar->addMenu(QStringLiteral("&Info"));
  dummy5->setObjectName(QStringLiteral("dummy_5"));
  item(dummy5, "info_1", QStringLiteral("&System"), &mdiMain::OnInfoSystem);
  item(dummy5, "info_2", QStringLiteral("&Software"), &mdiMain::OnInfoSoftware)->setVisible(false);
  item(dummy5, "info_3", QStringLiteral("&About"), &mdiMain::OnInfoAbout);
  item(dummy5, "info_4", QStringLiteral("&WebSite"), &mdiMain::OnInfoWebSite);

  // Opening a title's menu (by mouse or keyboard) is the click on the title.
  for (QMenu* menu : {dummy1, dummy2, dummy5}) {
    connect(menu, &QMenu::aboutToShow, this, &mdiMain::OnMenuTitle);
  }
  // &Input and &Info, &Output and &Options share their letters.
  InstallAccessKeys(bar);
}

void mdiMain::StartUp() {
  // 2. The registry key follows the program's file name.
  const std::string program = ProgramFileName();
  objRegistry->clKeyName = std::string(schema::kMakerKey) + program + "\\";
  objRegistry->clMainKey = 0x80000001u;

  // 3. Caption: name, major.minor(revision).
  const ProgramVersion version = QuorvelVersion();
  setWindowTitle(Shown(program) + QStringLiteral(" %1.%2(%3)")
                                      .arg(version.major)
                                      .arg(version.minor)
                                      .arg(version.revision));

  // 4.-7. Labels, options, database file, lists.
  SetLabel(Label1, "");
  SetLabel(Label2, "");
  settings_->LoadSettings(*objRegistry, true);
  // The log, not a message box: an unattended run must never wait.
  for (const std::string& refused : settings_->RefusedOptions) objAlgemeen->WriteLogFile(refused);
  settings_->DatabaseFile = platform::IndexStoreName(settings_->database);
  if (!settings_->goahead.empty()) settings_->ParseExtensionList();
  if (!settings_->nofiles.empty()) settings_->ParseIgnoredFileList();

  // The folder of an installed program belongs to its package: no index is
  // made there, and nothing is written.
  if (IsInstalledProgramFolder(settings_->database, modQuorvel::ProgramFolder())) {
    context_.dialogs.Message(InstalledProgramFolderText(settings_->database), {},
                             Dialogs::Buttons::kOk, Dialogs::Icon::kCritical);
    return;
  }

  // A database that cannot be made or opened ends the program; the log says
  // so as it says how a run failed. When a file of the index may not be
  // written by this account, or its disk is full, the report says so and
  // what to do.
  const auto fail = [this](const platform::Status& status) {
    const std::string text = DescribeStartFailure(settings_->DatabaseFile, status);
    objAlgemeen->WriteLogFile(
        RunFailedLine(QTime::currentTime().msecsSinceStartOfDay() / 1000, text));
    context_.dialogs.Message(text, {}, Dialogs::Buttons::kOk, Dialogs::Icon::kCritical);
  };
  // 8.-9. The database: created when it cannot be opened, then opened for
  // the life of the window.
  std::unique_ptr<platform::IndexStore> probe;
  platform::Status opened;
  if (!OpenExistingDatabase(settings_->DatabaseFile, context_.dialogs, &probe, &opened)) {
    if (!MakesStoreAfter(settings_->DatabaseFile, opened)) return fail(opened);
    context_.dialogs.Message("Start making the database...");
    const platform::Status created = CreateIndexDatabase(settings_->DatabaseFile);
    if (!created.ok()) return fail(created);
  }
  probe.reset();
  platform::Status status = platform::OpenIndexStore(settings_->DatabaseFile, &dbIndex);
  if (status.ok()) status = dbIndex->OpenTable(schema::kIndexTable, &rsIndex);
  if (!status.ok()) {
    rsIndex.reset();
    dbIndex.reset();
    return fail(status);
  }
  index_writer_ = std::make_unique<IndexWriter>(dbIndex.get());

  // 10. The folder lists start at the `text` folder. A folder that does not
  // exist is shown empty; a run then finds no documents.
  Drive1->SetDrive(settings_->text);
  Dir2->SetPath(settings_->text);
  Dir1->SetPath(Dir2->path());

  // 11.
  LinkIndex = 0;
  Timer1->setInterval(1);
  Timer1->stop();
  SetLabel(lblCounter, "");
  started_up_ = true;
}

void mdiMain::SetLabel(QLabel* label, const std::string& text) {
  label->setText(Shown(text));
  label->adjustSize();
}

void mdiMain::SetCommandCaption(const QString& caption) {
  Command1->setText(caption);
  // The phases between captions run without window events: paint now so
  // the caption names the phase that is running.
  Command1->repaint();
}

void mdiMain::UpdateMinimumSize() {
  // The window manager is given the smallest size the layout keeps, so a
  // window dragged smaller stops there instead of springing back. The
  // limits are outer sizes: the frame the window manager adds is taken off.
  const QSize frame = frameGeometry().size() - size();
  const QSize minimum(Px(kMinimumWidth) - frame.width(), Px(kMinimumHeight) - frame.height());
  if (minimumSize() != minimum) setMinimumSize(minimum);
}

void mdiMain::ApplyLayout() {
  if (isMinimized()) return;
  UpdateMinimumSize();
  long width = Twips(frameGeometry().width());
  long height = Twips(frameGeometry().height());
  if (width < kMinimumWidth || height < kMinimumHeight) {
    const int grow_x = width < kMinimumWidth ? Px(kMinimumWidth - width) : 0;
    const int grow_y = height < kMinimumHeight ? Px(kMinimumHeight - height) : 0;
    resize(this->width() + grow_x, this->height() + grow_y);  // comes back here
    if (width < kMinimumWidth) width = kMinimumWidth;
    if (height < kMinimumHeight) height = kMinimumHeight;
  }
  Drive1->setGeometry(Px(150), Px(5), Px(width / 2 - 200), Drive1->height());
  Dir2->setGeometry(Px(width / 2 + 50), Px(5), Px(width / 2 - 350), Dir2->height());
  Label1->move(Px(150), Dir2->height() - Label1->height());
  lblCounter->move(Px(150), Label1->y() - Px(50) - lblCounter->height());
  Label2->move(Px(150), Label1->y() + Label1->height() + Px(50));
  Command1->setGeometry(Px(150), Label2->y() + Label2->height() + Px(50), Px(width - 450),
                        Command1->height());
  const int list_top = Command1->y() + Command1->height() + Px(50);
  const int list_height = Px(height) - Command1->y() - Command1->height() - Px(750);
  List1->setGeometry(Px(150), list_top, Px(width - 450), std::max(0, list_height));
}

void mdiMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ApplyLayout();
}

void mdiMain::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // The window manager's frame is known once it has placed the window.
  UpdateMinimumSize();
}

void mdiMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // By the time the window is activated, the window manager has framed it.
  if (event->type() == QEvent::ActivationChange) UpdateMinimumSize();
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !activated_once_) {
    activated_once_ = true;
    // From the event loop, not from inside the activation: the pause runs
    // window events itself.
    QTimer::singleShot(0, this, &mdiMain::AutomaticStart);
  }
}

void mdiMain::AutomaticStart() {
  objAlgemeen->Pause(pauses_.auto_start);
  if (!Started && !closed_) Go();
}

void mdiMain::keyPressEvent(QKeyEvent* event) {
  // Enter presses the default button wherever the focus is.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier) {
    Command1->animateClick();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void mdiMain::closeEvent(QCloseEvent* event) {
  closed_ = true;
  Timer1->stop();
  // Closing the main window ends the program: every other window goes too.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window != this && window->isVisible()) window->close();
  }
  event->accept();
}

void mdiMain::Go() {
  Started = true;
  if (Running || !started_up_ || closed_) return;
  Running = true;
  StartTime = QDateTime::currentDateTime();
  start_instant_ = std::chrono::steady_clock::now();

  SetLabel(Label1, "");
  SetLabel(Label2, "");
  Dir1->SetPath(Dir2->path());
  run_list_->Clear();
  folder_queue_->Clear();

  store_failure_ = platform::Status();

  // rsVerboden: the ignore list is read now; one that cannot be read now is
  // read again at the first lookup.
  (void)index_writer_->OpenIgnoreList();

  // An index this account may not write would take the whole run and store
  // nothing: the run fails now, also when no document has changed.
  const platform::Status writable = CheckIndexWritable(*dbIndex);
  if (!writable.ok()) return FailRun(writable);

  SetCommandCaption(QStringLiteral("empty database..."));
  EmptyIndexTables();
  if (!Running) return;
  const platform::Status settled = SettleLetterRule(*dbIndex, ReadLettersOption(*objRegistry),
                                                    settings_->table, &settings_->LetterRule);
  if (!settled.ok()) {
    if (dbIndex->ReplacementOpen()) (void)dbIndex->RollbackReplacement();
    return FailRun(settled);
  }
  index_writer_->SetLetters(settings_->LetterRule);
  received_text_.SetLetters(settings_->LetterRule);
  SetCommandCaption(QStringLiteral("getting files..."));
  // A root that does not exist is read as an empty folder; the user learns why.
  if (!platform::IsFolder(platform::FileSystem::Default(), Dir1->path())) {
    context_.dialogs.Message(MissingRunRootText(Dir1->path()), {}, Dialogs::Buttons::kOk,
                         Dialogs::Icon::kWarning);
  }
  CollectDocuments();
  SetCommandCaption(QStringLiteral("reading textfiles..."));
  ReadDocuments();
}

void mdiMain::EmptyIndexTables() {
  if (settings_->table != -1) return;
  setCursor(Qt::WaitCursor);
  // On the run's connection: the whole run becomes one change, and until it
  // commits (FinishRun) every search sees the index as it was.
  const platform::Status status = quorvel::EmptyIndexTables(*dbIndex, settings_->table);
  unsetCursor();
  if (!status.ok()) FailRun(status);
}

void mdiMain::FailRun(const platform::Status& failure) {
  const std::string reason = DescribeRunFailure(settings_->DatabaseFile, failure);
  exit_status_ = 1;
  Running = false;
  index_writer_->CloseIgnoreList();
  SetCommandCaption(QStringLiteral("&Go"));
  settings_->LoadSettings(*objRegistry, false);
  // The log first: a box waits for its click.
  objAlgemeen->WriteLogFile(RunFailedLine(StartTime.time().msecsSinceStartOfDay() / 1000, reason));
  context_.dialogs.Message(reason, {}, Dialogs::Buttons::kOk, Dialogs::Icon::kCritical);
  close();
}

void mdiMain::CollectDocuments() {
  // No window events run during the walk; the counter is painted now and
  // then so that it visibly grows.
  auto last_paint = std::chrono::steady_clock::now();
  CollectedDocuments found =
      quorvel::CollectDocuments(Dir1->path(), settings_->subdir, [&](std::size_t count) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_paint < std::chrono::milliseconds(100)) return;
        last_paint = now;
        SetLabel(lblCounter, SignedCount(static_cast<long long>(count)));
        lblCounter->repaint();
      });
  const std::size_t total = found.files.size();
  folder_queue_->SetPaths(std::move(found.folder_queue));
  run_list_->SetPaths(std::move(found.files));
  SetLabel(lblCounter, TotalText(static_cast<long long>(total)));
}

void mdiMain::ReadDocuments() {
  LinkList.clear();
  // A copy: the window's events run during the reading.
  const std::vector<std::string> run_list = run_list_->paths();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // An unchanged entry costs a few microseconds, painting the window far
  // more: the counter and the selection are brought up to the entry, and the
  // window's events run, at the first and the last entry and whenever
  // kEventInterval has passed, so the window looks the same as if it followed
  // every entry and stays as quick to answer.
  constexpr auto kEventInterval = std::chrono::milliseconds(20);
  std::optional<std::chrono::steady_clock::time_point> last_events;
  const BeforeEntry before_entry = [&, this](std::size_t position, std::size_t count) {
    const auto now = std::chrono::steady_clock::now();
    if (last_events && now - *last_events < kEventInterval && position + 1 < count) return true;
    last_events = now;
    SetLabel(lblCounter, ReadingFilesText(static_cast<long long>(position) + 1,
                                          static_cast<long long>(count)));
    // The events may write through other connections: the documents stored
    // so far are committed first. A failure ends the reading at the next
    // document (the writer keeps it).
    (void)index_writer_->CommitBatch();
    QCoreApplication::processEvents();
    if (closed_) return false;
    if (static_cast<int>(position) < run_list_->rowCount()) {
      const QModelIndex entry = run_list_->index(static_cast<int>(position));
      List1->setCurrentIndex(entry);
      List1->scrollTo(entry);
    }
    return true;
  };
  ReadingOptions options;
  // Between documents, while the next one is still being read ahead.
  options.while_waiting = [this] {
    QCoreApplication::processEvents();
    return !closed_;
  };
  options.run_finish = [this](const std::function<void()>& finish) { FinishReading(finish); };
  // A rebuild commits with the end of the reading, off this thread, unless
  // the link check still adds its pages (FinishRun commits then).
  options.end_replacement = settings_->html == 0;
  const ReadSummary summary = quorvel::ReadDocuments(Dir1->path(), run_list, *settings_,
                                                     *index_writer_, before_entry, &LinkList,
                                                     options);
  QApplication::restoreOverrideCursor();
  if (summary.stopped || closed_) return;
  if (!summary.store_failure.ok()) return FailRun(summary.store_failure);
  if (!summary.replaced.ok()) return FailRun(summary.replaced);
  // What the site no longer holds leaves the index. A failure leaves them to
  // the next run.
  std::size_t dropped = 0;
  (void)DropVanishedDocuments(Dir1->path(), settings_->subdir, *settings_, *index_writer_,
                              &dropped, &run_list);
  // The titles of the result pages are kept only while the pages are on; a
  // failure leaves the missing ones to the next run.
  if (PageSizeOf(objRegistry->LeesInstelling(schema::kOptionsSection, schema::kOptPageSize)) > 0) {
    TitlesReport titles;
    (void)StoreDocumentTitles(index_writer_->database(), Dir1->path(), index_writer_->files(),
                              &titles);
  }

  LinkCount = LinkList.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX
                                                                  : static_cast<int>(LinkList.size());
  run_list_->Clear();
  if (settings_->html != 0) {
    SetCommandCaption(QStringLiteral("connecting to external links"));
    StartLinkCheck();
  } else {
    FinishRun();
  }
}

void mdiMain::FinishReading(const std::function<void()>& finish) {
  // Without deferred word indexes or a rebuild to commit the end of the
  // reading takes no time.
  if (!dbIndex->WordIndexesDeferred() && !dbIndex->ReplacementOpen()) {
    finish();
    return;
  }
  // The word indexes of a bulk load are built in one statement each, seconds
  // on a large index: on a thread of its own, with the run's connection,
  // while this thread keeps painting. Until it ends nothing here may use
  // that connection, so input waits (the ignore-list prompt would add its
  // rows through it); it is handled once the build is done.
  SetLabel(lblCounter, kBuildingWordIndexText);
  std::promise<void> ended;
  std::future<void> done = ended.get_future();
  std::thread builder([&finish, &ended] {
    finish();
    ended.set_value();
  });
  // At least once, so that the caption is painted however quick the build.
  do {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  } while (done.wait_for(std::chrono::milliseconds(15)) != std::future_status::ready);
  builder.join();
}

long long mdiMain::CountIndexRows() {
  std::int64_t count = 0;
  if (!dbIndex || !dbIndex->CountRows(schema::kIndexTable, &count).ok()) return 0;
  return count;
}

void mdiMain::FinishRun() {
  if (closed_) return;
  if (!store_failure_.ok()) return FailRun(store_failure_);
  SetCommandCaption(QStringLiteral("indexering..."));
  // A rebuild reaches the searches here, whole.
  if (const platform::Status replaced = EndReplacement(*dbIndex); !replaced.ok()) {
    FailRun(replaced);
    return;
  }
  run_list_->Clear();
  SetLabel(lblCounter, NumberOfWordsText(CountIndexRows()));
  Label1->hide();

  SetCommandCaption(QStringLiteral("Finished..."));
  objAlgemeen->Pause(pauses_.finished);
  SetCommandCaption(QStringLiteral("&Go"));

  Running = false;
  index_writer_->CloseIgnoreList();
  settings_->LoadSettings(*objRegistry, false);

  EndTime = QDateTime::currentDateTime();
  const long long elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::steady_clock::now() - start_instant_)
                                .count();
  SetLabel(Label2, TimingLine(StartTime.time().msecsSinceStartOfDay() / 1000, elapsed));
  objAlgemeen->WriteLogFile(Label2->text().toLocal8Bit().toStdString());

  objAlgemeen->Pause(pauses_.closing);
  if (!closed_) close();
}

void mdiMain::AddIgnoredWords() {
  if (!dbIndex) return;
  int added = 0;
  const platform::Status status = quorvel::AddIgnoredWords(*dbIndex, context_.dialogs, &added);
  if (!status.ok()) {
    context_.dialogs.Message(status.ToString(), {}, Dialogs::Buttons::kOk, Dialogs::Icon::kWarning);
  }
}

void mdiMain::ShowSearch() {
  // Not modal; it is loaded afresh after it was closed (its AndMode lives on
  // in the search state, not in the window).
  OpenOnce(search_window_, [this] {
    auto* window = new frmZoekQuorvel(context_, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    CentreOver(window, this);
    BringForward(window);
    return window;
  });
}

void mdiMain::WriteWord(const std::string& word, const std::string& bestand) {
  if (!index_writer_) return;
  platform::Status written = index_writer_->WriteWord(word, bestand);
  if (IsStoreFailure(written) && store_failure_.ok()) store_failure_ = std::move(written);
}

bool mdiMain::IsForbiddenWord(const std::string& word) {
  return index_writer_ && index_writer_->IsForbiddenWord(word);
}

void mdiMain::OnMenuTitle() { Started = true; }

void mdiMain::OnBeheerGo() { Go(); }
void mdiMain::OnBeheerExit() { close(); }
void mdiMain::OnInSingleWord() { AddIgnoredWords(); }
// The windows below belong to other units; each menu item has its slot here.
// Each window exists once: a menu item whose window is open brings it forward.
// The word-list window shows itself and is deleted when it closes.
void mdiMain::OnInFile() {
  OpenOnce(word_list_window_, [this] { return new frmFile(context_, this); });
}

void mdiMain::OnOutput() { ShowSearch(); }

void mdiMain::OnOptions() {
  if (options_window_ != nullptr) return BringForward(options_window_);
  frmOptionsQuorvel options(context_, this);
  options_window_ = &options;
  CentreOver(&options, this);
  options.exec();
}

void mdiMain::OnInfoSystem() {
  if (system_window_ != nullptr) return BringForward(system_window_);
  frmSysInfo info(context_, this);
  system_window_ = &info;
  info.exec();
}

void mdiMain::OnInfoSoftware() { OnInfoSystem(); }

// Not modal; it shows itself and is deleted when it closes.
void mdiMain::OnInfoAbout() {
  OpenOnce(about_window_, [this] { return new frmAbout(context_, this); });
}

void mdiMain::OnInfoWebSite() { context_.objRegistry->ConnectW3(schema::kHomePage); }

}  // namespace quorvel
