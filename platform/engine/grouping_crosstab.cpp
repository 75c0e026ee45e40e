#include "platform/engine/grouping_crosstab.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::platform::engine {

namespace {

class GroupingCrosstab final : public Crosstab {
 public:
  GroupingCrosstab(std::shared_ptr<Connection> connection, OwnedStatement statement,
                   bool heading_no_case, bool pivot_no_case)
      : connection_(std::move(connection)),
        statement_(std::move(statement)),
        heading_no_case_(heading_no_case),
        pivot_no_case_(pivot_no_case) {}

  // An empty crosstab.
  explicit GroupingCrosstab(std::shared_ptr<Connection> connection)
      : connection_(std::move(connection)) {}

  // Reads the first row; call once.
  Status Start() {
    if (!statement_) {
      at_end_ = true;
      return Status();
    }
    const Status status = StepPending();
    if (!status.ok()) return status;
    return NextGroup();
  }

  bool AtEnd() const override { return at_end_; }

  Status MoveNext() override {
    const Status status = CheckCrosstabMove(*connection_, at_end_);
    if (!status.ok()) return status;
    return NextGroup();
  }

  const std::string& RowHeading() const override { return heading_; }
  const std::vector<std::string>& RowValues() const override { return values_; }

 private:
  static std::string_view ColumnView(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    const int bytes = sqlite3_column_bytes(statement, column);
    return text == nullptr ? std::string_view() : std::string_view(text, static_cast<std::size_t>(bytes));
  }

  // Steps the statement; has_pending_ tells whether it stands on a row (the
  // first row of the next heading, not read yet).
  Status StepPending() {
    const int rc = sqlite3_step(statement_.get());
    has_pending_ = rc == SQLITE_ROW;
    if (has_pending_) return Status();
    sqlite3_reset(statement_.get());
    if (rc != SQLITE_DONE) return connection_->Error("read the crosstab", rc);
    return Status();
  }

  // Gathers the rows of the next heading: its distinct pivot values, each in
  // the form of its first row, in the pivot column's order.
  Status NextGroup() {
    values_.clear();
    if (!has_pending_) {
      at_end_ = true;
      heading_.clear();
      return Status();
    }
    heading_.assign(ColumnView(statement_.get(), 0));
    arena_.clear();
    spans_.clear();
    for (;;) {
      const std::string_view value = ColumnView(statement_.get(), 1);
      spans_.push_back({arena_.size(), value.size()});
      arena_.append(value);
      const Status status = StepPending();
      if (!status.ok()) {
        at_end_ = true;
        return status;
      }
      if (!has_pending_ ||
          CompareAs(heading_no_case_, ColumnView(statement_.get(), 0), heading_) != 0) {
        break;
      }
    }
    // Rows come in rowid order; of equal values the one met first (the
    // lowest position) is kept.
    order_.resize(spans_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    const auto view = [this](std::uint32_t i) {
      return std::string_view(arena_).substr(spans_[i].first, spans_[i].second);
    };
    const bool no_case = pivot_no_case_;
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      const int c = CompareAs(no_case, view(a), view(b));
      return c < 0 || (c == 0 && a < b);
    });
    std::string_view previous;
    for (std::size_t k = 0; k < order_.size(); ++k) {
      const std::string_view value = view(order_[k]);
      if (k > 0 && CompareAs(no_case, previous, value) == 0) continue;
      values_.emplace_back(value);
      previous = value;
    }
    return Status();
  }

  std::shared_ptr<Connection> connection_;
  OwnedStatement statement_;
  bool heading_no_case_ = false;
  bool pivot_no_case_ = false;
  bool at_end_ = false;
  bool has_pending_ = false;  // the statement stands on the next heading's first row
  std::string heading_;
  std::vector<std::string> values_;
  // The current heading's pivot values, one after the other, and where each is.
  std::string arena_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  std::vector<std::uint32_t> order_;
};

}  // namespace

Status CheckCrosstabMove(const Connection& connection, bool at_end) {
  Status status = connection.CheckOpen("read the crosstab");
  if (!status.ok()) return status;
  if (at_end) return Status::Failure(kNoCurrentRecord, "read the crosstab: there is no current row");
  return Status();
}

Status OpenGroupingCrosstab(std::shared_ptr<Connection> connection, OwnedStatement statement,
                            bool heading_no_case, bool pivot_no_case,
                            std::unique_ptr<Crosstab>* crosstab) {
  auto opened = std::make_unique<GroupingCrosstab>(std::move(connection), std::move(statement),
                                                   heading_no_case, pivot_no_case);
  Status status = opened->Start();
  if (!status.ok()) return status;
  *crosstab = std::move(opened);
  return Status();
}

std::unique_ptr<Crosstab> EmptyCrosstab(std::shared_ptr<Connection> connection) {
  auto empty = std::make_unique<GroupingCrosstab>(std::move(connection));
  (void)empty->Start();
  return empty;
}

}  // namespace quorvel::platform::engine
