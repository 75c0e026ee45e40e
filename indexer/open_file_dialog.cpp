#include "indexer/open_file_dialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QStringList>
#include <QTreeView>

namespace quorvel {
namespace {

QString Decoded(std::string_view text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// Room for a name column and the size, type and date beside it.
constexpr int kDialogWidth = 640;
constexpr int kDialogHeight = 420;

}  // namespace

QString QtFilter(std::string_view filter) {
  const QStringList parts = Decoded(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    const QString pattern = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
    if (!description.endsWith(QLatin1Char(')')) && !pattern.isEmpty()) {
      QString patterns = pattern;
      patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
      description += QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    if (!description.isEmpty()) filters << description;
  }
  return filters.join(QStringLiteral(";;"));
}

QFileDialog* MakeOpenFileDialog(QWidget* parent, std::string_view title, std::string_view filter,
                                std::string_view start_folder) {
  auto* dialog = new QFileDialog(parent, Decoded(title), Decoded(start_folder), QtFilter(filter));
  dialog->setObjectName(QStringLiteral("OpenFileDialog"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setViewMode(QFileDialog::Detail);
  dialog->resize(kDialogWidth, kDialogHeight);
  // The size, type and date columns follow their contents as the folder
  // loads (the model reads it in the background); the name takes the rest.
  if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
  return dialog;
}

}  // namespace quorvel
