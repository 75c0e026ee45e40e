// The drive, folder and file lists of the main window, and the model of its
// path lists.
//
// DriveList offers the file-system roots (on Linux only "/"). DirList shows
// a folder the way a folder list does: the folders on the way to it, then
// its subfolders, one level indented per step; a double click, the Right
// arrow or Space on an entry makes it the path (Enter is left to the
// window's default button). An entry whose name the list is too narrow to
// show whole has the folder's full path as its tooltip. FileList lists the
// files of one folder.
// Both list a folder with ListFolder (document_collection.h), so they show
// what a run would collect.
//
// Paths are kept as bytes (std::string), as the file system gives them; the
// screen shows them decoded, which may be lossy for names that are not valid
// in the locale's encoding, but the paths themselves never pass through it.
#ifndef QUORVEL_INDEXER_FILE_CONTROLS_H_
#define QUORVEL_INDEXER_FILE_CONTROLS_H_

#include <memory>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QComboBox>
#include <QListWidget>

namespace quorvel {

// A read-only list of paths for a QListView; stays quick with 100,000 rows.
class PathListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit PathListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  void SetPaths(std::vector<std::string> paths);
  void Clear();
  const std::vector<std::string>& paths() const { return *paths_; }
  // The paths as they are now, shared: they stay as they are while held,
  // whatever SetPaths and Clear do meanwhile.
  std::shared_ptr<const std::vector<std::string>> SharedPaths() const { return paths_; }

 private:
  std::shared_ptr<const std::vector<std::string>> paths_ =
      std::make_shared<const std::vector<std::string>>();
};

class DriveList final : public QComboBox {
  Q_OBJECT

 public:
  explicit DriveList(QWidget* parent = nullptr);

  std::string drive() const;
  // Chooses the root that `path` lies on ("/" for every absolute path).
  void SetDrive(const std::string& path);

 signals:
  void DriveChanged();
};

class DirList final : public QListWidget {
  Q_OBJECT

 public:
  explicit DirList(QWidget* parent = nullptr);

  // The folder shown, without a trailing "/" (except the root "/").
  const std::string& path() const { return path_; }
  // Shows `path` (made absolute, trailing "/" removed). A folder that does
  // not exist is shown greyed, with no subfolders. Emits PathChanged when it
  // differs.
  void SetPath(const std::string& path);

 signals:
  void PathChanged();

 protected:
  // Enter belongs to the window's default button, as in a dialog; a folder
  // is opened by a double click, the Right arrow or Space.
  void keyPressEvent(QKeyEvent* event) override;
  // The tooltip of an entry whose name is cut: the folder's full path.
  bool viewportEvent(QEvent* event) override;

 private:
  void Refill();
  void OnActivated(QListWidgetItem* item);
  // True when `item` needs more width than the list gives it.
  bool IsCut(const QListWidgetItem* item) const;

  std::string path_;
};

class FileList final : public QListWidget {
  Q_OBJECT

 public:
  explicit FileList(QWidget* parent = nullptr);

  const std::string& path() const { return path_; }
  void SetPath(const std::string& path);
  // The names listed, in list order.
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::string path_;
  std::vector<std::string> names_;
};

// `path` made absolute and without a trailing "/" (the root stays "/").
std::string NormalFolderPath(const std::string& path);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_FILE_CONTROLS_H_
