// One link found in a document during a run, kept for the link check.
#ifndef QUORVEL_INDEXER_CORE_LINK_RECORD_H_
#define QUORVEL_INDEXER_CORE_LINK_RECORD_H_

#include <string>

namespace quorvel {

struct LinkRecord {
  std::string LinkUrl;     // the line from its first "http://" on, tag close cut; may be ""
  std::string LinkSource;  // full path of the document that held the line
};

}  // namespace quorvel

#endif  // QUORVEL_INDEXER_CORE_LINK_RECORD_H_
