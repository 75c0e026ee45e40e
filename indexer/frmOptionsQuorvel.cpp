#include "indexer/frmOptionsQuorvel.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "common/schema.h"
#include "common/url_paths.h"
#include "indexer/ClassAlgemeen.h"
#include "indexer/core/ClassRegistry.h"
#include "indexer/core/dialogs.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/menu_access_keys.h"
#include "indexer/program_info.h"
#include "indexer/twips.h"
#include "platform/pg/server_address.h"

namespace quorvel {
namespace {

// At 15 twips to the pixel this is 257 by 328 pixels.
constexpr int kWidthTwips = 3855;
constexpr int kHeightTwips = 4920;

// These numbers are both the positions in beheer and the suffixes of the object names; position 0
// stays null.
constexpr int kSave = 1;
constexpr int kExit = 2;

void Tighten(QLayout* layout) {
  layout->setContentsMargins(4, 2, 4, 3);
  layout->setSpacing(3);
}

}  // namespace

frmOptionsQuorvel::frmOptionsQuorvel(ProgramContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      context_(context) {
  setObjectName("frmOptionsQuorvel");
  setModal(true);
  setFont(WindowFont(font()));
  setFixedSize(Px(kWidthTwips), Px(kHeightTwips));

  auto* menu_bar = new QMenuBar(this);
  QMenu* file_menu = menu_bar->addMenu("&File");
  file_menu->setObjectName("dummy_1");
  beheer[kSave] = file_menu->addAction("&Save");
  beheer[kExit] = file_menu->addAction("&Exit");
  for (int index : {kSave, kExit}) {
    beheer[index]->setObjectName(QString("beheer_%1").arg(index));
    connect(beheer[index], &QAction::triggered, this, [this, index] { beheer_Click(index); });
  }
  InstallAccessKeys(menu_bar);

  for (int index = 0; index < static_cast<int>(Text1.size()); ++index) {
    Text1[index] = new QLineEdit(this);
    Text1[index]->setObjectName(QString("Text1_%1").arg(index));
    Text1[index]->installEventFilter(this);
  }
  const char* const check_captions[] = {"Empty table first", "Read subdirectory",
                                        "Ignore Website", "Check URLs"};
  for (int index = 0; index < static_cast<int>(Check1.size()); ++index) {
    Check1[index] = new QCheckBox(check_captions[index], this);
    Check1[index]->setObjectName(QString("Check1_%1").arg(index));
    connect(Check1[index], &QCheckBox::toggled, this, [this, index] { Check1_Click(index); });
  }

  auto* location = new QGroupBox("Location  ", this);
  location->setObjectName("Frame1");
  auto* location_grid = new QGridLayout(location);
  Tighten(location_grid);
  const char* const labels[] = {"Database", "Textfiles", "HTTP Adress", "Background"};
  for (int row = 0; row < 4; ++row) {
    auto* label = new QLabel(labels[row], location);
    label->setObjectName(QString("Label1_%1").arg(row));
    label->setBuddy(Text1[row]);
    location_grid->addWidget(label, row, 0);
    location_grid->addWidget(Text1[row], row, 1);
  }
  location_grid->setColumnStretch(1, 1);

  auto* flags = new QGroupBox(this);
  flags->setObjectName("Frame2");
  auto* flags_grid = new QGridLayout(flags);
  Tighten(flags_grid);
  flags_grid->setHorizontalSpacing(8);
  flags_grid->addWidget(Check1[1], 0, 0);  // Read subdirectory
  flags_grid->addWidget(Check1[0], 0, 1);  // Empty table first
  flags_grid->addWidget(Check1[2], 1, 0);  // Ignore Website
  flags_grid->addWidget(Check1[3], 1, 1);  // Check URLs

  auto* extensions = new QGroupBox("Extensie of file(s) to be used  ", this);
  extensions->setObjectName("Frame3");
  auto* extensions_layout = new QVBoxLayout(extensions);
  Tighten(extensions_layout);
  extensions_layout->addWidget(Text1[4]);

  auto* ignored = new QGroupBox("Files to be ignored  ", this);
  ignored->setObjectName("Frame4");
  auto* ignored_layout = new QVBoxLayout(ignored);
  Tighten(ignored_layout);
  ignored_layout->addWidget(Text1[5]);

  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menu_bar);
  layout->setContentsMargins(4, 2, 4, 4);
  layout->setSpacing(4);
  layout->addWidget(location);
  layout->addWidget(flags);
  layout->addWidget(extensions);
  layout->addWidget(ignored);
  layout->addStretch(1);
  // Tab follows the layout, top to bottom and left to right, not the order
  // in which the controls were made.
  QWidget* const tab_order[] = {Text1[0],  Text1[1],  Text1[2],  Text1[3], Check1[1],
                                Check1[0], Check1[2], Check1[3], Text1[4], Text1[5]};
  for (std::size_t i = 1; i < std::size(tab_order); ++i) {
    setTabOrder(tab_order[i - 1], tab_order[i]);
  }
  // The design size, unless this system's font needs more: squeezed below
  // what they need, the check boxes would run into each other.
  const QSize needed = layout->totalMinimumSize();
  setFixedSize(std::max(width(), needed.width()), std::max(height(), needed.height()));

  // Load: the registry's values replace those in memory.
  setWindowTitle("Options");
  modQuorvel& settings = *context_.settings;
  settings.LoadSettings(*context_.objRegistry, true);
  for (const std::string& refused : settings.RefusedOptions) {
    context_.dialogs.Message(refused, "Options");
  }
  const std::string* texts[] = {&settings.database,   &settings.text,    &settings.http,
                                &settings.background, &settings.goahead, &settings.nofiles};
  for (int index = 0; index < 6; ++index) {
    Text1[index]->setText(QString::fromStdString(*texts[index]));
    Text1[index]->setCursorPosition(0);  // a long folder shows its beginning
  }
  // Checking a box counts as a click on it, so a stored "1" becomes -1 here.
  for (int index = 0; index < 4; ++index) {
    if (Flag(index) != 0) Check1[index]->setChecked(true);
  }
}

// Returns a reference into the shared variables, so assigning to the result changes the option
// itself. Index 3 is handled by the default branch.
std::int16_t& frmOptionsQuorvel::Flag(int index) {
  modQuorvel& settings = *context_.settings;
  switch (index) {
    case 0:
      return settings.table;
    case 1:
      return settings.subdir;
    case 2:
      return settings.website;
    default:
      return settings.html;
  }
}

void frmOptionsQuorvel::Check1_Click(int index) {
  Flag(index) = Check1[index]->isChecked() ? -1 : 0;
}

void frmOptionsQuorvel::FolderRule(int index) {
  QLineEdit* box = Text1[index];
  // A database server's address is no folder: a "/" after it would become
  // part of its last parameter (the role's or the database's name).
  if (index == 0 && platform::pg::IsServerAddress(box->text().toStdString())) return;
  if (!box->text().endsWith('/')) box->setText(box->text() + '/');
}

void frmOptionsQuorvel::beheer_Click(int index) {
  for (int box = 0; box < 4; ++box) {
    Flag(box) = Check1[box]->checkState() != Qt::Unchecked ? -1 : 0;
  }
  if (index == kSave) {
    // An address that may not go into a page is not saved: the window stays
    // open for it to be mended.
    const std::pair<const char*, QLineEdit*> addresses[] = {
        {schema::kOptHttp, Text1[2]}, {schema::kOptBackground, Text1[3]}};
    for (const auto& [name, box] : addresses) {
      if (IsPageAddress(box->text().toStdString())) continue;
      context_.dialogs.Message(RefusedAddressOptionText(name), "Options");
      box->setFocus(Qt::OtherFocusReason);
      return;
    }
    modQuorvel& settings = *context_.settings;
    std::string* texts[] = {&settings.database,   &settings.text,    &settings.http,
                            &settings.background, &settings.goahead, &settings.nofiles};
    for (int box = 0; box < 6; ++box) *texts[box] = Text1[box]->text().toStdString();
    settings.ForgetRefusedTexts();
    settings.LoadSettings(*context_.objRegistry, false);
    settings.ParseExtensionList();
    settings.ParseIgnoredFileList();
  }
  QDialog::accept();
}

// QDialog calls this for Escape and for a request to close the window. Going through beheer_Click
// keeps the flags in step with the boxes.
void frmOptionsQuorvel::reject() { beheer_Click(kExit); }

bool frmOptionsQuorvel::eventFilter(QObject* watched, QEvent* event) {
  for (int index = 0; index < static_cast<int>(Text1.size()); ++index) {
    if (watched != Text1[index]) continue;
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      beheer_Click(kExit);
      // Stops the key here; passed on, it could reach the dialog and close it a second time
      // through reject().
      return true;
    }
    if (event->type() == QEvent::FocusIn) {
      // Tab and a click alike select the whole text; after a click the
      // press has to be handled first or it would place the cursor again.
      QMetaObject::invokeMethod(
          this, [this] { context_.objAlgemeen->SetSelected(); }, Qt::QueuedConnection);
    }
    // Only boxes 0 and 1, database and text, hold folders that get the slash.
    if (event->type() == QEvent::FocusOut && index <= 1) {
      // Opening the menu or switching to another program does not leave the
      // box: a folder typed and saved straight from the menu keeps its text.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason &&
          reason != Qt::ActiveWindowFocusReason) {
        FolderRule(index);
      }
    }
    // Leaves the loop without consuming the event, so the box still does its own focus and key
    // handling.
    break;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace quorvel
