#include "platform/pg/server_recordset.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "platform/ascii_text.h"
#include "platform/failure_numbers.h"
#include "platform/pg/server_sql.h"

namespace quorvel::platform::pg {
namespace {

struct Row {
  std::int64_t key = 0;
  std::vector<Value> fields;
  bool deleted = false;
};

class ServerRecordset final : public Recordset {
 public:
  ServerRecordset(std::shared_ptr<Session> session, RecordsetSource source)
      : session_(std::move(session)), source_(std::move(source)) {}

  // Reads the rows of the source (a table cursor: of the table, in the
  // order of the current index).
  Status Load() {
    std::string sql = source_.sql;
    if (source_.type == RecordsetType::kTable) sql = TableSelect();
    Result result;
    Status status = session_->ExecAlone("read", sql, source_.parameters, &result);
    if (!status.ok()) return status;
    const int first = source_.keyed ? 1 : 0;
    names_.clear();
    for (int column = first; column < PQnfields(result.get()); ++column) {
      names_.emplace_back(PQfname(result.get(), column));
    }
    rows_.clear();
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      Row values;
      if (source_.keyed) values.key = std::get<std::int64_t>(ResultValue(result.get(), row, 0));
      for (int column = first; column < PQnfields(result.get()); ++column) {
        values.fields.push_back(ResultValue(result.get(), row, column));
      }
      rows_.push_back(std::move(values));
    }
    position_ = 0;
    Skip();
    return Status();
  }

  // A table cursor reads its rows at the first call that needs them: a
  // program may hold one open on a large table without reading it.
  void DeferLoad() {
    for (const std::string& field : session_->catalog().Table(source_.table)->fields) names_.push_back(field);
    load_pending_ = true;
  }
  Status EnsureLoaded() const {
    if (load_pending_) {
      load_pending_ = false;
      load_status_ = const_cast<ServerRecordset*>(this)->Load();
    }
    return load_status_;
  }

  bool AtEnd() const override { return !EnsureLoaded().ok() || position_ >= rows_.size(); }

  Status MoveFirst() override {
    if (Status status = Live("move"); !status.ok()) return status;
    if (Status status = EnsureLoaded(); !status.ok()) return status;
    position_ = 0;
    Skip();
    return Status();
  }
  Status MoveNext() override {
    if (Status status = Live("move"); !status.ok()) return status;
    if (Status status = EnsureLoaded(); !status.ok()) return status;
    if (AtEnd()) return NoCurrent("move to the next row");
    ++position_;
    Skip();
    return Status();
  }
  Status MoveLast() override {
    if (Status status = Live("move"); !status.ok()) return status;
    if (Status status = EnsureLoaded(); !status.ok()) return status;
    position_ = rows_.size();
    while (position_ > 0) {
      if (!rows_[--position_].deleted) return Status();
    }
    position_ = rows_.size();
    return Status();
  }
  Status RecordCount(long* count) override {
    if (Status status = Live("count"); !status.ok()) return status;
    if (Status status = EnsureLoaded(); !status.ok()) return status;
    *count = static_cast<long>(std::count_if(rows_.begin(), rows_.end(),
                                             [](const Row& row) { return !row.deleted; }));
    return Status();
  }

  int FieldCount() const override { return static_cast<int>(names_.size()); }
  std::string FieldName(int position) const override {
    return position >= 0 && position < FieldCount() ? names_[position] : "";
  }
  Value Field(int position) const override {
    if (AtEnd() || position < 0 || position >= FieldCount()) return Value();
    return rows_[position_].fields[position];
  }
  Value Field(std::string_view name) const override { return Field(Position(name)); }

  Status SetIndex(std::string_view index_name) override {
    if (Status status = Live("set the index"); !status.ok()) return status;
    if (source_.type != RecordsetType::kTable) return NotOffered("SetIndex");
    // The programs name each index after its one field.
    const int field = Position(index_name);
    if (field < 0) {
      return Status::Failure(kIndexNotFound, "set index " + std::string(index_name) + " on table " +
                                                 source_.table + " in " + session_->address() +
                                                 ": no such index");
    }
    order_ = names_[field];
    if (load_pending_) return Status();
    return Load();
  }

  Status Seek(std::string_view key) override {
    if (Status status = Live("seek"); !status.ok()) return status;
    if (source_.type != RecordsetType::kTable || !order_) return NotOffered("Seek without an index");
    if (Status status = EnsureLoaded(); !status.ok()) return status;
    Result result;
    Status status = session_->ExecAlone(
        "seek in table " + source_.table,
        "SELECT " + QuoteServerName(kRowKey) + " FROM " + QuoteServerName(source_.table) + " WHERE " +
            QuoteServerName(*order_) + " = $1 ORDER BY " + OrderBy() + " LIMIT 1",
        {std::string(key)}, &result);
    if (!status.ok()) return status;
    no_match_ = PQntuples(result.get()) == 0;
    position_ = rows_.size();
    if (no_match_) return Status();
    const std::int64_t found = std::get<std::int64_t>(ResultValue(result.get(), 0, 0));
    if (!Find(found)) {
      // Added by another connection since the rows were read.
      if (Status reloaded = Load(); !reloaded.ok()) return reloaded;
      if (!Find(found)) {
        no_match_ = true;
        position_ = rows_.size();
      }
    }
    return Status();
  }
  bool NoMatch() const override { return no_match_; }

  Status AddNew() override {
    if (Status status = Editable("add a row"); !status.ok()) return status;
    pending_.assign(names_.size(), Value());
    adding_ = true;
    editing_ = false;
    return Status();
  }
  Status Edit() override {
    if (Status status = Editable("edit a row"); !status.ok()) return status;
    if (Status status = EnsureLoaded(); !status.ok()) return status;
    if (AtEnd()) return NoCurrent("edit a row");
    pending_ = rows_[position_].fields;
    editing_ = true;
    adding_ = false;
    return Status();
  }
  Status SetField(std::string_view name, Value value) override {
    if (Status status = Editable("set a field"); !status.ok()) return status;
    if (!adding_ && !editing_) {
      return Status::Failure(kUpdateWithoutAddNewOrEdit,
                             "set field " + std::string(name) + ": no AddNew or Edit");
    }
    const int field = Position(name);
    if (field < 0) {
      return Status::Failure(kUnknownField, "set field " + std::string(name) + " of table " +
                                                source_.table + ": no such field");
    }
    pending_[field] = std::move(value);
    return Status();
  }
  Status Update() override {
    if (Status status = Editable("update a row"); !status.ok()) return status;
    if (!adding_ && !editing_) {
      return Status::Failure(kUpdateWithoutAddNewOrEdit, "update a row of table " + source_.table +
                                                             ": no AddNew or Edit");
    }
    const std::string table = QuoteServerName(source_.table);
    std::string sql;
    std::vector<Value> values = pending_;
    if (adding_) {
      std::string fields;
      std::string places;
      for (std::size_t i = 0; i < names_.size(); ++i) {
        fields += (i ? ", " : "") + QuoteServerName(names_[i]);
        places += (i ? ", $" : "$") + std::to_string(i + 1);
      }
      sql = "INSERT INTO " + table + " (" + fields + ") VALUES (" + places + ") RETURNING " +
            QuoteServerName(kRowKey);
    } else {
      std::string sets;
      for (std::size_t i = 0; i < names_.size(); ++i) {
        sets += (i ? ", " : "") + QuoteServerName(names_[i]) + " = $" + std::to_string(i + 1);
      }
      values.emplace_back(std::in_place_type<std::int64_t>, rows_[position_].key);
      sql = "UPDATE " + table + " SET " + sets + " WHERE " + QuoteServerName(kRowKey) + " = $" +
            std::to_string(values.size());
    }
    Result result;
    Status status = session_->ExecAlone("update a row of table " + source_.table, sql, values, &result);
    if (!status.ok()) return status;
    if (adding_ && load_pending_) {
      // The row comes with the others when they are read.
    } else if (adding_) {
      Row row{std::get<std::int64_t>(ResultValue(result.get(), 0, 0)), pending_, false};
      const bool at_end = AtEnd();
      rows_.push_back(std::move(row));
      if (at_end) position_ = rows_.size();
    } else {
      rows_[position_].fields = pending_;
    }
    adding_ = editing_ = false;
    return Status();
  }
  Status Delete() override {
    if (Status status = Editable("delete a row"); !status.ok()) return status;
    if (Status status = EnsureLoaded(); !status.ok()) return status;
    if (AtEnd()) return NoCurrent("delete a row");
    Status status = session_->ExecAlone("delete a row of table " + source_.table,
                                   "DELETE FROM " + QuoteServerName(source_.table) + " WHERE " +
                                       QuoteServerName(kRowKey) + " = $1",
                                   {rows_[position_].key});
    if (!status.ok()) return status;
    rows_[position_].deleted = true;
    rows_[position_].fields.assign(names_.size(), Value());
    return Status();
  }

 private:
  std::string OrderBy() const {
    return (order_ ? QuoteServerName(*order_) + " NULLS FIRST, " : std::string()) +
           QuoteServerName(kRowKey);
  }
  std::string TableSelect() const {
    const TableInfo* info = session_->catalog().Table(source_.table);
    std::string fields;
    for (const std::string& field : info->fields) fields += ", " + QuoteServerName(field);
    return "SELECT " + QuoteServerName(kRowKey) + fields + " FROM " + QuoteServerName(source_.table) +
           " ORDER BY " + OrderBy();
  }
  int Position(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (EqualsNoCase(names_[i], name)) return static_cast<int>(i);
    }
    return -1;
  }
  bool Find(std::int64_t key) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].key == key && !rows_[i].deleted) {
        position_ = i;
        return true;
      }
    }
    return false;
  }
  void Skip() {
    while (position_ < rows_.size() && rows_[position_].deleted) ++position_;
  }
  Status Live(std::string_view operation) const { return session_->CheckOpen(operation); }
  Status Editable(std::string_view operation) const {
    if (Status status = Live(operation); !status.ok()) return status;
    if (source_.type == RecordsetType::kSnapshot || !source_.keyed) {
      return Status::Failure(kNotUpdatable, std::string(operation) + " in " + session_->address() +
                                                ": the recordset is not updatable");
    }
    return Status();
  }
  Status NoCurrent(std::string_view operation) const {
    return Status::Failure(kNoCurrentRecord, std::string(operation) + " in " + session_->address() +
                                                 ": no current record");
  }
  Status NotOffered(std::string_view operation) const {
    return Status::Failure(kNotSupported, std::string(operation) + " in " + session_->address() +
                                              ": not offered by this recordset");
  }

  std::shared_ptr<Session> session_;
  RecordsetSource source_;
  std::vector<std::string> names_;
  std::vector<Row> rows_;
  std::size_t position_ = 0;
  std::optional<std::string> order_;
  bool no_match_ = false;
  std::vector<Value> pending_;
  bool adding_ = false;
  bool editing_ = false;
  mutable bool load_pending_ = false;
  mutable Status load_status_;
};

// Reads the rows through a cursor that the server keeps, a block at a time,
// so that no more than a block and one row's values are held here.
class ServerCrosstab final : public Crosstab {
 public:
  ServerCrosstab(std::shared_ptr<Session> session, std::string cursor, bool heading_no_case,
                 bool pivot_no_case)
      : session_(std::move(session)),
        cursor_(std::move(cursor)),
        heading_no_case_(heading_no_case),
        pivot_no_case_(pivot_no_case) {}
  ~ServerCrosstab() override {
    if (!done_ && session_->open()) (void)session_->Exec("close the crosstab", "CLOSE " + cursor_);
  }

  bool AtEnd() const override { return at_end_; }
  Status MoveNext() override {
    if (Status status = session_->CheckOpen("read the crosstab"); !status.ok()) return status;
    if (at_end_) {
      return Status::Failure(kNoCurrentRecord,
                             "read the crosstab in " + session_->address() + ": no current record");
    }
    return ReadRow();
  }
  const std::string& RowHeading() const override { return heading_; }
  const std::vector<std::string>& RowValues() const override { return values_; }

  Status ReadRow() {
    heading_.clear();
    values_.clear();
    bool have_row = false;
    for (;;) {
      if (next_ >= PQntuples(block_.get())) {
        if (done_) break;
        Status status = session_->Exec("read the crosstab", "FETCH 2000 FROM " + cursor_, {}, &block_);
        if (!status.ok()) return status;
        next_ = 0;
        if (PQntuples(block_.get()) == 0) {
          done_ = true;
          (void)session_->Exec("close the crosstab", "CLOSE " + cursor_);
          break;
        }
      }
      const std::string heading = PQgetvalue(block_.get(), next_, 0);
      if (have_row && !Same(heading, heading_, heading_no_case_)) break;
      const std::string value = PQgetvalue(block_.get(), next_, 1);
      if (!have_row) heading_ = heading;
      have_row = true;
      if (values_.empty() || !Same(value, values_.back(), pivot_no_case_)) values_.push_back(value);
      ++next_;
    }
    at_end_ = !have_row;
    return Status();
  }

 private:
  static bool Same(std::string_view a, std::string_view b, bool no_case) {
    return no_case ? EqualsNoCase(a, b) : a == b;
  }

  std::shared_ptr<Session> session_;
  std::string cursor_;
  bool heading_no_case_;
  bool pivot_no_case_;
  Result block_;
  int next_ = 0;
  bool done_ = false;
  bool at_end_ = false;
  std::string heading_;
  std::vector<std::string> values_;
};

}  // namespace

Status OpenServerRecordset(std::shared_ptr<Session> session, RecordsetSource source,
                           std::unique_ptr<Recordset>* recordset) {
  const bool table = source.type == RecordsetType::kTable;
  auto opened = std::make_unique<ServerRecordset>(std::move(session), std::move(source));
  if (table) {
    opened->DeferLoad();
  } else if (Status status = opened->Load(); !status.ok()) {
    return status;
  }
  *recordset = std::move(opened);
  return Status();
}

Status OpenServerCrosstab(std::shared_ptr<Session> session, const std::string& sql,
                          bool heading_no_case, bool pivot_no_case,
                          std::unique_ptr<Crosstab>* crosstab) {
  static std::atomic<unsigned> counter{0};
  const std::string cursor = "quorvel_crosstab_" + std::to_string(++counter);
  // WITH HOLD: the cursor outlives the statement's own transaction when
  // none is open; the server then keeps the result, not this process.
  Status status = session->Exec("open the crosstab",
                                "DECLARE " + cursor + " NO SCROLL CURSOR WITH HOLD FOR " + sql);
  if (!status.ok()) return status;
  auto opened = std::make_unique<ServerCrosstab>(std::move(session), cursor, heading_no_case,
                                                 pivot_no_case);
  if (Status read = opened->ReadRow(); !read.ok()) return read;
  *crosstab = std::move(opened);
  return Status();
}

}  // namespace quorvel::platform::pg
