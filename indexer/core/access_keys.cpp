#include "indexer/core/access_keys.h"

#include "platform/ascii_text.h"

namespace quorvel {
char AccessKey(std::string_view caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;  // "&&" is a literal "&"
      continue;
    }
    return platform::UpperCase(caption[i + 1]);
  }
  return 0;
}

AccessKeyPick PickAccessKey(const std::vector<std::string>& captions, int current, char key) {
  AccessKeyPick pick;
  const char wanted = platform::UpperCase(key);
  if (wanted == 0) return pick;
  std::vector<int> with_key;
  for (int i = 0; i < static_cast<int>(captions.size()); ++i) {
    if (AccessKey(captions[i]) == wanted) with_key.push_back(i);
  }
  if (with_key.empty()) return pick;
  pick.only = with_key.size() == 1;
  pick.index = with_key.front();
  for (std::size_t i = 0; i < with_key.size(); ++i) {
    if (with_key[i] == current) {
      pick.index = with_key[(i + 1) % with_key.size()];
      break;
    }
  }
  return pick;
}

}  // namespace quorvel
