// Predictable access keys for a window's menu bar and its menus (the rule is
// in access_keys.h).
//
// Qt's own handling differs where captions share a key: an Alt+letter press
// goes on from wherever the last ambiguous press of the program stopped, a
// title without a menu is chosen (not highlighted) by each press, a letter
// in an open menu opens a submenu that shares it, and Alt+letter in an open
// menu chooses the menu's item with that letter. Here:
// - Alt+letter, and a letter while the bar has the keyboard, addresses the
//   titles: the first press after the bar was left opens the leftmost title
//   with the letter, each further press the next one;
// - a title without a menu that shares its letter is highlighted; Enter
//   chooses it, Escape leaves the bar;
// - a letter in an open menu addresses its items in the same way: a shared
//   letter moves the highlight (without opening a submenu), Enter chooses;
//   a letter no item has does nothing.
#ifndef QUORVEL_INDEXER_MENU_ACCESS_KEYS_H_
#define QUORVEL_INDEXER_MENU_ACCESS_KEYS_H_

class QMenuBar;

namespace quorvel {

// Installs the handling on `bar` and on every menu it holds at the time of
// the call (submenus included); lives as long as the bar.
void InstallAccessKeys(QMenuBar* bar);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_MENU_ACCESS_KEYS_H_
