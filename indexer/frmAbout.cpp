/*
 * Builds a fixed-size, modeless dialog in code and starts an external program from one of its
 * buttons. The constructor creates and places the widgets, has objAlgemeen position the window,
 * then fills in the title, version, description and legal text. The System Info button leads to
 * StartSysInfo, which looks for a program in the registry store under one key and then another,
 * and hands what it finds to Start. When no program can be started, the user gets a single
 * message.
 */
#include "indexer/frmAbout.h"

#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include "indexer/ClassAlgemeen.h"
#include "indexer/core/ClassRegistry.h"
#include "indexer/core/dialogs.h"
#include "indexer/program_info.h"
#include "indexer/twips.h"
#include "platform/file_system.h"
#include "platform/registry_store.h"

namespace quorvel {
namespace {

constexpr char kMsinfoKey[] = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
constexpr char kMsinfoValue[] = "PATH";
constexpr char kSharedToolsKey[] = "SOFTWARE\\Microsoft\\Shared Tools Location";
constexpr char kSharedToolsValue[] = "MSINFO";
constexpr char kMsinfoProgram[] = "/MSINFO32.EXE";

// The result tells only whether the process could be launched, not how it ends. The program goes
// to QProcess as one name with an empty argument list, so blanks or quotes in the path do not
// split it. An empty name fails without a launch.
bool Start(const std::string& program) {
  return !program.empty() && QProcess::startDetached(QString::fromStdString(program), {});
}

}  // namespace

frmAbout::frmAbout(ProgramContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      context_(context) {
  setObjectName("frmAbout");
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(WindowFont(font()));
  // At 15 twips to the pixel this is 382 by 237. It has to come before the widgets, whose
  // positions are worked out from width() and height().
  setFixedSize(Px(5730), Px(3555));
  const QPixmap icon = ProgramIcon(32);
  setWindowIcon(icon);

  picIcon = new QLabel(this);
  picIcon->setObjectName("picIcon");
  picIcon->setPixmap(icon);
  picIcon->setGeometry(16, 16, 36, 36);
  picIcon->setFrameShape(QFrame::NoFrame);

  const int text_left = 70;
  const int text_width = width() - text_left - 16;
  lblTitle = new QLabel(this);
  lblTitle->setObjectName("lblTitle");
  QFont title_font = lblTitle->font();
  title_font.setPixelSize(18);
  title_font.setBold(true);
  lblTitle->setFont(title_font);
  lblTitle->setGeometry(text_left, 14, text_width, 30);

  lblVersion = new QLabel(this);
  lblVersion->setObjectName("lblVersion");
  lblVersion->setGeometry(text_left, 46, text_width, 20);

  lblDescription = new QLabel(this);
  lblDescription->setObjectName("lblDescription");
  lblDescription->setWordWrap(true);
  lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblDescription->setGeometry(text_left, 72, text_width, 58);

  Line1 = new QFrame(this);
  Line1->setObjectName("Line1");
  Line1->setFrameShape(QFrame::HLine);
  Line1->setFrameShadow(QFrame::Sunken);
  Line1->setGeometry(8, 138, width() - 16, 4);

  const int button_width = 96;
  const int button_left = width() - button_width - 12;
  lblDisclaimer = new QLabel(this);
  lblDisclaimer->setObjectName("lblDisclaimer");
  lblDisclaimer->setWordWrap(true);
  lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  // The buttons begin at 382 - 96 - 12 = 274, so this text is 274 - 32 = 242 wide and ends at 258,
  // 16 pixels short of them.
  lblDisclaimer->setGeometry(16, 152, button_left - 32, height() - 152 - 14);

  cmdOK = new QPushButton("OK", this);
  cmdOK->setObjectName("cmdOK");
  cmdOK->setDefault(true);
  cmdOK->setAutoDefault(true);
  cmdOK->setGeometry(button_left, 154, button_width, 28);
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

  cmdSysInfo = new QPushButton("&System Info...", this);
  cmdSysInfo->setObjectName("cmdSysInfo");
  // Push buttons in a dialog are auto-default unless told otherwise; with the focus on this one,
  // Enter would then start the program instead of closing the window.
  cmdSysInfo->setAutoDefault(false);
  cmdSysInfo->setGeometry(button_left, 190, button_width, 28);
  connect(cmdSysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(); });
  // Escape closes the dialog (QDialog::reject), as the cancel button would.

  // Load: placed by the main window's size and shown, not modal.
  context_.objAlgemeen->CenterForm(this, parentWidget());
  setWindowTitle(QString("About ") + kProgramTitle);
  const ProgramVersion version = QuorvelVersion();
  lblVersion->setText(
      QString("Version %1.%2.%3").arg(version.major).arg(version.minor).arg(version.revision));
  lblTitle->setText(kProgramTitle);
  lblDescription->setText(kProgramDescription);
  lblDisclaimer->setText(kProgramLegal);
  cmdOK->setFocus();
}

void frmAbout::StartSysInfo() {
  const std::uint32_t machine = platform::RootKeyHandle(platform::RootKey::kLocalMachine);
  const ClassRegistry& registry = *context_.objRegistry;
  std::string value;
  // The second key is tried only when this value cannot be read. A value that is read but does not
  // start leads straight to the message.
  if (registry.GetKeyValue(machine, kMsinfoKey, kMsinfoValue, &value)) {
    if (Start(value)) return;
  } else if (registry.GetKeyValue(machine, kSharedToolsKey, kSharedToolsValue, &value)) {
    const std::string program = value + kMsinfoProgram;
    platform::FileFacts facts;
    // Here the registry names only a folder, so the program must first prove to be a regular file.
    // An empty folder value is refused, as it would turn the path into /MSINFO32.EXE in the root.
    if (!value.empty() && platform::FileSystem::Default().Measure(program, &facts).ok() &&
        facts.regular && Start(program)) {
      return;
    }
  }
  context_.dialogs.Message("System Information Is Unavailable At This Time", {},
                       Dialogs::Buttons::kOk);
}

}  // namespace quorvel
