// Which entry of a menu bar or a menu an access key picks, so that a key
// shared by several captions behaves the same way every time.
//
// The first press of a key picks the leftmost (topmost) caption with it;
// each further press, while that caption is still the highlighted one, picks
// the next caption with the key, and after the last one the first again.
// A caption that is the only one with its key is chosen at once; one that
// shares its key is only highlighted, and Enter chooses it.
//
// Plain logic without Qt; menu_access_keys.h applies it to Qt's menus.
#ifndef QUORVEL_INDEXER_CORE_ACCESS_KEYS_H_
#define QUORVEL_INDEXER_CORE_ACCESS_KEYS_H_

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The access key of `caption`: the character after its first "&" that is not
// part of "&&" (which stands for "&" itself), in upper case; 0 when the
// caption has none.
char AccessKey(std::string_view caption);

struct AccessKeyPick {
  int index = -1;     // the caption picked; -1 when no caption has the key
  bool only = false;  // no other caption has the key: the pick is chosen at once
};

// Picks among `captions`, in their order ("" for an entry that cannot be
// picked: hidden, disabled, a separator), the caption for a press of `key`
// (either case) while `current` is highlighted (-1: none): the next caption
// after `current` with the key, around to the first; the first one with it
// when `current` does not have the key.
AccessKeyPick PickAccessKey(const std::vector<std::string>& captions, int current, char key);

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_ACCESS_KEYS_H_
