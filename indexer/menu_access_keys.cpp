#include "indexer/menu_access_keys.h"

#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcutEvent>

#include "indexer/core/access_keys.h"

namespace quorvel {
namespace {

// The captions of `actions` for PickAccessKey: "" for what cannot be picked.
std::vector<std::string> Captions(const QList<QAction*>& actions) {
  std::vector<std::string> captions;
  captions.reserve(static_cast<std::size_t>(actions.size()));
  for (const QAction* action : actions) {
    const bool pickable = action->isVisible() && action->isEnabled() && !action->isSeparator();
    captions.push_back(pickable ? action->text().toStdString() : std::string());
  }
  return captions;
}

// The letter or digit of a key, in upper case; 0 for any other key.
char KeyCharacter(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<char>('0' + (key - Qt::Key_0));
  return 0;
}

void SendKey(QWidget* receiver, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(receiver, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QCoreApplication::sendEvent(receiver, &release);
}

class MenuAccessKeys final : public QObject {
 public:
  explicit MenuAccessKeys(QMenuBar* bar) : QObject(bar), bar_(bar) {
    bar_->installEventFilter(this);
    for (QAction* title : bar_->actions()) Watch(title->menu());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == bar_) return BarEvent(event);
    if (auto* menu = qobject_cast<QMenu*>(watched)) return MenuEvent(menu, event);
    return false;
  }

 private:
  void Watch(QMenu* menu) {
    if (menu == nullptr) return;
    menu->installEventFilter(this);
    for (QAction* item : menu->actions()) Watch(item->menu());
  }

  bool BarEvent(QEvent* event) {
    switch (event->type()) {
      case QEvent::Shortcut: {
        // Alt+letter of a title: the bar's own mnemonic shortcut.
        const QKeySequence sequence = static_cast<QShortcutEvent*>(event)->key();
        if (sequence.isEmpty()) return false;
        const char letter = KeyCharacter(sequence[0].key());
        return letter != 0 && TitleKey(letter);
      }
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // The bar has the keyboard because a shared letter highlighted a
        // title: Escape leaves it, Enter chooses a title without a menu.
        if (return_focus_ != nullptr && QApplication::activePopupWidget() == nullptr) {
          if (key->key() == Qt::Key_Escape) {
            Leave();
            return true;
          }
          QAction* title = bar_->activeAction();
          if (title != nullptr && title->menu() == nullptr &&
              (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
               key->key() == Qt::Key_Space)) {
            Leave();
            title->trigger();
            return true;
          }
        }
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers != Qt::NoModifier && modifiers != Qt::AltModifier &&
            modifiers != Qt::ShiftModifier) {
          return false;
        }
        const char letter = KeyCharacter(key->key());
        return letter != 0 && TitleKey(letter);
      }
      case QEvent::FocusOut: {
        // A menu that opens, or another window, leaves the bar in use; a
        // click or Tab elsewhere ends it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason &&
            reason != Qt::MenuBarFocusReason) {
          return_focus_ = nullptr;
        }
        return false;
      }
      default:
        return false;
    }
  }

  bool MenuEvent(QMenu* menu, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt closes an open menu as soon as Alt goes down, so the letter of
    // Alt+letter would always start again at the leftmost title. The menu
    // closes only when Alt is released without a key between.
    if (key->key() == Qt::Key_Alt) {
      if (event->type() == QEvent::KeyPress) {
        alt_alone_ = true;
      } else if (alt_alone_) {
        alt_alone_ = false;
        Leave();
      }
      return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    alt_alone_ = false;
    const char letter = KeyCharacter(key->key());
    if (letter == 0) return false;
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::AltModifier) {
      // Alt+letter is for the titles, never for an item of the open menu.
      TitleKey(letter);
      return true;
    }
    if (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier) return false;
    ItemKey(menu, letter);
    return true;
  }

  // A press of `letter` for the titles of the bar.
  bool TitleKey(char letter) {
    const QList<QAction*> titles = bar_->actions();
    const AccessKeyPick pick =
        PickAccessKey(Captions(titles), static_cast<int>(titles.indexOf(bar_->activeAction())), letter);
    if (pick.index < 0) return false;
    QAction* title = titles[pick.index];
    if (title->menu() != nullptr) {
      if (title != bar_->activeAction() || !title->menu()->isVisible()) {
        bar_->setActiveAction(title);  // opens its menu, closing another one
      }
      return true;
    }
    if (pick.only) {
      Leave();
      title->trigger();
      return true;
    }
    // A shared letter only highlights a title without a menu; the bar takes
    // the keyboard so that Enter chooses it.
    if (return_focus_ == nullptr) {
      // The window's own focus widget: while a menu is open the menu has
      // the keyboard, not the widget it goes back to.
      QWidget* focus = bar_->window()->focusWidget();
      if (focus != bar_) return_focus_ = focus;
    }
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    bar_->setActiveAction(title);
    bar_->setFocus(Qt::MenuBarFocusReason);
    return true;
  }

  // A press of `letter` in the open `menu`.
  void ItemKey(QMenu* menu, char letter) {
    const QList<QAction*> items = menu->actions();
    const AccessKeyPick pick =
        PickAccessKey(Captions(items), static_cast<int>(items.indexOf(menu->activeAction())), letter);
    if (pick.index < 0) return;
    // Down moves the highlight the way the user would, skipping separators
    // and hidden items, and opens no submenu.
    QAction* target = items[pick.index];
    for (qsizetype step = 0; step <= items.size() && menu->activeAction() != target; ++step) {
      SendKey(menu, Qt::Key_Down);
    }
    if (pick.only && menu->activeAction() == target) SendKey(menu, Qt::Key_Return);
  }

  // Closes an open menu, takes the highlight off the bar and gives the
  // keyboard back to where it was.
  void Leave() {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    bar_->setActiveAction(nullptr);
    QPointer<QWidget> focus = return_focus_;
    return_focus_ = nullptr;
    if (focus != nullptr) {
      focus->setFocus(Qt::MenuBarFocusReason);
    } else if (bar_->hasFocus()) {
      bar_->clearFocus();
    }
  }

  QMenuBar* bar_;
  bool alt_alone_ = false;  // Alt is down in an open menu, no other key since
  // Where the keyboard was before a shared letter gave it to the bar; null
  // while the bar does not have it that way.
  QPointer<QWidget> return_focus_;
};

}  // namespace

void InstallAccessKeys(QMenuBar* bar) {
  if (bar != nullptr) new MenuAccessKeys(bar);
}

}  // namespace quorvel
