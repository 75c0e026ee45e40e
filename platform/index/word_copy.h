// The word copy that the searches judge their criteria on (its
// bytes: platform/index/word_copy_format.h): its table, the triggers that
// drop it when the words change, storing it and making it again.
//
// Thread contract: as Database; every call takes the connection of one.
#ifndef QUORVEL_PLATFORM_INDEX_WORD_COPY_H_
#define QUORVEL_PLATFORM_INDEX_WORD_COPY_H_

#include <string_view>

#include "platform/status.h"

namespace quorvel::platform {

namespace engine {
class Connection;
}  // namespace engine

// Makes the word copy when the file lacks it and has words, and the copy of
// the names (platform/index/names_copy_store.h) when it lacks that, in one
// write transaction that reads them and stores it. Skipped (left
// to a later writer; the searches judge the words themselves meanwhile) on
// a connection that may not write or has a transaction open, while a bulk
// load is at work, and when another writer holds the file for more than a
// moment.
void RefreshWordCopy(engine::Connection& connection);

// True when the file has the table of the copy and every trigger that
// keeps it.
bool HasWordCopyLayout(engine::Connection& connection);
// Adds what of the table of the copy and its triggers is missing; a
// trigger that was missing may have let the copy go stale, so it goes.
// REQUIRES: inside a transaction.
Status CreateWordCopyLayout(engine::Connection& connection, std::string_view operation);
// Drops the copy and its triggers (a bulk load makes both again at its end).
// REQUIRES: inside a transaction.
Status DropWordCopy(engine::Connection& connection, std::string_view operation);
// Makes the word copy from the words as they are, unless the
// file has one, has no words, or holds a word the copy cannot (a form that
// is not text or holds a NUL): searches then judge the words themselves.
// REQUIRES: inside a write transaction; the counts are complete.
Status StoreWordCopy(engine::Connection& connection);

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_WORD_COPY_H_
