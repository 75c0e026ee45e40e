// The copy of the documents' names that a search listing many documents
// reads them from (its bytes: platform/index/names_copy.h): its table, the
// triggers that drop it when the documents change, storing it and reading
// it.
//
// Thread contract: as Database; every call takes the connection of one.
#ifndef QUORVEL_PLATFORM_INDEX_NAMES_COPY_STORE_H_
#define QUORVEL_PLATFORM_INDEX_NAMES_COPY_STORE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace quorvel::platform {

namespace engine {
class Connection;
}  // namespace engine

class NamesCopyReader;

inline constexpr char kNamesCopyTable[] = "names_copy";

// True when the file has the table of the copy and every trigger that
// keeps it.
bool HasNamesCopyLayout(engine::Connection& connection);
// True when the file has the table of the copy but no copy in it.
bool NamesCopyMissing(engine::Connection& connection);
// Adds what of the table of the copy and its triggers is missing; a
// trigger that was missing may have let the copy go stale, so it goes.
// REQUIRES: inside a transaction.
Status CreateNamesCopyLayout(engine::Connection& connection, std::string_view operation);
// Drops the copy and its triggers (a bulk load makes both again at its end).
// REQUIRES: inside a transaction.
Status DropNamesCopy(engine::Connection& connection, std::string_view operation);
// Makes the copy of the names from the documents as they are, unless the
// file lacks its layout, has one, has no document, or holds a name the
// copy cannot (one that is not text): searches then read the documents.
// REQUIRES: inside a write transaction.
Status StoreNamesCopy(engine::Connection& connection);

// The documents' names read from the copy, in the order the engine sorts
// them. Opened inside the read transaction the reading is to see.
class NamesCopyScan final {
 public:
  NamesCopyScan();
  ~NamesCopyScan();

  // False, with nothing open, when the file holds no whole copy that every
  // trigger keeps.
  bool Open(engine::Connection& connection);

  // The next document's number and name; false past the last, and when the
  // copy turns out not whole (then Faulty(): the names given so far are
  // right, the rest are to be read from the documents).
  bool Next(std::int64_t* number, std::string* name);
  bool Faulty() const;

 private:
  struct Blob;
  std::unique_ptr<Blob> blob_;
  std::unique_ptr<NamesCopyReader> reader_;
};

// Every document's number and name in `bestand` order: from the copy while
// the file holds a whole one, else (and after the last name a copy that is
// not whole gave) from the documents.
// REQUIRES: inside the read transaction the reading is to see.
class DocumentsByName final {
 public:
  explicit DocumentsByName(engine::Connection* connection);
  ~DocumentsByName();

  Status Open();
  // Sets *row, and number() and name() to the next document's; *row is
  // false past the last.
  Status Next(bool* row);
  std::int64_t number() const { return number_; }
  const std::string& name() const { return name_; }

 private:
  Status ScanAfter(const std::string* after);

  engine::Connection* connection_;
  NamesCopyScan copy_;
  bool copied_ = false;  // reading the copy
  bool any_ = false;     // a name was given
  struct Scan;
  std::unique_ptr<Scan> scan_;
  std::int64_t number_ = 0;
  std::string name_;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_INDEX_NAMES_COPY_STORE_H_
