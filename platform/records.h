// The values, definitions and cursors that every store of the index speaks
// (platform/store.h): field types and values, table and index definitions,
// recordsets and crosstabs. No engine type appears here.
#ifndef QUORVEL_PLATFORM_RECORDS_H_
#define QUORVEL_PLATFORM_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/status.h"

namespace quorvel::platform {

// The failure numbers of this layer are listed in platform/failure_numbers.h.

// DAO field type codes.
enum class FieldType { kLong = 4, kText = 10 };

// A field value: Null, a whole number, or text.
using Value = std::variant<std::monostate, std::int64_t, std::string>;
inline bool IsNull(const Value& value) { return std::holds_alternative<std::monostate>(value); }
// The text of a value: "" for Null, the decimal form of a number.
std::string ValueText(const Value& value);

struct FieldDef {
  std::string name;
  FieldType type = FieldType::kText;
};

struct IndexDef {
  std::string name;
  std::vector<FieldDef> fields;
  bool unique = false;

  FieldDef CreateField(std::string field_name) const { return {std::move(field_name)}; }
  void AppendField(FieldDef field) { fields.push_back(std::move(field)); }
};

enum class RecordsetType {
  kTable,    // a table cursor: current index, Seek, AddNew/Edit/Delete/Update
  kDynaset,  // an updatable select over one table: Edit/Delete/Update of its rows, AddNew
  kSnapshot  // a read-only select
};

// A cursor over rows. Fields are numbered from 0 in the order of the table
// or of the select list. A recordset must be destroyed before its database.
class Recordset {
 public:
  virtual ~Recordset() = default;
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // True when there is no current row (past the last row, or no rows).
  virtual bool AtEnd() const = 0;
  virtual Status MoveFirst() = 0;
  virtual Status MoveNext() = 0;
  virtual Status MoveLast() = 0;
  // The number of rows, as DAO gives it after MoveLast: all rows of the
  // table or select.
  virtual Status RecordCount(long* count) = 0;

  virtual int FieldCount() const = 0;
  virtual std::string FieldName(int position) const = 0;
  // The current row's field; Null when there is no current row.
  virtual Value Field(int position) const = 0;
  virtual Value Field(std::string_view name) const = 0;

  // Table cursors only: makes `index_name` (an index appended through
  // TableDef::AppendIndex) the current index; rows then come in its order.
  virtual Status SetIndex(std::string_view index_name) = 0;
  // Table cursors only: finds the first row, in current-index order, whose
  // indexed field equals `key` (compared as the column compares). On no
  // match NoMatch() is true and there is no current row.
  virtual Status Seek(std::string_view key) = 0;
  virtual bool NoMatch() const = 0;

  // Editing: AddNew starts a new row (all fields Null), Edit the current row;
  // SetField changes the pending row; Update writes it; Delete removes the
  // current row at once. An added row is visible to the next seek and query
  // of the same connection. Snapshots refuse all four.
  virtual Status AddNew() = 0;
  virtual Status Edit() = 0;
  virtual Status SetField(std::string_view name, Value value) = 0;
  virtual Status Update() = 0;
  virtual Status Delete() = 0;

 protected:
  Recordset() = default;
};

// The crosstab of a select: one row per distinct row heading (ascending),
// with the pivot values that the heading's rows hold. Rows stream: a large
// result is never held in memory at once.
class Crosstab {
 public:
  virtual ~Crosstab() = default;
  Crosstab(const Crosstab&) = delete;
  Crosstab& operator=(const Crosstab&) = delete;

  virtual bool AtEnd() const = 0;
  virtual Status MoveNext() = 0;
  // Field 0 of the current row: the row heading (for the index: `bestand`).
  virtual const std::string& RowHeading() const = 0;
  // The non-Null pivot fields of the current row (fields 1 to n-1 that hold
  // a value), each once, in column order. Column order is the order of the
  // distinct pivot values compared as the pivot column compares.
  virtual const std::vector<std::string>& RowValues() const = 0;

  // Marks of a pivot value: bit b of block b / 64 set when the value has
  // property b, for a caller that needs only which properties a row's
  // values have, not the values themselves.
  using ValueMarks = std::vector<std::uint64_t>;
  // Fills *marks (`blocks` blocks, zeroed) for `value`. Values that compare
  // equal as the pivot column compares must get the same marks.
  using MarkValue = std::function<void(const std::string& value, ValueMarks* marks)>;
  // From the current row on, RowMarks() is the OR of mark(value) over the
  // row's pivot values and RowValues() is empty; the rows stay the same.
  // Returns false and changes nothing when this crosstab cannot do that
  // cheaper than its caller could from RowValues().
  virtual bool UseMarks(const MarkValue& mark, std::size_t blocks) {
    (void)mark;
    (void)blocks;
    return false;
  }
  // The marks of the current row after UseMarks returned true.
  virtual const ValueMarks& RowMarks() const {
    static const ValueMarks none;
    return none;
  }

 protected:
  Crosstab() = default;
};

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_RECORDS_H_
