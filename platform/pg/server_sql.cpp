/*
 * Rewrites one statement of the programs, token by token, into the server's SQL against a catalog
 * of table and field names. TranslateForServer lexes the text, asks SingleTableSelect whether the
 * rows come from one table, and builds a list of output pieces in one pass, in which parameters
 * get numbers, LIKE becomes a regular expression match and ORDER BY terms get a place for Null.
 * The pieces are joined at the end, once plainly and once with the row key added. Nothing is kept
 * between calls, and *statement is written only on success.
 */
#include "platform/pg/server_sql.h"

#include <string>
#include <utility>

#include "platform/ascii_text.h"
#include "platform/failure_numbers.h"
#include "platform/pg/like_regex.h"
#include "platform/sql_translate.h"

namespace quorvel::platform::pg {
namespace {

using Kind = SqlToken::Kind;

bool IsWord(const SqlToken& token, std::string_view word) {
  return token.kind == Kind::kWord && EqualsNoCase(token.name, word);
}

bool Significant(const SqlToken& token) {
  return token.kind != Kind::kSpace && token.kind != Kind::kComment;
}

std::string Lower(std::string_view name) { return FoldCase(name); }

// The shape of a select of one table: SELECT list FROM name, then nothing,
// WHERE or ORDER BY. Sets *table and *star (the list is "*").
bool SingleTableSelect(const std::vector<const SqlToken*>& tokens, const Catalog& catalog,
                       std::string* table, bool* star) {
  if (tokens.empty() || !IsWord(*tokens[0], "SELECT")) return false;
  std::size_t from = 0;
  int depth = 0;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const SqlToken& token = *tokens[i];
    // A FROM inside parentheses belongs to a subquery in the select list, so one counts only at
    // depth 0.
    if (token.text == "(") ++depth;
    if (token.text == ")") --depth;
    if (depth == 0 && IsWord(token, "FROM")) {
      from = i;
      break;
    }
    if (IsWord(token, "DISTINCT")) return false;
  }
  if (from < 2 || from + 1 >= tokens.size()) return false;
  const SqlToken& name = *tokens[from + 1];
  if ((name.kind != Kind::kWord && name.kind != Kind::kQuotedName) ||
      catalog.Table(name.name) == nullptr) {
    return false;
  }
  // An alias, a comma or a JOIN after the name ends the match here: FROM index i, inhoud stops at
  // i.
  if (from + 2 < tokens.size() && !IsWord(*tokens[from + 2], "WHERE") &&
      !IsWord(*tokens[from + 2], "ORDER")) {
    return false;
  }
  // The depth is not looked at here, so a GROUP BY or UNION in a subquery of the WHERE also rules
  // the select out. It is still translated, just without a keyed text.
  for (std::size_t i = from + 2; i < tokens.size(); ++i) {
    if (IsWord(*tokens[i], "GROUP") || IsWord(*tokens[i], "JOIN") || IsWord(*tokens[i], "UNION")) {
      return false;
    }
  }
  *table = Lower(name.name);
  *star = from == 2 && tokens[1]->text == "*";
  return true;
}

}  // namespace

std::string LiteralText(std::string_view literal) {
  std::string text;
  // The bounds leave out the outer apostrophes. Of a doubled apostrophe the first is copied and
  // the extra step passes over the second, so 'it''s' gives it's.
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    text += literal[i];
    if (literal[i] == '\'') ++i;
  }
  return text;
}

std::string QuoteLiteral(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

const TableInfo* Catalog::Table(std::string_view name) const {
  const auto found = tables.find(Lower(name));
  return found == tables.end() ? nullptr : &found->second;
}

std::string Catalog::Field(std::string_view name) const {
  // Tables are met in the order of their names, so when two hold one field in different cases, the
  // spelling of the first is returned. The key column is in no field list and is answered for
  // last.
  for (const auto& [table, info] : tables) {
    for (const std::string& field : info.fields) {
      if (EqualsNoCase(field, name)) return field;
    }
  }
  return EqualsNoCase(name, kRowKey) ? kRowKey : "";
}

std::string QuoteServerName(std::string_view name) { return QuoteName(name); }

Status TranslateForServer(std::string_view sql, const std::vector<Value>& parameters,
                          const Catalog& catalog, ServerStatement* statement) {
  std::vector<SqlToken> tokens;
  if (Status status = LexSql(sql, &tokens); !status.ok()) return status;
  std::vector<const SqlToken*> significant;
  for (const SqlToken& token : tokens) {
    if (Significant(token)) significant.push_back(&token);
  }
  std::string table;
  bool star = false;
  const bool single = SingleTableSelect(significant, catalog, &table, &star);

  ServerStatement out;
  std::size_t next_parameter = 0;
  // Pieces of the output, so that a NOT before LIKE can be taken back.
  std::vector<std::string> pieces;
  std::size_t last_significant_piece = std::string::npos;
  const SqlToken* previous = nullptr;
  std::size_t select_end = std::string::npos;  // the piece after which the key goes
  // Null is the least of values on the file store; the server puts it
  // last unless told: each term of an ORDER BY gets its place for Null.
  int depth = 0;
  int order_depth = -1;  // the depth of the ORDER BY being read, -1 outside one
  bool term_has_nulls = false;
  // Ends the ORDER BY term just read. The words go directly behind its last significant piece,
  // before trailing spaces: bestand DESC gets NULLS LAST, a term with ASC or no direction NULLS
  // FIRST. A term with its own NULLS is left as written.
  const auto end_term = [&]() {
    if (!term_has_nulls && last_significant_piece != std::string::npos) {
      const bool descending = previous != nullptr && IsWord(*previous, "DESC");
      pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(last_significant_piece) + 1,
                    descending ? " NULLS LAST" : " NULLS FIRST");
    }
    term_has_nulls = false;
  };
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const SqlToken& token = tokens[k];
    if (!Significant(token)) {
      pieces.emplace_back(token.text);
      continue;
    }
    if (order_depth >= 0) {
      // Compared before the depth changes below: the ) that closes a subquery is still at the
      // depth of its ORDER BY and ends it, while a comma or ) inside a call such as f(a, b) is one
      // deeper and ends nothing.
      if (depth == order_depth && (token.text == "," || token.text == ";" || IsWord(token, "LIMIT") ||
                                   IsWord(token, "OFFSET"))) {
        end_term();
        if (token.text != ",") order_depth = -1;
      } else if (depth == order_depth && token.text == ")") {
        end_term();
        order_depth = -1;
      } else if (IsWord(token, "NULLS")) {
        term_has_nulls = true;
      }
    }
    if (token.text == "(") ++depth;
    if (token.text == ")") --depth;
    if (IsWord(token, "BY") && previous != nullptr && IsWord(*previous, "ORDER")) order_depth = depth;
    std::string piece(token.text);
    if (token.kind == Kind::kParameter) {
      if (next_parameter >= parameters.size()) {
        return Status::Failure(kTooFewParameters,
                               "run " + std::string(sql) + ": more ? than the values given");
      }
      out.parameters.push_back(parameters[next_parameter++]);
      piece = "$" + std::to_string(out.parameters.size());
    } else if (token.kind == Kind::kWord && IsWord(token, "LIKE")) {
      // The pattern is read ahead and consumed together with LIKE, since it must become an
      // expression before it is written.
      std::size_t pattern = k + 1;
      while (pattern < tokens.size() && !Significant(tokens[pattern])) ++pattern;
      if (pattern == tokens.size() ||
          (tokens[pattern].kind != Kind::kString && tokens[pattern].kind != Kind::kParameter)) {
        return Status::Failure(kNotSupported, "run " + std::string(sql) +
                                                  ": LIKE needs a text or a ? as its pattern");
      }
      bool negated = false;
      if (previous != nullptr && IsWord(*previous, "NOT")) {
        // The word NOT goes but the space behind it stays, so the result has two spaces before !~.
        pieces[last_significant_piece].clear();
        negated = true;
      }
      piece = negated ? "!~ " : "~ ";
      if (tokens[pattern].kind == Kind::kString) {
        piece += QuoteLiteral(LikeToRegex(LiteralText(tokens[pattern].text)));
      } else {
        if (next_parameter >= parameters.size()) {
          return Status::Failure(kTooFewParameters,
                                 "run " + std::string(sql) + ": more ? than the values given");
        }
        const Value& value = parameters[next_parameter++];
        // Null stays Null, so the match gives Null on the server as LIKE would.
        out.parameters.push_back(IsNull(value) ? value : Value(LikeToRegex(ValueText(value))));
        piece += "$" + std::to_string(out.parameters.size());
      }
      k = pattern;
    } else if (token.kind == Kind::kPunct && token.text == "*" && previous != nullptr &&
               IsWord(*previous, "DELETE")) {
      piece.clear();
    } else if (token.kind == Kind::kPunct && token.text == "*" && star && previous != nullptr &&
               IsWord(*previous, "SELECT")) {
      // Count(*) does not come here, as its * follows a parenthesis. Where the list is not a lone
      // *, a * is left to the server, which lists the key column too.
      piece.clear();
      for (const std::string& field : catalog.Table(table)->fields) {
        piece += (piece.empty() ? "" : ", ") + QuoteServerName(field);
      }
    } else if (token.kind == Kind::kWord || token.kind == Kind::kQuotedName) {
      const std::string field = catalog.Field(token.name);
      // Tables are tried before fields, so a name that is both comes out as the table's. A word
      // found in neither, such as a function or an alias, passes as written.
      if (catalog.Table(token.name) != nullptr) {
        piece = QuoteServerName(Lower(token.name));
      } else if (!field.empty()) {
        piece = QuoteServerName(field);
      } else if (token.kind == Kind::kQuotedName) {
        piece = QuoteServerName(token.name);
      }
    }
    pieces.push_back(std::move(piece));
    // One past the first SELECT, counted in pieces. What ORDER BY inserts later lands behind it,
    // so it stays right.
    if (select_end == std::string::npos && IsWord(token, "SELECT")) select_end = pieces.size();
    last_significant_piece = pieces.size() - 1;
    previous = &token;
  }
  // An ORDER BY that runs to the end of the text meets no token that closes its last term.
  if (order_depth >= 0) end_term();
  // Too few values have failed above, so this catches values left over.
  if (next_parameter != parameters.size()) {
    return Status::Failure(kTooFewParameters, "run " + std::string(sql) + ": " +
                                                  std::to_string(parameters.size()) +
                                                  " values for " + std::to_string(next_parameter) +
                                                  " parameters");
  }
  // Both texts grow in one pass: up to SELECT they are the same, then the key goes into one of
  // them, and the rest is added to both.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    out.text += pieces[i];
    if (single && i + 1 == select_end) {
      out.keyed_text = out.text + " " + QuoteServerName(kRowKey) + " AS " +
                       QuoteServerName(kRowKey) + ",";
    } else if (single && i + 1 > select_end) {
      out.keyed_text += pieces[i];
    }
  }
  // A table without the key column can be read through text, but keyed_text would name a column it
  // lacks, so neither is given.
  if (single && catalog.Table(table)->keyed) out.single_table = table;
  if (out.single_table.empty()) out.keyed_text.clear();
  *statement = std::move(out);
  return Status();
}

}  // namespace quorvel::platform::pg
