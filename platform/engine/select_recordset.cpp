/*
 * Walks the rows of a select as a cursor in one of two ways. A snapshot keeps its statement
 * running and holds two rows, the current one and the one after it. A dynaset reads its rows into
 * memory at open and, when the select draws on a single table, puts that table's key in front of
 * the columns so that an edit can find its row again. Edits run in a fixed order: AddNew or Edit,
 * then SetField, then Update, which writes the fields that were set; Delete writes at once. Moves
 * and edits first check that the connection is still open.
 */
#include "platform/engine/select_recordset.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/engine/catalog.h"
#include "platform/engine/table_recordset.h"
#include "platform/sql_translate.h"

namespace quorvel::platform::engine {

namespace {

// What makes a select updatable: one base table (and the name its rows go
// by in the statement); "" when the select is not updatable.
struct BaseTable {
  std::string table;
  // The name that must stand before the key in the statement: x for "FROM t AS x", t for "FROM t".
  // SQLite does not accept the table's own name once it has an alias.
  std::string qualifier;
  std::size_t insert_at = 0;  // byte offset just after SELECT
  std::size_t table_at = 0;   // byte offset and size of the table's name
  std::size_t table_size = 0;
  bool aliased = false;       // the table is given a name of its own
};

// Works on tokens, not on a parse, so it can take a view or other object for a table; LoadDynaset
// finds out when the rewritten statement does not prepare. The offsets are bytes into `sql` and
// hold for an unchanged copy of it. For "SELECT a FROM t", insert_at is 6, table_at 14 and
// table_size 1.
BaseTable FindBaseTable(const std::string& sql) {
  std::vector<SqlToken> tokens;
  if (!LexSql(sql, &tokens).ok()) return {};
  std::vector<const SqlToken*> s;
  for (const SqlToken& token : tokens) {
    if (token.kind != SqlToken::Kind::kSpace && token.kind != SqlToken::Kind::kComment) {
      s.push_back(&token);
    }
  }
  const auto is_word = [](const SqlToken* t, std::string_view w) {
    return t->kind == SqlToken::Kind::kWord && EqualsNoCase(t->name, w);
  };
  const auto is_name = [](const SqlToken* t) {
    return t->kind == SqlToken::Kind::kWord || t->kind == SqlToken::Kind::kQuotedName;
  };
  // The shortest select with a table has four tokens, as in "SELECT a FROM t". DISTINCT is refused
  // because one result row may stand for several table rows, and a key added to the columns would
  // change which rows count as equal.
  if (s.size() < 4 || !is_word(s[0], "SELECT") || is_word(s[1], "DISTINCT")) return {};
  int depth = 0;
  std::size_t from = 0;
  // Only a FROM outside parentheses counts: in "SELECT (SELECT max(b) FROM u), a FROM t" the inner
  // one is passed over at depth 1 and t is found.
  for (std::size_t k = 1; k < s.size(); ++k) {
    if (s[k]->text == "(") ++depth;
    if (s[k]->text == ")") --depth;
    if (depth == 0 && is_word(s[k], "FROM")) {
      from = k;
      break;
    }
  }
  if (from == 0 || from + 1 >= s.size() || !is_name(s[from + 1])) return {};
  BaseTable base;
  base.table = s[from + 1]->name;
  base.qualifier = base.table;
  base.table_at = static_cast<std::size_t>(s[from + 1]->text.data() - sql.data());
  base.table_size = s[from + 1]->text.size();
  std::size_t k = from + 2;
  if (k < s.size() && is_word(s[k], "AS") && k + 1 < s.size() && is_name(s[k + 1])) {
    base.qualifier = s[k + 1]->name;
    base.aliased = true;
    k += 2;
  } else if (k < s.size() && is_name(s[k])) {
    // An alias may follow the table without AS, so a word here is taken for one unless it begins a
    // clause. Without this list "FROM t WHERE a = 1" would give t the alias WHERE, and the key
    // would be qualified by a name that does not exist.
    static constexpr std::string_view kClauses[] = {"WHERE", "ORDER", "LIMIT", "GROUP", "JOIN",
                                                    "NATURAL", "LEFT", "INNER", "CROSS",
                                                    "UNION", "EXCEPT", "INTERSECT", "WINDOW",
                                                    "HAVING", "INDEXED", "NOT"};
    bool clause = false;
    for (std::string_view word : kClauses) clause = clause || is_word(s[k], word);
    if (!clause) {
      base.qualifier = s[k]->name;
      base.aliased = true;
      ++k;
    }
  }
  depth = 0;
  // A comma, join, grouping or compound select at the outer level means that a result row no
  // longer answers to one row of one table. Inside parentheses these do no harm: the comma in
  // "WHERE a IN (1, 2)" is at depth 1 and is skipped.
  for (; k < s.size(); ++k) {
    if (s[k]->text == "(") ++depth;
    if (s[k]->text == ")") --depth;
    if (depth != 0) continue;
    if (s[k]->text == "," || is_word(s[k], "JOIN") || is_word(s[k], "GROUP") ||
        is_word(s[k], "UNION") || is_word(s[k], "EXCEPT") || is_word(s[k], "INTERSECT") ||
        is_word(s[k], "HAVING")) {
      return {};
    }
  }
  base.insert_at = static_cast<std::size_t>(s[0]->text.data() - sql.data()) + s[0]->text.size();
  return base;
}

class SelectRecordset final : public Recordset {
 public:
  // The views are copied into the object before the load, since view_ will point into that copy.
  // `recordset` is assigned only after the first rows are read; on failure it keeps what it held.
  static Status Open(std::shared_ptr<Connection> connection, const std::string& sql,
                     RecordsetType type, const std::vector<Value>& parameters,
                     const std::vector<TableSource>& views, std::unique_ptr<Recordset>* recordset) {
    std::unique_ptr<SelectRecordset> opened(
        new SelectRecordset(std::move(connection), type, parameters));
    opened->views_ = views;
    Status status = type == RecordsetType::kDynaset ? opened->LoadDynaset(sql)
                                                    : opened->StartSnapshot(sql);
    if (!status.ok()) return status;
    *recordset = std::move(opened);
    return Status();
  }

  ~SelectRecordset() override {
    // Only a snapshot borrows a statement for its whole life. It goes back under the same text it
    // was acquired with, while connection_ is still alive: members are destroyed after this body.
    if (statement_ != nullptr) connection_->Release(sql_, statement_);
  }

  bool AtEnd() const override {
    if (type_ == RecordsetType::kDynaset) return position_ >= rows_.size();
    return !has_row_;
  }

  Status MoveFirst() override {
    Status status = Ready("move to the first row");
    if (!status.ok()) return status;
    if (type_ == RecordsetType::kDynaset) {
      position_ = 0;
      SkipDeleted();
      return Status();
    }
    // The reset has to come before Prime binds again, because SQLite refuses to bind to a
    // statement that is in the middle of its rows. The select then runs anew, so it may show rows
    // written since the last run.
    sqlite3_reset(statement_);
    return Prime();
  }

  Status MoveNext() override {
    Status status = Ready("move to the next row");
    if (!status.ok()) return status;
    if (AtEnd()) {
      return Status::Failure(kNoCurrentRecord, "move to the next row: there is no current row");
    }
    if (type_ == RecordsetType::kDynaset) {
      ++position_;
      SkipDeleted();
      return Status();
    }
    return Advance();
  }

  Status MoveLast() override {
    Status status = Ready("move to the last row");
    if (!status.ok()) return status;
    if (type_ == RecordsetType::kDynaset) {
      // Steps back from the end to the last row not deleted. With three rows of which the last is
      // deleted, position_ goes 3, 2, 1 and stops at 1. If none is left, it returns to the size,
      // which AtEnd reports as the end.
      position_ = rows_.size();
      while (position_ > 0) {
        if (!rows_[--position_].deleted) return Status();
      }
      position_ = rows_.size();
      return Status();
    }
    // A snapshot can only reach its last row by reading all that remain. has_next_ turns false
    // while the last row is still current, so the loop stops on it and not past it; an empty
    // snapshot stays at its end.
    while (has_next_) {
      status = Advance();
      if (!status.ok()) return status;
    }
    return Status();
  }

  Status RecordCount(long* count) override {
    Status status = Ready("count the rows");
    if (!status.ok()) return status;
    if (type_ == RecordsetType::kDynaset) {
      *count = static_cast<long>(std::count_if(rows_.begin(), rows_.end(),
                                               [](const Row& row) { return !row.deleted; }));
      return Status();
    }
    // Counts with a statement of its own, so that the running one keeps its place. It runs the
    // whole select again with the same parameters, which costs as much as reading it and counts
    // the rows as they are now.
    CachedStatement counter(connection_.get());
    status = counter.Prepare("count the rows", "SELECT count(*) FROM (" + sql_ + ")");
    if (!status.ok()) return status;
    status = BindAll(*connection_, "count the rows", counter.get(), parameters_);
    if (!status.ok()) return status;
    const int rc = sqlite3_step(counter.get());
    if (rc != SQLITE_ROW) return connection_->Error("count the rows", rc);
    *count = static_cast<long>(sqlite3_column_int64(counter.get(), 0));
    return Status();
  }

  int FieldCount() const override { return static_cast<int>(names_.size()); }
  std::string FieldName(int position) const override { return FieldNameAt(names_, position); }
  Value Field(int position) const override { return FieldAt(CurrentValues(), position); }
  Value Field(std::string_view name) const override { return Field(FieldPosition(names_, name)); }

  Status SetIndex(std::string_view) override { return NotSupported("set an index"); }
  Status Seek(std::string_view) override { return NotSupported("seek"); }
  bool NoMatch() const override { return false; }

  Status AddNew() override {
    Status status = Editable("add a row");
    if (!status.ok()) return status;
    mode_ = EditMode::kAdd;
    // Every field starts unset, and Update names only the fields that were set, so the table's
    // column defaults apply to the others. The current row and position_ are left alone.
    pending_.assign(names_.size(), Value());
    pending_set_.assign(names_.size(), false);
    return Status();
  }

  Status Edit() override {
    Status status = Editable("edit a row");
    if (!status.ok()) return status;
    if (AtEnd() || rows_[position_].deleted) {
      return Status::Failure(kNoCurrentRecord, "edit a row: there is no current row");
    }
    mode_ = EditMode::kEdit;
    // Starts from a copy, so the row keeps its old values until Update has succeeded, and fields
    // that are not set carry over when the copy replaces the row.
    pending_ = rows_[position_].values;
    pending_set_.assign(names_.size(), false);
    return Status();
  }

  Status SetField(std::string_view name, Value value) override {
    const std::string operation = "set field " + std::string(name);
    if (mode_ == EditMode::kNone) {
      return Status::Failure(kUpdateWithoutAddNewOrEdit,
                             operation + ": the row was not started with AddNew or Edit");
    }
    const int field = FieldPosition(names_, name);
    if (field < 0) {
      return Status::Failure(kUnknownField, operation + ": the recordset has no such field");
    }
    // A field without an origin, such as an expression, has no column to write to. Refusing it
    // here means that Update can use origins_ of each set field without a check.
    if (origins_[static_cast<std::size_t>(field)].empty()) {
      return Status::Failure(kNotUpdatable, operation + ": the field is not a table field");
    }
    pending_[static_cast<std::size_t>(field)] = std::move(value);
    pending_set_[static_cast<std::size_t>(field)] = true;
    return Status();
  }

  Status Update() override {
    std::string operation;
    EditMode mode = EditMode::kNone;
    Status status = BeginUpdate(*connection_, base_.table, &mode_, &mode, &operation);
    if (!status.ok()) return status;
    std::string sql;
    std::vector<Value> values;
    if (mode == EditMode::kAdd) {
      std::string columns, marks;
      // `columns`, `marks` and `values` grow together, and `values` being empty tells the first
      // set field, which takes no comma. With a and c set out of a, b, c this gives columns "a, c"
      // (each quoted), marks "?, ?" and two values.
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (!pending_set_[i]) continue;
        columns += (values.empty() ? "" : ", ") + QuoteName(origins_[i]);
        marks += values.empty() ? "?" : ", ?";
        values.push_back(pending_[i]);
      }
      // An insert with no field set needs the DEFAULT VALUES form, as SQLite has no syntax for an
      // empty column list.
      sql = "INSERT INTO " + QuoteName(write_table_) +
            (values.empty() ? std::string(" DEFAULT VALUES")
                            : " (" + columns + ") VALUES (" + marks + ")");
    } else {
      std::string assignments;
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (!pending_set_[i]) continue;
        assignments += (values.empty() ? "" : ", ") + QuoteName(origins_[i]) + " = ?";
        values.push_back(pending_[i]);
      }
      // An Edit with no field set succeeds without running a statement, and so is not counted as a
      // write.
      if (values.empty()) return Status();
      sql = "UPDATE " + QuoteName(write_table_) + " SET " + assignments + " WHERE " +
            QuoteName(key_) + " = ?";
      // The key goes last because its "?" follows those of the assignments, and BindAll binds in
      // order.
      values.push_back(Value(rows_[position_].rowid));
    }
    CachedStatement statement(connection_.get());
    status = statement.Prepare(operation, sql);
    if (!status.ok()) return status;
    status = BindAll(*connection_, operation, statement.get(), values);
    if (!status.ok()) return status;
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
    connection_->NoteWrite();
    // The row in memory takes the values as they were set; they are not read back, so a change
    // made by a column's type or a trigger does not show. An added row does not join rows_: it
    // appears when the select is opened again.
    if (mode == EditMode::kEdit) rows_[position_].values = std::move(pending_);
    pending_.clear();
    return Status();
  }

  Status Delete() override {
    const std::string operation = "delete a row of table " + base_.table;
    Status status = Editable(operation);
    if (!status.ok()) return status;
    if (AtEnd() || rows_[position_].deleted) {
      return Status::Failure(kNoCurrentRecord, operation + ": there is no current row");
    }
    CachedStatement statement(connection_.get());
    status = statement.Prepare(operation, "DELETE FROM " + QuoteName(write_table_) + " WHERE " +
                                               QuoteName(key_) + " = ?1");
    if (!status.ok()) return status;
    sqlite3_bind_int64(statement.get(), 1, rows_[position_].rowid);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE) return connection_->Error(operation, rc);
    connection_->NoteWrite();
    // The row is marked, not erased, so position_ still stands on it and MoveNext goes to the row
    // that followed. Until then AtEnd is false even for the last row, yet there is no current row:
    // Edit and a second Delete fail.
    rows_[position_].deleted = true;
    return Status();
  }

 private:
  struct Row {
    std::int64_t rowid = 0;
    std::vector<Value> values;
    bool deleted = false;
  };

  SelectRecordset(std::shared_ptr<Connection> connection, RecordsetType type,
                  std::vector<Value> parameters)
      : connection_(std::move(connection)), type_(type), parameters_(std::move(parameters)) {}

  Status Ready(std::string_view operation) const { return connection_->CheckOpen(operation); }
  Status NotSupported(std::string_view operation) const {
    return Status::Failure(kNotSupported,
                           std::string(operation) + ": only a table cursor has a current index");
  }
  // The one gate to AddNew, Edit and Delete. An empty base_.table is how a dynaset records that it
  // is read-only, whether FindBaseTable refused the select or LoadDynaset fell back to the plain
  // one.
  Status Editable(std::string_view operation) const {
    Status status = Ready(operation);
    if (!status.ok()) return status;
    if (type_ != RecordsetType::kDynaset) {
      return Status::Failure(kNotUpdatable, std::string(operation) + ": a snapshot is read-only");
    }
    if (base_.table.empty()) {
      return Status::Failure(kNotUpdatable,
                             std::string(operation) + ": the select is not updatable");
    }
    return Status();
  }

  // Null when there is no current row, including a dynaset that stands on a row just deleted. The
  // pointer is good only until the next move, since a snapshot reuses its two buffers.
  const std::vector<Value>* CurrentValues() const {
    if (type_ == RecordsetType::kDynaset) {
      if (position_ >= rows_.size() || rows_[position_].deleted) return nullptr;
      return &rows_[position_].values;
    }
    return has_row_ ? &current_ : nullptr;
  }

  // Leaves out the columns before `first`, which hold the added key. REQUIRES: base_ and view_ are
  // settled, as they decide which fields can be written.
  void ReadNames(sqlite3_stmt* statement, int first) {
    const int count = sqlite3_column_count(statement);
    for (int i = first; i < count; ++i) {
      const char* name = sqlite3_column_name(statement, i);
      const std::string column = name == nullptr ? "" : name;
      if (view_ != nullptr) {
        // A view's key is no field; its fields are known by name only.
        if (EqualsNoCase(column, view_->key)) continue;
        std::string origin;
        for (const std::string& field : view_->fields) {
          if (EqualsNoCase(column, field)) origin = field;
        }
        columns_.push_back(i);
        names_.push_back(column);
        origins_.push_back(origin);
        continue;
      }
      columns_.push_back(i);
      names_.push_back(column);
      // SQLite reports the real table and column behind a result column, whatever it is called:
      // for "SELECT a AS x FROM t" the name is x and the origin a. For an expression both are
      // null, and the field becomes read-only.
      const char* table = sqlite3_column_table_name(statement, i);
      const char* origin = sqlite3_column_origin_name(statement, i);
      origins_.push_back(table != nullptr && origin != nullptr &&
                                 EqualsNoCase(table, base_.table)
                             ? origin
                             : "");
    }
  }

  // The fields of the current row of `statement`, as ReadNames chose them.
  void ReadFields(sqlite3_stmt* statement, std::vector<Value>* values) const {
    values->clear();
    values->reserve(columns_.size());
    for (int column : columns_) values->push_back(ColumnValue(statement, column));
  }

  Status StartSnapshot(const std::string& sql) {
    sql_ = sql;
    Status status = connection_->Acquire("open a snapshot", sql_, &statement_);
    if (!status.ok()) return status;
    ReadNames(statement_, 0);
    return Prime();
  }

  // Binds the parameters and reads the first row and the one after it.
  Status Prime() {
    Status status = BindAll(*connection_, "open a snapshot", statement_, parameters_);
    if (!status.ok()) return status;
    has_row_ = false;
    has_next_ = false;
    // Reads one row ahead, then lets Advance make it current and read the second. With a single
    // row, has_next_ is first true, then Advance leaves has_row_ true and has_next_ false; with
    // none, both end up false.
    status = StepInto(&next_);
    if (!status.ok()) return status;
    return Advance();
  }

  // Makes the row read ahead current and reads the next one. Once the last
  // row is read the statement is reset, so a finished snapshot holds no lock.
  Status Advance() {
    has_row_ = has_next_;
    // Must return without a step: the statement was reset after its last row, and stepping it
    // again would start the select from the beginning.
    if (!has_row_) return Status();
    std::swap(current_, next_);
    // A failure here concerns the row after the current one, so a move can report an error
    // although the row it moved to was read and stays current.
    return StepInto(&next_);
  }

  Status StepInto(std::vector<Value>* values) {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
      ReadFields(statement_, values);
      has_next_ = true;
      return Status();
    }
    has_next_ = false;
    sqlite3_reset(statement_);
    if (rc != SQLITE_DONE) return connection_->Error("read a snapshot", rc);
    return Status();
  }

  Status LoadDynaset(const std::string& sql) {
    base_ = FindBaseTable(sql);
    write_table_ = base_.table;
    std::string query = sql;
    if (!base_.table.empty()) {
      for (const TableSource& view : views_) {
        // view_ points into views_, so views_ must not change from here on. If several entries
        // name the table, the last one is used.
        if (EqualsNoCase(view.table, base_.table)) view_ = &view;
      }
      if (view_ != nullptr) {
        // The rows come from the view that carries their key, under the
        // name the statement gives them.
        write_table_ = view_->rows;
        key_ = view_->key;
        // Replaced before the key is inserted: the table's name lies behind insert_at, so this
        // leaves that offset right, while the other order would shift table_at. With rows v and
        // key k, "SELECT a FROM t" becomes "SELECT t.k, a FROM v AS t", names quoted; the AS keeps
        // references to t valid. A statement with an alias already has its name.
        query.replace(base_.table_at, base_.table_size,
                      QuoteName(view_->rows) +
                          (base_.aliased ? std::string() : " AS " + QuoteName(base_.table)));
      }
      query.insert(base_.insert_at, " " + QuoteName(base_.qualifier) + "." + QuoteName(key_) + ",");
    }
    CachedStatement statement(connection_.get());
    Status status = statement.Prepare("open a dynaset", query);
    if (!status.ok() && !base_.table.empty()) {
      // Not a plain table after all (a view, a subquery): read-only.
      base_ = BaseTable();
      view_ = nullptr;
      query = sql;
      CachedStatement plain(connection_.get());
      status = plain.Prepare("open a dynaset", query);
      if (!status.ok()) return status;
      // The plain select has no key in front, so its fields begin at column 0; the cleared base_
      // makes each of them read-only.
      return LoadRows(plain.get(), 0);
    }
    if (!status.ok()) return status;
    return LoadRows(statement.get(), base_.table.empty() ? 0 : 1);
  }

  Status LoadRows(sqlite3_stmt* statement, int first) {
    ReadNames(statement, first);
    Status status = BindAll(*connection_, "open a dynaset", statement, parameters_);
    if (!status.ok()) return status;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      Row row;
      // The key is read as a 64-bit integer and later bound as one by Update and Delete, so a
      // view's key column has to hold integers.
      if (first == 1) row.rowid = sqlite3_column_int64(statement, 0);
      ReadFields(statement, &row.values);
      rows_.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return connection_->Error("read a dynaset", rc);
    position_ = 0;
    return Status();
  }

  void SkipDeleted() {
    while (position_ < rows_.size() && rows_[position_].deleted) ++position_;
  }

  std::shared_ptr<Connection> connection_;
  RecordsetType type_;
  std::vector<Value> parameters_;
  // names_, origins_ and columns_ are filled together by ReadNames and share one index, as do
  // pending_, pending_set_ and the values of a row. With the key in front, field 0 is column 1 of
  // the statement.
  std::vector<std::string> names_;
  std::vector<std::string> origins_;  // table field of each result field; "" for none
  std::vector<int> columns_;          // the statement's column of each result field
  std::vector<TableSource> views_;    // views a dynaset may edit through
  const TableSource* view_ = nullptr;  // the one it edits through, or null
  std::string write_table_;           // where edits go
  std::string key_ = "rowid";         // the column of write_table_ that finds a row

  // Snapshot: the running statement, the current row and the row after it.
  std::string sql_;
  sqlite3_stmt* statement_ = nullptr;  // borrowed from the connection's cache
  bool has_row_ = false;
  bool has_next_ = false;
  std::vector<Value> current_;
  std::vector<Value> next_;

  // Dynaset: every row with its key, read at open.
  BaseTable base_;
  std::vector<Row> rows_;
  std::size_t position_ = 0;
  EditMode mode_ = EditMode::kNone;
  std::vector<Value> pending_;
  std::vector<bool> pending_set_;
};

}  // namespace

Status OpenSelectRecordset(std::shared_ptr<Connection> connection, const std::string& sql,
                           RecordsetType type, const std::vector<Value>& parameters,
                           std::unique_ptr<Recordset>* recordset,
                           const std::vector<TableSource>& views) {
  return SelectRecordset::Open(std::move(connection), sql, type, parameters, views, recordset);
}

}  // namespace quorvel::platform::engine
