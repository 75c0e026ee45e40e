#include "indexer/frmZoekQuorvel.h"

#include <algorithm>
#include <string>

#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTextLayout>
#include <QTimer>

#include "common/result_page.h"
#include "common/search.h"
#include "common/url_paths.h"
#include "indexer/ClassAlgemeen.h"
#include "indexer/core/ClassRegistry.h"
#include "indexer/core/dialogs.h"
#include "indexer/core/line_file_writer.h"
#include "indexer/core/modQuorvel.h"
#include "indexer/core/run_words.h"
#include "indexer/program_info.h"
#include "indexer/twips.h"
#include "indexer/wait_cursor.h"

namespace quorvel {
namespace {

void Place(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(Px(left), Px(top), Px(width), Px(height));
}

}  // namespace

QString WrapToWidth(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    QString piece = text.mid(line.textStart(), line.textLength());
    while (!piece.isEmpty() && piece.back().isSpace()) piece.chop(1);
    lines << piece;
  }
  layout.endLayout();
  return lines.join(QLatin1Char('\n'));
}

std::string SearchCaption(const platform::Status& status, long listed) {
  std::string caption = "Searching - ";
  if (!status.ok()) return caption + "The search failed";
  if (listed == 0) return caption + "No files found!";
  return caption + std::to_string(listed) + (listed == 1 ? " file found" : " files found");
}

SearchState& DesktopSearchState() {
  static SearchState state;
  return state;
}

frmZoekQuorvel::frmZoekQuorvel(ProgramContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      context_(context) {
  setObjectName("frmZoekQuorvel");
  setWindowTitle("Searching");
  setFont(WindowFont(font()));
  setFixedSize(Px(4020), Px(1635));

  Text1 = new QLineEdit(this);
  Text1->setObjectName("Text1");
  Place(Text1, 1200, 240, 2535, 285);
  Text1->installEventFilter(this);

  // Sized to its text. Where the font makes the text wider than the room
  // before the search box, the label moves left rather than under the box.
  Label1 = new QLabel("searching for", this);
  Label1->setObjectName("Label1");
  Label1->adjustSize();
  const int room = Text1->x() - 4;
  Label1->move(std::max(0, std::min(Px(240), room - Label1->width())),
               Text1->y() + (Text1->height() - Label1->height()) / 2);

  Command1 = new QPushButton("&Search...", this);
  Command1->setObjectName("Command1");
  Place(Command1, 600, 600, 1215, 495);

  Command2 = new QPushButton("&View result", this);
  Command2->setObjectName("Command2");
  Place(Command2, 2040, 600, 1215, 495);

  Label2 = new QLabel(this);
  Label2->setObjectName("Label2");
  Place(Label2, 120, 1200, 3735, 495);
  Label2->setWordWrap(true);
  // The folder name is shown as it is, never read as markup.
  Label2->setTextFormat(Qt::PlainText);

  List1 = new QListWidget(this);
  List1->setObjectName("List1");
  Place(List1, 0, 120, 615, 840);
  List1->hide();

  DDEText = new QLineEdit("Text2", this);
  DDEText->setObjectName("DDEText");
  Place(DDEText, 240, 600, 855, 375);
  DDEText->hide();

  connect(Command1, &QPushButton::clicked, this, [this] { (void)Search(); });
  // Enter in the search box presses "&Search..." as its access key does.
  connect(Text1, &QLineEdit::returnPressed, Command1, &QPushButton::animateClick);
  connect(Command2, &QPushButton::clicked, this, &frmZoekQuorvel::ViewResult);

  // What opening the window shows. A long folder name is broken over as
  // many lines as it needs; the window grows in height for them.
  Text1->clear();
  const QString location = QString::fromStdString(
      "Result will be in the file result.htm on the location: " + context_.settings->text);
  Label2->setWordWrap(false);  // the lines are broken here, inside words too
  Label2->setText(WrapToWidth(location, Label2->font(), Label2->width()));
  const int lines = static_cast<int>(Label2->text().count('\n')) + 1;
  Label2->resize(Label2->width(),
                 std::max(Label2->height(), lines * Label2->fontMetrics().lineSpacing() + 2));
  setFixedSize(width(), std::max(height(), Label2->geometry().bottom() + 1 + Px(120)));
}

std::string frmZoekQuorvel::ResultFile() const { return context_.settings->text + "result.htm"; }

platform::Status frmZoekQuorvel::Search() {
  modQuorvel& settings = *context_.settings;
  settings.background = context_.objRegistry->LeesInstelling("options", "background");
  if (!IsPageAddress(settings.background)) {
    // Read anew for every search, so the log says so at each: a box would
    // stand before every result.
    context_.objAlgemeen->WriteLogFile(RefusedAddressOptionText("background"));
    settings.background.clear();
  }
  if (Text1->text().isEmpty()) Text1->setText("*");

  SearchRequest request;
  request.search_text = Text1->text().toStdString();
  request.database_file = settings.DatabaseFile;
  request.page.text = settings.text;
  request.page.http = settings.http;
  request.page.background = settings.background;
  request.page.date = TodayDate();
  request.page.utf8 = platform::IsUnicodeLettersOption(ReadLettersOption(*context_.objRegistry));

  SearchReport report;
  platform::Status status;
  {
    WaitCursor hourglass;
    // The file is created with the page's first line, after the database
    // and the query have opened: a search that cannot start leaves the last
    // page as it was. A search that fails later leaves the page it had
    // written so far.
    LineFileWriter page(ResultFile());
    status = RunSearch(request, &DesktopSearchState(), page.Sink(), &report);
    platform::Status closed = page.Close();
    if (status.ok()) status = closed;
  }

  SearchWords_ = report.SearchWords;
  List1->clear();
  for (const std::string& word : SearchWords_) List1->addItem(QString::fromStdString(word));

  setWindowTitle(QString::fromStdString(SearchCaption(status, report.listed)));
  if (!status.ok()) {
    context_.dialogs.Message("The search failed: " + status.ToString(), "Searching",
                         Dialogs::Buttons::kOk, Dialogs::Icon::kCritical);
  }
  return status;
}

void frmZoekQuorvel::ViewResult() { context_.objRegistry->ConnectW3(ResultFile()); }

void frmZoekQuorvel::closeEvent(QCloseEvent* event) {
  if (QWidget* main_window = parentWidget()) {
    main_window->show();
    main_window->activateWindow();
  }
  event->accept();
}

void frmZoekQuorvel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool frmZoekQuorvel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Text1 && event->type() == QEvent::FocusIn) {
    // Selected once the focus has settled, or the click that gave the focus
    // would place the cursor and undo the selection.
    QTimer::singleShot(0, Text1, [this] {
      if (context_.objAlgemeen != nullptr && Text1->hasFocus()) {
        context_.objAlgemeen->SetSelected();
      } else {
        Text1->selectAll();
      }
    });
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quorvel
