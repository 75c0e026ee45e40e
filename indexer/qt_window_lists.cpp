/*
 * Adds text items to a list box that is looked up by name in a window on each call. The window is
 * either the one given at construction or, when none was given, whichever is active at the time of
 * the call. With no window or no list of that name, the items are dropped silently.
 */
#include "indexer/qt_window_lists.h"

#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace quorvel {
namespace {

class QtWindowLists final : public WindowLists {
 public:
  explicit QtWindowLists(QWidget* window) : window_(window), follows_active_(window == nullptr) {}

  void AddItems(std::string_view list_name, const std::vector<std::string>& items) override {
    QWidget* window = follows_active_ ? QApplication::activeWindow() : window_.data();
    if (window == nullptr) return;
    auto* list = window->findChild<QListWidget*>(
        QString::fromLatin1(list_name.data(), static_cast<qsizetype>(list_name.size())));
    if (list == nullptr) return;
    for (const std::string& item : items) {
      list->addItem(QString::fromLocal8Bit(item.data(), static_cast<qsizetype>(item.size())));
    }
  }

 private:
  QPointer<QWidget> window_;  // null once the window is gone
  // Fixed at construction, because window_ also turns null when its window is destroyed. Without
  // this flag, items meant for a closed window would land in whichever one is active.
  bool follows_active_;
};

}  // namespace

std::unique_ptr<WindowLists> MakeQtWindowLists(QWidget* window) {
  return std::make_unique<QtWindowLists>(window);
}

}  // namespace quorvel
