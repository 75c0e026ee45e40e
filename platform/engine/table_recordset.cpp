/*
 * Walks the rows of one table or view in short pages and keeps the current row's key and values,
 * so the next page is found from them and not from an open statement. Opening reads the first
 * page, SetIndex changes the order and starts again at the first row, and Seek jumps to an equal
 * key in that order. MoveNext hands out rows already read and queries again when they run out or
 * the connection's write generation has changed. New values gather in a pending row from AddNew or
 * Edit until Update writes them and notes the write on the connection.
 */
#include "platform/engine/table_recordset.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/engine/catalog.h"
#include "platform/sql_translate.h"

namespace quorvel::platform::engine {

namespace {

// Rows a table cursor reads ahead in one statement. Each read is a fresh
// statement run to its end, so a cursor never holds a read lock between calls.
constexpr int kPageRows = 64;

// The position is current_ together with has_row_ and deleted_. With has_row_ set the cursor
// stands on a row, with deleted_ set it stands in the gap the row left, and with neither it is at
// the end. The two flags are not set together.
class TableRecordset final : public Recordset {
 public:
  // The caller's pointer is set only once the first page has been read, so a failed open leaves it
  // untouched. An empty table still opens, with AtEnd true.
  static Status Open(std::shared_ptr<Connection> connection, TableSource source,
                     RecordsetType type, std::unique_ptr<Recordset>* recordset) {
    std::unique_ptr<TableRecordset> opened(new TableRecordset(std::move(connection), type));
    // table_ is the name for messages and for the index lookup in SetIndex, while quoted_table_ is
    // what the statements read and write. They can differ when the source is a view.
    opened->table_ = source.table;
    opened->quoted_table_ = QuoteName(source.rows);
    opened->key_ = QuoteName(source.key);
    opened->fields_ = std::move(source.fields);
    opened->orders_ = std::move(source.orders);
    opened->view_ = source.view;
    Status status = opened->MoveFirst();
    if (!status.ok()) return status;
    *recordset = std::move(opened);
    return Status();
  }

  // After a Delete this stays false even if the last row was deleted; the MoveNext that follows
  // finds out whether more rows remain.
  bool AtEnd() const override { return !has_row_ && !deleted_; }

  Status MoveFirst() override {
    Status status = Ready("move to the first row");
    if (!status.ok()) return status;
    std::string sql = SelectFrom() + " ORDER BY " + OrderKey() + " LIMIT ?1";
    status = Prepared(&first_, sql);
    if (!status.ok()) return status;
    sqlite3_bind_int(first_.get(), 1, kPageRows);
    page_.clear();
    status = ReadPage(first_.get(), kPageRows);
    if (!status.ok()) return status;
    return TakeFromPage();
  }

  Status MoveNext() override {
    Status status = Ready("move to the next row");
    if (!status.ok()) return status;
    if (AtEnd()) return NoCurrentRecord("move to the next row");
    // Dropping the page forces a new read from the current row's key. Clearing page_exhausted_
    // matters as much, because a row added since may now follow a page that once was the last.
    if (page_generation_ != connection_->write_generation()) {
      // Rows read ahead may be stale after a write through this connection.
      page_.clear();
      page_next_ = 0;
      page_exhausted_ = false;
    }
    // With 100 rows, MoveFirst reads 64 and the next read brings 36, which marks the page
    // exhausted, so the end comes without another query. With exactly 64 rows the first page is
    // full, and one more read that finds nothing is needed to see the end.
    if (page_next_ >= page_.size()) {
      if (page_exhausted_) {
        SetAtEnd();
        return Status();
      }
      status = ReadAfterCurrent();
      if (!status.ok()) return status;
    }
    return TakeFromPage();
  }

  Status MoveLast() override {
    Status status = Ready("move to the last row");
    if (!status.ok()) return status;
    // Both columns must be descending to give the exact reverse of OrderKey; otherwise, among rows
    // with an equal last key, this would stop on the one with the lowest row number.
    std::string sql = SelectFrom() + " ORDER BY " +
                      (key_field_ >= 0 ? QuoteName(fields_[key_field_]) + " DESC, " + key_ + " DESC"
                                       : key_ + " DESC") +
                      " LIMIT 1";
    status = Prepared(&last_, sql);
    if (!status.ok()) return status;
    page_.clear();
    status = ReadPage(last_.get(), 1);
    if (!status.ok()) return status;
    status = TakeFromPage();
    // ReadPage got the one row it asked for and so left this false. Setting it lets the next
    // MoveNext end without a query, unless a write has happened since.
    page_exhausted_ = true;  // nothing after the last row
    return status;
  }

  Status RecordCount(long* count) override {
    Status status = Ready("count the rows");
    if (!status.ok()) return status;
    status = Prepared(&count_, "SELECT count(*) FROM " + quoted_table_);
    if (!status.ok()) return status;
    const int rc = sqlite3_step(count_.get());
    if (rc != SQLITE_ROW) {
      sqlite3_reset(count_.get());
      return connection_->Error("count the rows of table " + table_, rc);
    }
    *count = static_cast<long>(sqlite3_column_int64(count_.get(), 0));
    // The reset ends the read, since a count statement left on its row would keep its read lock.
    sqlite3_reset(count_.get());
    return Status();
  }

  int FieldCount() const override { return static_cast<int>(fields_.size()); }
  std::string FieldName(int position) const override { return FieldNameAt(fields_, position); }
  Value Field(int position) const override {
    // current_ still holds the old values after a Delete or at the end, so has_row_ decides
    // whether they may be seen.
    return FieldAt(has_row_ ? &current_.values : nullptr, position);
  }
  Value Field(std::string_view name) const override { return Field(FieldPosition(fields_, name)); }

  // Chooses the order for the moves and the field for Seek, then goes to the first row. A name
  // that is not found leaves the former index and position as they were.
  Status SetIndex(std::string_view index_name) override {
    const std::string operation = "set index " + std::string(index_name) + " on table " + table_;
    Status status = Ready(operation);
    if (!status.ok()) return status;
    if (type_ != RecordsetType::kTable) return NotSupported(operation);
    if (view_) {
      for (const auto& [name, field] : orders_) {
        if (!EqualsNoCase(name, index_name)) continue;
        key_field_ = FieldPosition(fields_, field);
        // SQLite accepts INDEXED BY for tables but not for views, so a view's order is carried by
        // key_field_ alone and the index name stays empty.
        index_name_.clear();
        ResetStatements();
        return MoveFirst();
      }
      return Status::Failure(kIndexNotFound, operation + " in " + connection_->path() +
                                                 ": the table has no such index");
    }
    // Looks for the index by its SQLite name, without regard to case, and takes the field at seqno
    // 0, its first. Further fields of the index play no part in the order: rows equal in the first
    // field follow by row number.
    CachedStatement find(connection_.get());
    status = find.Prepare(operation,
                          "SELECT il.name, ii.name FROM pragma_index_list(?1) AS il, "
                          "pragma_index_info(il.name) AS ii "
                          "WHERE ii.seqno = 0 AND il.name = ?2 COLLATE NOCASE");
    if (!status.ok()) return status;
    const std::string wanted = SqliteIndexName(table_, index_name);
    BindText(find.get(), 1, table_);
    BindText(find.get(), 2, wanted);
    const int rc = sqlite3_step(find.get());
    if (rc == SQLITE_DONE) {
      return Status::Failure(kIndexNotFound, operation + " in " + connection_->path() +
                                                 ": the table has no such index");
    }
    if (rc != SQLITE_ROW) return connection_->Error(operation, rc);
    const int field = FieldPosition(fields_, ColumnText(find.get(), 1));
    if (field < 0) {
      return Status::Failure(kIndexNotFound, operation + " in " + connection_->path() +
                                                 ": the index is not on a field");
    }
    // The name is taken as the catalog spells it, because SelectFrom puts it into INDEXED BY.
    index_name_ = ColumnText(find.get(), 0);
    key_field_ = field;
    // Prepared keeps a statement that already exists, so without this the moves would go on in the
    // former order.
    ResetStatements();
    return MoveFirst();
  }

  // Finds the row whose index field equals the key, the one with the lowest row number if several
  // do. With no match the call still succeeds, but NoMatch is true and the cursor is at the end.
  // SQLite's column affinity lets the text "12" match the number 12 in a numeric column.
  Status Seek(std::string_view key) override {
    const std::string operation = "seek in table " + table_;
    Status status = Ready(operation);
    if (!status.ok()) return status;
    if (type_ != RecordsetType::kTable) return NotSupported(operation);
    if (key_field_ < 0) {
      return Status::Failure(kIndexNotFound,
                             operation + " in " + connection_->path() + ": no current index");
    }
    status = Prepared(&seek_, SelectFrom() + " WHERE " + QuoteName(fields_[key_field_]) +
                                  " = ?1 ORDER BY " + key_ + " LIMIT 1");
    if (!status.ok()) return status;
    BindText(seek_.get(), 1, key);
    page_.clear();
    status = ReadPage(seek_.get(), 1);
    sqlite3_clear_bindings(seek_.get());
    if (!status.ok()) return status;
    no_match_ = page_.empty();
    status = TakeFromPage();
    page_exhausted_ = false;  // rows after the found one are read on MoveNext
    return status;
  }

  bool NoMatch() const override { return no_match_; }

  // Needs no current row and does not move the cursor, neither here nor when Update inserts the
  // row. Calling it again drops the values set so far.
  Status AddNew() override {
    Status status = Ready("add a row to table " + table_);
    if (!status.ok()) return status;
    if (type_ == RecordsetType::kSnapshot) return NotUpdatable("add a row to table " + table_);
    mode_ = EditMode::kAdd;
    // One slot for each field, as SetField writes by position and Update binds by position. The
    // insert names all fields, so one that was not set is sent as a default Value and the column's
    // own DEFAULT does not apply.
    pending_.assign(fields_.size(), Value());
    return Status();
  }

  Status Edit() override {
    Status status = Ready("edit a row of table " + table_);
    if (!status.ok()) return status;
    if (type_ == RecordsetType::kSnapshot) return NotUpdatable("edit a row of table " + table_);
    if (!has_row_) return NoCurrentRecord("edit a row of table " + table_);
    mode_ = EditMode::kEdit;
    // Starts from a copy of the whole row because the update statement assigns all fields; those
    // not set are written back as they were read.
    pending_ = current_.values;
    return Status();
  }

  Status SetField(std::string_view name, Value value) override {
    const std::string operation = "set field " + std::string(name) + " of table " + table_;
    if (mode_ == EditMode::kNone) {
      return Status::Failure(kUpdateWithoutAddNewOrEdit,
                             operation + ": the row was not started with AddNew or Edit");
    }
    const int field = FieldPosition(fields_, name);
    if (field < 0) {
      return Status::Failure(kUnknownField, operation + " in " + connection_->path() +
                                                ": the table has no such field");
    }
    // Changes memory only; the database sees the value when Update runs.
    pending_[static_cast<std::size_t>(field)] = std::move(value);
    return Status();
  }

  Status Update() override {
    std::string operation;
    EditMode mode = EditMode::kNone;
    Status status = BeginUpdate(*connection_, table_, &mode_, &mode, &operation);
    if (!status.ok()) return status;
    sqlite3_stmt* statement = nullptr;
    if (mode == EditMode::kAdd) {
      if (!insert_) {
        std::string columns, values;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
          columns += (i ? ", " : "") + QuoteName(fields_[i]);
          // For fields a and b this gives "(a, b) VALUES (?1, ?2)", so field i is bound at i + 1
          // in both statements.
          values += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        status = Prepared(&insert_, "INSERT INTO " + quoted_table_ + " (" + columns +
                                        ") VALUES (" + values + ")");
        if (!status.ok()) return status;
      }
      statement = insert_.get();
    } else {
      if (!update_) {
        std::string assignments;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
          assignments += (i ? ", " : "") + QuoteName(fields_[i]) + " = ?" + std::to_string(i + 1);
        }
        // The row's key takes the number after the last field: with two fields the statement is
        // "SET a = ?1, b = ?2 WHERE rowid = ?3" for a table.
        status = Prepared(&update_, "UPDATE " + quoted_table_ + " SET " + assignments +
                                        " WHERE " + key_ + " = ?" +
                                        std::to_string(fields_.size() + 1));
        if (!status.ok()) return status;
      }
      statement = update_.get();
      sqlite3_bind_int64(statement, static_cast<int>(fields_.size() + 1), current_.rowid);
    }
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      Bind(statement, static_cast<int>(i + 1), pending_[i]);
    }
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
    connection_->NoteWrite();
    // ReadAfterCurrent continues from these values, so after an edit of the index field MoveNext
    // goes on from the row's new place in the order. An added row does not touch current_.
    if (mode == EditMode::kEdit) current_.values = std::move(pending_);
    pending_.clear();
    return Status();
  }

  // current_ keeps the deleted row's number and values, since ReadAfterCurrent needs them to find
  // what follows. Until the cursor moves, Edit and a second Delete fail with kNoCurrentRecord.
  Status Delete() override {
    const std::string operation = "delete a row of table " + table_;
    Status status = Ready(operation);
    if (!status.ok()) return status;
    if (type_ == RecordsetType::kSnapshot) return NotUpdatable(operation);
    if (!has_row_) return NoCurrentRecord(operation);
    status = Prepared(&delete_, "DELETE FROM " + quoted_table_ + " WHERE " + key_ + " = ?1");
    if (!status.ok()) return status;
    sqlite3_bind_int64(delete_.get(), 1, current_.rowid);
    const int rc = sqlite3_step(delete_.get());
    sqlite3_reset(delete_.get());
    if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
    connection_->NoteWrite();
    // The cursor stays where the row was: MoveNext goes on after it.
    has_row_ = false;
    deleted_ = true;
    return Status();
  }

 private:
  // The key column and the fields of one row; for a view, rowid holds the number from its own key
  // column.
  struct Row {
    std::int64_t rowid = 0;
    std::vector<Value> values;
  };

  TableRecordset(std::shared_ptr<Connection> connection, RecordsetType type)
      : connection_(std::move(connection)), type_(type) {}

  Status Ready(std::string_view operation) const { return connection_->CheckOpen(operation); }
  Status NoCurrentRecord(std::string_view operation) const {
    return Status::Failure(kNoCurrentRecord, std::string(operation) + ": there is no current row");
  }
  Status NotUpdatable(std::string_view operation) const {
    return Status::Failure(kNotUpdatable, std::string(operation) + ": the recordset is read-only");
  }
  Status NotSupported(std::string_view operation) const {
    return Status::Failure(kNotSupported,
                           std::string(operation) + ": only a table cursor has a current index");
  }

  // The key column always comes first, then the fields in the order of fields_; ReadPage relies on
  // this.
  std::string SelectFrom() const {
    std::string sql = "SELECT " + key_;
    for (const std::string& field : fields_) sql += ", " + QuoteName(field);
    sql += " FROM " + quoted_table_;
    if (key_field_ >= 0 && !index_name_.empty()) sql += " INDEXED BY " + QuoteName(index_name_);
    return sql;
  }
  // The key column breaks ties between equal index values. Without it, rows with the same value
  // would have no fixed order and ReadAfterCurrent could skip or repeat some.
  std::string OrderKey() const {
    return key_field_ >= 0 ? QuoteName(fields_[key_field_]) + ", " + key_ : key_;
  }

  // Covers the statements whose text depends on the index. The count, insert, update and delete
  // statements do not, and stay prepared.
  void ResetStatements() {
    for (OwnedStatement* s : {&first_, &same_key_, &after_key_, &null_same_, &null_after_,
                              &after_rowid_, &seek_, &last_}) {
      s->reset();
    }
  }

  // Prepares on first use; later calls ignore `sql`. The text for a given statement may therefore
  // change only after ResetStatements.
  Status Prepared(OwnedStatement* statement, const std::string& sql) {
    if (*statement) return Status();
    return connection_->PrepareOwned("read table " + table_, sql, statement);
  }

  // Appends up to `limit` rows of `statement` to page_ and resets it.
  Status ReadPage(sqlite3_stmt* statement, int limit) {
    int rc = SQLITE_OK;
    int read = 0;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      Row row;
      row.rowid = sqlite3_column_int64(statement, 0);
      ReadRow(statement, 1, &row.values);
      page_.push_back(std::move(row));
      ++read;
    }
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) return connection_->Error("read table " + table_, rc);
    // A short page proves that nothing follows, while a full one leaves it open. The limit passed
    // here must equal the one bound in the statement, or the end is misjudged.
    page_exhausted_ = read < limit;
    page_next_ = 0;
    page_generation_ = connection_->write_generation();
    return Status();
  }

  // Reads the rows that follow the current (or just deleted) row in the
  // current order: first those with the same key and a later rowid, then
  // those with a greater key.
  Status ReadAfterCurrent() {
    page_.clear();
    Status status;
    if (key_field_ < 0) {
      status = Prepared(&after_rowid_, SelectFrom() + " WHERE " + key_ + " > ?1 ORDER BY " + key_ +
                                           " LIMIT ?2");
      if (!status.ok()) return status;
      sqlite3_bind_int64(after_rowid_.get(), 1, current_.rowid);
      sqlite3_bind_int(after_rowid_.get(), 2, kPageRows);
      status = ReadPage(after_rowid_.get(), kPageRows);
      sqlite3_clear_bindings(after_rowid_.get());
      return status;
    }
    const std::string key = QuoteName(fields_[key_field_]);
    const Value& current_key = current_.values[static_cast<std::size_t>(key_field_)];
    const bool null_key = IsNull(current_key);
    // In SQL "= NULL" matches nothing, so rows with a null key need their own statements with IS
    // NULL.
    OwnedStatement* same = null_key ? &null_same_ : &same_key_;
    status = Prepared(same, SelectFrom() + " WHERE " + key +
                                (null_key ? " IS NULL" : " = ?3") +
                                " AND " + key_ + " > ?1 ORDER BY " + key_ + " LIMIT ?2");
    if (!status.ok()) return status;
    sqlite3_bind_int64(same->get(), 1, current_.rowid);
    sqlite3_bind_int(same->get(), 2, kPageRows);
    if (!null_key) Bind(same->get(), 3, current_key);
    status = ReadPage(same->get(), kPageRows);
    sqlite3_clear_bindings(same->get());
    // A full page of equal keys is enough for now; the next call goes on from its last row.
    // Greater keys may be read only once the equal ones have run out.
    if (!status.ok() || !page_exhausted_) return status;

    // If 10 rows with the same key were left, 54 more are wanted. The result is at least 1,
    // because an exhausted page holds fewer than 64 rows.
    const int wanted = kPageRows - static_cast<int>(page_.size());
    OwnedStatement* after = null_key ? &null_after_ : &after_key_;
    status = Prepared(after, SelectFrom() + " WHERE " + key +
                                 (null_key ? " IS NOT NULL" : " > ?2") + " ORDER BY " + OrderKey() +
                                 " LIMIT ?1");
    if (!status.ok()) return status;
    sqlite3_bind_int(after->get(), 1, wanted);
    if (!null_key) Bind(after->get(), 2, current_key);
    std::vector<Row> same_rows = std::move(page_);
    page_.clear();
    status = ReadPage(after->get(), wanted);
    sqlite3_clear_bindings(after->get());
    if (!status.ok()) return status;
    // Equal keys go first to keep the order. The flags left by the second ReadPage hold for the
    // joined page: it starts at 0, and it is exhausted if the second read came up short.
    same_rows.insert(same_rows.end(), std::make_move_iterator(page_.begin()),
                     std::make_move_iterator(page_.end()));
    page_ = std::move(same_rows);
    return Status();
  }

  // Makes the next row of page_ current, or ends when there is none.
  Status TakeFromPage() {
    if (page_next_ >= page_.size()) {
      SetAtEnd();
      return Status();
    }
    // The row is moved out, so entries of page_ before page_next_ are spent and must not be read
    // again.
    current_ = std::move(page_[page_next_++]);
    has_row_ = true;
    deleted_ = false;
    return Status();
  }

  // Leaves current_ alone; the cleared flags are what make its values unreachable through Field.
  void SetAtEnd() {
    has_row_ = false;
    deleted_ = false;
    page_.clear();
    page_next_ = 0;
  }

  std::shared_ptr<Connection> connection_;
  RecordsetType type_;
  std::string table_;
  std::string quoted_table_;
  std::string key_;  // quoted key column
  std::vector<std::string> fields_;
  std::vector<std::pair<std::string, std::string>> orders_;
  bool view_ = false;

  std::string index_name_;  // SQLite name of the current index; "" on a view
  // A position in fields_. On a view this alone tells that an index is set, since index_name_ is
  // empty there.
  int key_field_ = -1;      // field of the current index; -1: storage order

  bool has_row_ = false;
  bool deleted_ = false;  // the current row was deleted; the position stays
  bool no_match_ = false;
  Row current_;
  std::vector<Row> page_;  // rows after current_, read ahead
  std::size_t page_next_ = 0;
  bool page_exhausted_ = false;  // no rows after page_ when it was read
  // The connection's write generation when page_ was read; if it differs now, MoveNext reads
  // again.
  std::uint64_t page_generation_ = 0;

  EditMode mode_ = EditMode::kNone;
  std::vector<Value> pending_;

  // Members are destroyed in reverse order, so the statements go before connection_ gives up its
  // share of the connection. Keep them declared after it.
  OwnedStatement first_, same_key_, after_key_, null_same_, null_after_, after_rowid_, seek_,
      last_, count_, insert_, update_, delete_;
};

}  // namespace

// Takes the table's name and columns from the catalog and leaves the other parts of the source at
// their defaults: rowid as the key, no orders, not a view.
Status OpenTableRecordset(std::shared_ptr<Connection> connection, std::string_view table,
                          RecordsetType type, std::unique_ptr<Recordset>* recordset) {
  std::vector<ColumnInfo> columns;
  TableSource source;
  Status status = TableColumns(*connection, table, &columns, &source.table);
  if (!status.ok()) return status;
  source.rows = source.table;
  for (ColumnInfo& column : columns) source.fields.push_back(std::move(column.name));
  return TableRecordset::Open(std::move(connection), std::move(source), type, recordset);
}

// Trusts the source as given, with no catalog lookup; a wrong table, key or field name shows when
// the first page is read.
Status OpenTableRecordset(std::shared_ptr<Connection> connection, TableSource source,
                          RecordsetType type, std::unique_ptr<Recordset>* recordset) {
  return TableRecordset::Open(std::move(connection), std::move(source), type, recordset);
}

}  // namespace quorvel::platform::engine
