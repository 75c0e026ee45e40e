/*
 * Shows folders, files and path lists in Qt controls. The drive box and the folder list report a
 * change by a signal and do not call each other, while the file list and the path model are filled
 * by whoever owns them. Folder paths are brought to one spelling by NormalFolderPath before they
 * are kept, and names are decoded only to be shown.
 */
#include "indexer/file_controls.h"

#include <filesystem>
#include <memory>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QToolTip>

#include "indexer/core/document_collection.h"
#include "platform/file_system.h"

namespace quorvel {
namespace {

// Bytes that are not valid in the local encoding are replaced, so the result cannot always be
// turned back into the path.
QString Decoded(const std::string& bytes) {
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Holds an entry's full path as undecoded bytes, so a folder opens even when its name does not
// decode.
constexpr int kPathRole = Qt::UserRole + 1;

}  // namespace

// Strips trailing slashes but keeps a lone "/", and yields "/" for an empty result.
// DirList::SetPath compares paths as strings and relies on this single spelling.
std::string NormalFolderPath(const std::string& path) {
  std::string normal = path;
  normal = platform::AbsolutePath(platform::FileSystem::Default(), normal);
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal.empty() ? std::string("/") : normal;
}

PathListModel::PathListModel(QObject* parent) : QAbstractListModel(parent) {}

int PathListModel::rowCount(const QModelIndex& parent) const {
  // In a flat list only the invisible root has rows; a valid parent is an entry, which has none.
  return parent.isValid() ? 0 : static_cast<int>(paths_->size());
}

QVariant PathListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= paths_->size()) {
    return QVariant();
  }
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return Decoded((*paths_)[index.row()]);
  return QVariant();
}

void PathListModel::SetPaths(std::vector<std::string> paths) {
  beginResetModel();
  // A new vector replaces the old one instead of changing it, and the reset around it makes
  // attached views drop their old indexes.
  paths_ = std::make_shared<const std::vector<std::string>>(std::move(paths));
  endResetModel();
}

void PathListModel::Clear() { SetPaths({}); }

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
  for (const QFileInfo& root : QDir::drives()) {
    const QString path = root.absoluteFilePath();
    addItem(QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon), path, path);
  }
  // SetDrive falls back on this entry; without it findData would give -1 and the box would end up
  // with no selection.
  if (findData(QStringLiteral("/")) < 0) {
    addItem(QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon), QStringLiteral("/"),
            QStringLiteral("/"));
  }
  connect(this, &QComboBox::currentIndexChanged, this, [this] { emit DriveChanged(); });
}

std::string DriveList::drive() const { return currentData().toString().toStdString(); }

void DriveList::SetDrive(const std::string& path) {
  // Every absolute path lies on "/"; another root wins when the path starts
  // with it.
  int best = findData(QStringLiteral("/"));
  int best_length = 1;
  const QString target = Decoded(path);
  for (int i = 0; i < count(); ++i) {
    const QString root = itemData(i).toString();
    // The longest matching root wins, in whatever order they are listed: for "/mnt/disk/a" with
    // roots "/", "/mnt" and "/mnt/disk", best_length goes 1, 4, 9.
    if (root.size() > best_length && target.startsWith(root)) {
      best = i;
      best_length = static_cast<int>(root.size());
    }
  }
  setCurrentIndex(best);
}

DirList::DirList(QWidget* parent) : QListWidget(parent) {
  setUniformItemSizes(true);
  connect(this, &QListWidget::itemDoubleClicked, this, &DirList::OnActivated);
}

void DirList::SetPath(const std::string& path) {
  const std::string normal = NormalFolderPath(path);
  // The same folder again is neither reread nor signalled, unless the list is still empty.
  // Otherwise the signal comes last, so handlers find the new path and entries in place.
  if (normal == path_ && count() > 0) return;
  path_ = normal;
  Refill();
  emit PathChanged();
}

void DirList::Refill() {
  clear();
  const QIcon open = QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = QApplication::style()->standardIcon(QStyle::SP_DirClosedIcon);
  // The folders on the way: "/", "/srv", "/srv/site".
  std::vector<std::string> chain{"/"};
  // For "/srv/site" the slash at 4 gives "/srv", then npos gives the whole path and ends the loop.
  // For "/" the only step is "/" itself, which is already in the chain.
  for (std::size_t slash = path_.find('/', 1); ; slash = path_.find('/', slash + 1)) {
    const std::string step = path_.substr(0, slash);
    if (step.size() > 1) chain.push_back(step);
    if (slash == std::string::npos) break;
  }
  int depth = 0;
  QListWidgetItem* current = nullptr;
  for (const std::string& step : chain) {
    const std::string name =
        step == "/" ? step : std::filesystem::path(step).filename().string();
    auto* item = new QListWidgetItem(open, QString(depth * 2, QLatin1Char(' ')) + Decoded(name), this);
    item->setData(kPathRole, QByteArray::fromStdString(step));
    // A folder on the way that does not exist is shown greyed, not as if
    // it did; it cannot be opened.
    if (!platform::IsFolder(platform::FileSystem::Default(), step)) {
      item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
      item->setToolTip(Decoded(step) + QStringLiteral(" does not exist"));
    }
    current = item;
    ++depth;
  }
  FolderEntries entries;
  // If the folder cannot be listed, the chain alone is shown.
  if (ListFolder(path_, &entries).ok()) {
    for (const std::string& name : entries.folders) {
      const std::string child = JoinPath(path_, name);
      // `depth` now equals the length of the chain, so subfolders sit one step deeper: six spaces
      // under "/srv/site".
      auto* item = new QListWidgetItem(closed, QString(depth * 2, QLatin1Char(' ')) + Decoded(name), this);
      item->setData(kPathRole, QByteArray::fromStdString(child));
    }
  }
  if (current != nullptr) setCurrentItem(current);
}

void DirList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Ignoring the event passes Enter on to the parent widget instead of opening a folder.
    event->ignore();
    return;
  }
  if ((event->key() == Qt::Key_Right || event->key() == Qt::Key_Space) &&
      event->modifiers() == Qt::NoModifier) {
    QListWidgetItem* item = currentItem();
    // OnActivated does not look at the flags, so greyed folders are held back here.
    if (item != nullptr && (item->flags() & Qt::ItemIsEnabled)) OnActivated(item);
    return;
  }
  QListWidget::keyPressEvent(event);
}

bool DirList::IsCut(const QListWidgetItem* item) const {
  const QModelIndex index = indexFromItem(item);
  const QRect shown = visualRect(index).intersected(viewport()->rect());
  // Compares the width the entry wants with the part visible in the viewport: 180 wanted and 150
  // shown means cut, also when the list is scrolled sideways.
  return sizeHintForIndex(index).width() > shown.width();
}

bool DirList::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QListWidgetItem* item = itemAt(help->pos());
    // An entry with a tooltip of its own (a folder that does not exist)
    // keeps it.
    if (item != nullptr && item->toolTip().isEmpty() && IsCut(item)) {
      const QByteArray path = item->data(kPathRole).toByteArray();
      QToolTip::showText(help->globalPos(), QString::fromLocal8Bit(path), viewport(),
                         visualItemRect(item));
      return true;
    }
  }
  return QListWidget::viewportEvent(event);
}

void DirList::OnActivated(QListWidgetItem* item) {
  if (item == nullptr) return;
  // The path is copied out first, because SetPath refills the list and thereby deletes `item`.
  SetPath(item->data(kPathRole).toByteArray().toStdString());
}

FileList::FileList(QWidget* parent) : QListWidget(parent) { setUniformItemSizes(true); }

void FileList::SetPath(const std::string& path) {
  path_ = NormalFolderPath(path);
  clear();
  FolderEntries entries;
  names_.clear();
  // `names_` keeps the undecoded names in row order. A failed listing leaves it, and so the list,
  // empty.
  if (ListFolder(path_, &entries).ok()) names_ = std::move(entries.files);
  for (const std::string& name : names_) addItem(Decoded(name));
}

}  // namespace quorvel
