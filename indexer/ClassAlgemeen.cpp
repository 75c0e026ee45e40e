/*
 * Gives the windows of a Qt program their shared helpers: a wait that lets events run, a log file,
 * window placement, a gradient background and a single-instance check. The free functions work out
 * paths, positions and time stamps, and the class applies them to widgets, files and message
 * boxes. ExecutablePath feeds the log name, the lock name and the fallback title, so renaming the
 * executable changes all three. The log opens at the first WriteLogFile, which Errhandling also
 * uses. CheckSoftware's lock lasts as long as the object, so the object must live while the
 * program runs.
 */
#include "indexer/ClassAlgemeen.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QLockFile>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include "indexer/core/dialogs.h"
#include "indexer/twips.h"
#include "indexer/wait_cursor.h"

namespace quorvel {
namespace {

// On failure the result is a bare relative name: its stem still serves for the log, lock and
// title, but its parent folder is empty.
std::filesystem::path ExecutablePath(platform::FileSystem& files = platform::FileSystem::Default()) {
  std::string exe;
  if (!files.ProgramPath(&exe).ok()) return std::filesystem::path("Quorvel");
  return exe;
}

std::string ProgramTitle() {
  if (QCoreApplication::instance() != nullptr) {
    const QString name = QGuiApplication::applicationDisplayName();
    if (!name.isEmpty()) return name.toStdString();
  }
  return ExecutablePath().stem().string();
}

// Keeps the background of a window painted as bands of one colour channel,
// redrawn whenever the window's size changes (the drawing survives repaints).
class GradientPainter final : public QObject {
 public:
  GradientPainter(QWidget* window, int channel) : QObject(window), window_(window), channel_(channel) {
    // GradientForm finds an existing painter by this name. The class has no Q_OBJECT, so the
    // lookup cannot tell it from other QObjects by type; no other direct child of the window may
    // carry the name.
    setObjectName(QStringLiteral("GradientPainter"));
    window->installEventFilter(this);
    Paint();
  }

  void set_channel(int channel) {
    channel_ = channel;
    Paint();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Resize) Paint();
    // False lets the window handle the event as well; true would swallow its resize.
    return false;
  }

 private:
  void Paint() {
    // A height of 0 would give a null image, hence at least one row.
    const int height = std::max(1, window_->height());
    // One pixel wide; the brush repeats it across the window. The height is
    // 512 units in 256 bands of 2: band i = unit / 2.
    QImage bands(1, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
      // In a window 100 pixels high, row 50 gives 256 / 2 = band 128 and the last row 506 / 2 =
      // band 253. Band 255 is reached only from a height of 256 up. The product is 64 bits wide so
      // that it cannot overflow first.
      const int band = std::min(255, static_cast<int>((static_cast<long long>(y) * 512 / height) / 2));
      const QRgb colour = channel_ == 1   ? qRgb(band, 0, 0)
                          : channel_ == 2 ? qRgb(0, band, 0)
                                          : qRgb(0, 0, band);
      bands.setPixel(0, y, colour);
    }
    QPalette palette = window_->palette();
    palette.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(bands)));
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
  }

  QWidget* window_;
  int channel_;
};

}  // namespace

FormPlace CenterFormPlace(long parent_width, long parent_height, long width, long height) {
  FormPlace place;
  place.left = parent_width / 2 - width / 2;
  place.top = 0.85 * static_cast<double>(parent_height / 2) - static_cast<double>(height / 2);
  return place;
}

// "&File" becomes "File" and "A&&B" becomes "A&B". An "&" at the very end is fine too: substr at
// the text's length gives an empty rest.
std::string Verwijder(std::string_view source) {
  const std::size_t amp = source.find('&');
  if (amp == std::string_view::npos) return std::string(source);
  std::string result(source.substr(0, amp));
  result.append(source.substr(amp + 1));
  return result;
}

std::string LogFileFor(const std::filesystem::path& exe, bool folder_writable,
                       const std::filesystem::path& state_folder) {
  const std::string name = exe.stem().string() + ".LOG";
  // The added slash makes a program directly in /usr match the test below, while one in /usrdata
  // does not.
  const std::string folder = exe.parent_path().string() + "/";
  // An installed program's folder (/usr/bin) is no place for a user's log.
  const bool installed = folder.rfind("/usr/", 0) == 0;
  if (!installed && folder_writable) return (exe.parent_path() / name).string();
  return (state_folder / name).string();
}

std::string DefaultLogFile(platform::FileSystem& files) {
  const std::filesystem::path exe = ExecutablePath(files);
  const bool writable = files.MayWrite(exe.parent_path().string()).ok();
  std::filesystem::path state;
  const char* state_home = ::getenv("XDG_STATE_HOME");
  const char* home = ::getenv("HOME");
  // A relative XDG_STATE_HOME is ignored, so the log's place never depends on the current folder
  // through it.
  if (state_home != nullptr && state_home[0] == '/') {
    state = state_home;
  } else if (home != nullptr && home[0] != '\0') {
    state = std::filesystem::path(home) / ".local" / "state";
  } else {
    state = platform::TempFolderPath(files);
  }
  state /= "quorvel";
  const std::string file = LogFileFor(exe, writable, state);
  if (file.rfind(state.string(), 0) == 0) {
    // A folder that cannot be made shows as a log that is not written.
    static_cast<void>(files.CreateFolders(state.string()));
  }
  return file;
}

std::string ExportFolder() {
  // Goes through DefaultLogFile, so asking for the folder can also create the state folder.
  return std::filesystem::path(DefaultLogFile()).parent_path().string() + "/";
}

std::string LogTimeStamp() {
  const time_t now = ::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  char text[32];
  if (::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return std::string();
  return text;
}

ClassAlgemeen::ClassAlgemeen(Dialogs& dialogs) : ClassAlgemeen(dialogs, DefaultLogFile()) {}

ClassAlgemeen::ClassAlgemeen(Dialogs& dialogs, std::string log_file, platform::FileSystem& files)
    : dialogs_(dialogs), log_file_(std::move(log_file)), files_(files) {}

// Defined here, where QLockFile is a complete type; the header only declares it, and its
// unique_ptr could not delete it there.
ClassAlgemeen::~ClassAlgemeen() = default;

void ClassAlgemeen::Pause(double nSecond) {
  // Written as a negation so that NaN also returns at once.
  if (!(nSecond > 0) || QCoreApplication::instance() == nullptr) return;
  // A timer ends a local event loop: window events run meanwhile, and the
  // processor sleeps between them. A program that is quitting ends every
  // event loop, this one included.
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  // 0.25 becomes 250 ms. The timer may start before exec, since its timeout is delivered only once
  // the loop runs. Slots of other windows can run during that wait, so callers must expect changed
  // state afterwards.
  timer.start(static_cast<int>(std::lround(nSecond * 1000.0)));
  loop.exec();
}

void ClassAlgemeen::WriteLogFile(std::string_view szData) {
  if (!log_tried_) {
    // Set before the open, so a failed open is not repeated for each entry; later entries are then
    // dropped at the null check.
    log_tried_ = true;
    (void)files_.OpenForAppend(log_file_, &log_);
  }
  if (!log_) return;
  std::string entry = LogTimeStamp();
  entry += '\t';
  entry.append(szData);
  entry += "\r\n";
  // One Append per entry lands whole at the end even when another process
  // logs to the same file. A failure loses the entry and nothing else; the
  // next entry is tried again.
  (void)log_->Append(entry);
}

void ClassAlgemeen::SetSelected() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return;
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    line->selectAll();
  } else if (auto* text = qobject_cast<QTextEdit*>(focus)) {
    text->selectAll();
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
    plain->selectAll();
  } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) {
    // Spin boxes and editable combo boxes hold the focus themselves, not the line edit inside
    // them, so they need their own cases. A combo box that is not editable has no line edit.
    spin->selectAll();
  } else if (auto* combo = qobject_cast<QComboBox*>(focus)) {
    if (combo->lineEdit() != nullptr) combo->lineEdit()->selectAll();
  }
}

void ClassAlgemeen::CenterForm(QWidget* x, QWidget* vParent, std::optional<int> vShowMode) {
  // -1 and 3 give 1 (modal), 2 and 0 give 0.
  const int show_mode = vShowMode ? std::abs(*vShowMode) % 2 : 0;
  {
    // The pointer is back before a modal window takes over, not after it closed.
    WaitCursor hourglass;
    QSize parent_size;
    if (vParent != nullptr) {
      parent_size = vParent->frameGeometry().size();
    } else {
      QScreen* screen = x->screen() != nullptr ? x->screen() : QGuiApplication::primaryScreen();
      parent_size = screen != nullptr ? screen->geometry().size() : QSize(0, 0);
    }
    const QSize size = x->frameGeometry().size();
    const FormPlace place =
        CenterFormPlace(parent_size.width() * kTwipsPerPixel, parent_size.height() * kTwipsPerPixel,
                        size.width() * kTwipsPerPixel, size.height() * kTwipsPerPixel);
    x->move(static_cast<int>(place.left / kTwipsPerPixel),
            static_cast<int>(std::lround(place.top / kTwipsPerPixel)));
  }
  if (show_mode == 1) {
    if (auto* dialog = qobject_cast<QDialog*>(x)) {
      dialog->exec();
      return;
    }
    // Must precede show: modality set on a visible window has no effect until it is shown again.
    // Unlike exec, this path returns to the caller while the window is still open.
    x->setWindowModality(Qt::ApplicationModal);
  }
  x->show();
}

void ClassAlgemeen::GradientForm(QWidget* frmIn, int iColor) {
  if (frmIn == nullptr) return;
  auto* painter = frmIn->findChild<GradientPainter*>(QStringLiteral("GradientPainter"),
                                                     Qt::FindDirectChildrenOnly);
  // An invalid colour leaves bands painted earlier in place.
  if (iColor < 1 || iColor > 3) return;
  if (painter != nullptr) {
    painter->set_channel(iColor);
  } else {
    // The window owns the painter as its QObject parent and deletes it. Reusing a found painter
    // above keeps two of them from repainting the same window.
    new GradientPainter(frmIn, iColor);
  }
}

void ClassAlgemeen::NogNietKlaar(std::string_view wat) {
  dialogs_.Message("In ontwikkeling: " + std::string(wat), {}, Dialogs::Buttons::kOk,
                       Dialogs::Icon::kWarning);
}

void ClassAlgemeen::User_Check() {
  if (!NovellName.empty()) return;
  dialogs_.Message("U moet inloggen op een Novell-netwerk..");
  // Looked up after the message returns, so it is the window active at that point that closes.
  if (QWidget* active = QApplication::activeWindow()) active->close();
}

void ClassAlgemeen::User_Loggen(bool /*inout*/) {
  // The log-in table lives on a program-wide connection that this program
  // never opens, so every call fails the way the original did.
  Errhandling(platform::Status::Failure(platform::kObjectVariableNotSet, "Object variable or With block variable not set"),
              "user_loggen error");
}

// Shows the error, logs it, then closes the active window. Number 5 with description "x" from "y"
// is logged as ">>>FOUT: 5", a carriage return, then "x in module y".
void ClassAlgemeen::Errhandling(const platform::Status& error, std::string_view waar) {
  const std::string number = std::to_string(error.number());
  dialogs_.Message("Error: " + number + "\n" + error.description(), waar,
                       Dialogs::Buttons::kOk, Dialogs::Icon::kWarning);
  WriteLogFile(">>>FOUT: " + number + "\r" + error.description() + " in module " +
               std::string(waar));
  if (QWidget* active = QApplication::activeWindow()) active->close();
}

// Anything readable that is not a folder counts as a file; every failure to measure the path gives
// false.
bool ClassAlgemeen::FileExists(const std::string& Path) const {
  platform::FileFacts facts;
  return files_.MeasureReadable(Path, &facts).ok() && facts.kind != platform::EntryKind::kFolder;
}

void ClassAlgemeen::Kies_Printer() {
  // No printer set-up dialog is offered here; the choice counts as cancelled.
  blnCancelPrint = true;
}

bool ClassAlgemeen::CheckSoftware() {
  // A repeated call keeps the lock it holds. Replacing the object would release it for a moment
  // and let a second instance in.
  if (instance_lock_ && instance_lock_->isLocked()) return true;
  const QString lock_path = QDir::tempPath() + QLatin1Char('/') +
                            QString::fromStdString(ExecutablePath().stem().string()) +
                            QStringLiteral(".instance.lock");
  instance_lock_ = std::make_unique<QLockFile>(lock_path);
  instance_lock_->setStaleLockTime(0);  // only a live holder counts
  if (instance_lock_->tryLock(0)) return true;
  dialogs_.Message("This program is already running...", ProgramTitle(),
                       Dialogs::Buttons::kOk, Dialogs::Icon::kWarning);
  // Only asks a running event loop to end, so the caller must still act on the false result.
  QCoreApplication::quit();
  return false;
}

void ClassAlgemeen::StayOnTop(int fOnTop) {
  QWidget* active = QApplication::activeWindow();
  if (active == nullptr) return;
  // Changing a window flag hides the window and may move it, so the geometry is saved first, then
  // restored, and the window is shown again.
  const QRect place = active->geometry();
  active->setWindowFlag(Qt::WindowStaysOnTopHint, fOnTop != 0);
  active->setGeometry(place);
  active->show();
}

}  // namespace quorvel
