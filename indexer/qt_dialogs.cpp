// The program's dialogs on Qt: message boxes, the input box and the
// file-open dialog. Without a screen nothing may wait for a click, so the
// boxes answer by themselves there.
#include "indexer/qt_dialogs.h"

#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "indexer/open_file_dialog.h"
#include "indexer/window_place.h"

namespace quorvel {
namespace {

QString ToQString(std::string_view text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// True when no user can answer a box: no application object yet, or a
// platform without a screen (offscreen, minimal).
bool Unattended() {
  if (QGuiApplication::instance() == nullptr) return true;
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

QString TitleOrProgram(std::string_view title) {
  if (!title.empty()) return ToQString(title);
  return QGuiApplication::applicationDisplayName();
}

class QtDialogs final : public Dialogs {
 public:
  Answer Message(std::string_view text, std::string_view title, Buttons buttons,
                 Icon icon) override {
    if (Unattended()) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
      std::fflush(stderr);
      switch (buttons) {
        case Buttons::kOk:
        case Buttons::kOkCancel:
          return Answer::kOk;
        case Buttons::kYesNo:
          return Answer::kYes;
      }
      return Answer::kOk;
    }
    QWidget* const over = QApplication::activeWindow();
    QMessageBox box(over);
    box.setWindowTitle(TitleOrProgram(title));
    box.setText(ToQString(text));
    switch (icon) {
      case Icon::kNone: box.setIcon(QMessageBox::NoIcon); break;
      case Icon::kInformation: box.setIcon(QMessageBox::Information); break;
      case Icon::kWarning: box.setIcon(QMessageBox::Warning); break;
      case Icon::kCritical: box.setIcon(QMessageBox::Critical); break;
    }
    switch (buttons) {
      case Buttons::kOk:
        box.setStandardButtons(QMessageBox::Ok);
        break;
      case Buttons::kOkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
      case Buttons::kYesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    // Qt places the box before it has its final size (the text is wrapped
    // again when it is shown), and the window manager may place it by that
    // size too: once it is up, it is centred over its window at the size it
    // has.
    if (over != nullptr) {
      QTimer::singleShot(0, &box, [&box, over] { CentreOver(&box, over); });
    }
    switch (box.exec()) {
      case QMessageBox::Ok: return Answer::kOk;
      case QMessageBox::Yes: return Answer::kYes;
      case QMessageBox::No: return Answer::kNo;
      default: return Answer::kCancel;
    }
  }

  std::optional<std::string> Input(std::string_view prompt, std::string_view title,
                                   std::string_view initial) override {
    if (Unattended()) return std::nullopt;
    bool ok = false;
    const QString answer =
        QInputDialog::getText(QApplication::activeWindow(), TitleOrProgram(title),
                              ToQString(prompt), QLineEdit::Normal, ToQString(initial), &ok);
    if (!ok) return std::nullopt;
    return answer.toLocal8Bit().toStdString();
  }

  std::optional<std::string> OpenFile(std::string_view title, std::string_view filter,
                                      std::string_view start_folder) override {
    if (Unattended()) return std::nullopt;
    std::unique_ptr<QFileDialog> dialog(
        MakeOpenFileDialog(QApplication::activeWindow(), {}, filter, start_folder));
    dialog->setWindowTitle(TitleOrProgram(title));
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return files.first().toLocal8Bit().toStdString();
  }
};

}  // namespace

std::unique_ptr<Dialogs> MakeQtDialogs() { return std::make_unique<QtDialogs>(); }

}  // namespace quorvel
