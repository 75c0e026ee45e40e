/*
 * Turns SQL of the programs' dialect into text that SQLite accepts, and takes crosstab statements
 * apart. Both jobs start with LexSql, whose tokens point into the caller's text, and then walk the
 * significant ones, so spaces and comments do not get between two words that belong together.
 * TranslateSql marks tokens to drop or replace and joins the full list again, which keeps the
 * original spacing. ParseTransform reads one fixed shape from left to right and hands its WHERE
 * condition to TranslateSql. No state outlives a call.
 */
#include "platform/sql_translate.h"

#include <cstddef>
#include <optional>

#include "platform/ascii_text.h"
#include "platform/database.h"

namespace quorvel::platform {
namespace {

using Kind = SqlToken::Kind;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Bytes from 0x80 up count as letters, so a name in UTF-8 stays one word. The cast matters where
// char is signed: such a byte would be negative there and fail the comparison.
bool IsNameStart(char c) {
  return IsAsciiLetter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsNamePart(char c) { return IsNameStart(c) || IsAsciiDigit(c) || c == '$'; }

Status Unclosed(std::string_view what, std::size_t position) {
  return Status::Failure(kSyntaxError, "syntax error in SQL: " + std::string(what) +
                                           " starting at position " +
                                           std::to_string(position + 1) + " is not closed");
}

// The significant tokens (no spaces, no comments) of a lexed statement, with
// the position of each in the full token list.
struct Significant {
  std::vector<std::size_t> at;
  // Not owned: the token list has to outlive this object.
  const std::vector<SqlToken>* tokens;

  std::size_t size() const { return at.size(); }
  const SqlToken& operator[](std::size_t i) const { return (*tokens)[at[i]]; }
};

Significant SignificantTokens(const std::vector<SqlToken>& tokens) {
  Significant s{{}, &tokens};
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Kind::kSpace && tokens[i].kind != Kind::kComment) s.at.push_back(i);
  }
  return s;
}

// Matches bare words only, so [From] or "from" is a name and never the keyword.
bool IsWord(const SqlToken& token, std::string_view word) {
  return token.kind == Kind::kWord && EqualsNoCase(token.name, word);
}
bool IsPunct(const SqlToken& token, std::string_view punct) {
  return token.kind == Kind::kPunct && token.text == punct;
}
bool IsName(const SqlToken& token) {
  return token.kind == Kind::kWord || token.kind == Kind::kQuotedName;
}

// Words that end the table list of a FROM clause.
bool EndsTableList(const SqlToken& token) {
  static constexpr std::string_view kEnders[] = {
      "WHERE", "GROUP",  "ORDER", "HAVING", "LIMIT", "UNION",   "EXCEPT",   "INTERSECT",
      "WINDOW", "ON",    "USING", "SET",    "VALUES", "DEFAULT", "RETURNING", "SELECT"};
  if (token.kind != Kind::kWord) return false;
  for (std::string_view ender : kEnders) {
    if (EqualsNoCase(token.name, ender)) return true;
  }
  return false;
}

// SQLite reads SQL text only up to a NUL, so a literal holding one (a search
// word can) would cut the statement inside the literal. The same text is
// written as the literal's pieces joined with char(0):
// 'a<NUL>b' -> ('a' || char(0) || 'b'). `literal` is the whole token, quotes
// included; the pieces keep its doubled apostrophes.
std::string LiteralWithNuls(std::string_view literal) {
  const std::string_view inner = literal.substr(1, literal.size() - 2);
  std::string out = "('";
  for (const char c : inner) {
    if (c == '\0') {
      out += "' || char(0) || '";
    } else {
      out += c;
    }
  }
  // The parentheses keep the joined pieces one operand, whatever operator stands beside the
  // literal.
  out += "')";
  return out;
}

}  // namespace

std::string QuoteName(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// Each turn of the loop looks at the next characters to choose the kind of token, then moves i
// past the whole token. Comments are tested before operators, because - and / would otherwise be
// taken as punctuation.
Status LexSql(std::string_view sql, std::vector<SqlToken>* tokens) {
  tokens->clear();
  std::size_t i = 0;
  const std::size_t n = sql.size();
  while (i < n) {
    const std::size_t start = i;
    const char c = sql[i];
    SqlToken token{Kind::kPunct, {}, {}};
    if (IsSpace(c)) {
      while (i < n && IsSpace(sql[i])) ++i;
      token.kind = Kind::kSpace;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
      token.kind = Kind::kComment;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) return Unclosed("a comment", start);
      i = end + 2;
      token.kind = Kind::kComment;
    } else if (c == '\'') {
      ++i;
      for (;;) {
        if (i >= n) return Unclosed("a text literal", start);
        if (sql[i] == '\'') {
          // In 'it''s' the apostrophes at offsets 3 and 4 are skipped as a pair; the one at offset
          // 6 ends the literal.
          if (i + 1 < n && sql[i + 1] == '\'') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      token.kind = Kind::kString;
    } else if (c == '"' || c == '`') {
      ++i;
      for (;;) {
        if (i >= n) return Unclosed("a quoted name", start);
        if (sql[i] == c) {
          if (i + 1 < n && sql[i + 1] == c) {
            // A doubled quote gives one character in the name, while text keeps both: "a""b" has
            // the name a"b.
            token.name += c;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        token.name += sql[i++];
      }
      token.kind = Kind::kQuotedName;
    } else if (c == '[') {
      // The first ] ends the name; there is no doubling in this form, so a name in brackets cannot
      // hold one.
      const std::size_t end = sql.find(']', i + 1);
      if (end == std::string_view::npos) return Unclosed("a [name]", start);
      token.name = std::string(sql.substr(i + 1, end - i - 1));
      i = end + 1;
      token.kind = Kind::kQuotedName;
    } else if (IsNameStart(c)) {
      while (i < n && IsNamePart(sql[i])) ++i;
      token.kind = Kind::kWord;
      token.name = std::string(sql.substr(start, i - start));
    } else if (IsAsciiDigit(c) || (c == '.' && i + 1 < n && IsAsciiDigit(sql[i + 1]))) {
      if (c == '0' && i + 1 < n && (sql[i + 1] == 'x' || sql[i + 1] == 'X')) {
        i += 2;
        while (i < n && HexDigitValue(sql[i]) >= 0) ++i;
      } else {
        while (i < n && (IsAsciiDigit(sql[i]) || sql[i] == '.')) ++i;
        // An e belongs to the number only when digits follow, after a sign or not: 1e+5 is one
        // token, 1em is the number 1 and the word em.
        if (i < n && (sql[i] == 'e' || sql[i] == 'E')) {
          std::size_t j = i + 1;
          if (j < n && (sql[j] == '+' || sql[j] == '-')) ++j;
          if (j < n && IsAsciiDigit(sql[j])) {
            i = j;
            while (i < n && IsAsciiDigit(sql[i])) ++i;
          }
        }
      }
      token.kind = Kind::kNumber;
    } else if (c == '?') {
      ++i;
      while (i < n && IsAsciiDigit(sql[i])) ++i;
      token.kind = Kind::kParameter;
    } else if ((c == ':' || c == '@' || c == '$') && i + 1 < n && IsNamePart(sql[i + 1])) {
      ++i;
      while (i < n && IsNamePart(sql[i])) ++i;
      token.kind = Kind::kParameter;
    } else {
      static constexpr std::string_view kTwoCharacter[] = {"<=", ">=", "<>", "!=", "==",
                                                           "||", "<<", ">>", "->"};
      i += 1;
      if (i < n) {
        const std::string_view two = sql.substr(start, 2);
        for (std::string_view op : kTwoCharacter) {
          if (two == op) {
            i += 1;
            break;
          }
        }
      }
      token.kind = Kind::kPunct;
    }
    token.text = sql.substr(start, i - start);
    tokens->push_back(std::move(token));
  }
  return Status();
}

std::string TranslateSql(std::string_view sql) {
  std::vector<SqlToken> tokens;
  // Text that does not lex is passed on unchanged: SQLite then reports the
  // error in its own words.
  if (!LexSql(sql, &tokens).ok()) return std::string(sql);
  const Significant s = SignificantTokens(tokens);

  // Both lists are indexed by the position in the full token list (at), not by k.
  std::vector<bool> skip(tokens.size(), false);
  std::vector<std::optional<std::string>> replace(tokens.size());

  bool expect_table = false;           // the next name is a table name
  // FROM a, (SELECT b FROM c) d: a pushes 0, c pushes 1, and the closing parenthesis pops the 1,
  // so a comma after d continues the outer list.
  std::vector<int> table_list_depths;  // depths at which a FROM list is open
  int depth = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    const SqlToken& token = s[k];
    const std::size_t at = s.at[k];
    const bool qualifier = IsName(token) && k + 1 < s.size() && IsPunct(s[k + 1], ".");

    // DELETE * FROM t and DELETE t.* FROM t: SQLite knows only DELETE FROM t.
    if (IsWord(token, "DELETE")) {
      std::size_t from = 0;
      if (k + 2 < s.size() && IsPunct(s[k + 1], "*") && IsWord(s[k + 2], "FROM")) {
        from = k + 2;
      } else if (k + 4 < s.size() && IsName(s[k + 1]) && IsPunct(s[k + 2], ".") &&
                 IsPunct(s[k + 3], "*") && IsWord(s[k + 4], "FROM")) {
        from = k + 4;
      }
      if (from != 0) {
        replace[at] = "DELETE ";
        // Spaces and comments up to FROM go too; the replacement brings the one space needed.
        for (std::size_t i = at + 1; i < s.at[from]; ++i) skip[i] = true;
        // The loop's ++k then lands on FROM, which is handled as usual and makes the next name a
        // table.
        k = from - 1;
        continue;
      }
    }

    if (IsPunct(token, "(")) {
      // INSERT INTO t (a, b): the list of t is open at depth 0, so the comma at depth 1 does not
      // make b a table.
      ++depth;
      expect_table = false;
      continue;
    }
    if (IsPunct(token, ")")) {
      --depth;
      while (!table_list_depths.empty() && table_list_depths.back() > depth) {
        table_list_depths.pop_back();
      }
      expect_table = false;
      continue;
    }
    const bool in_table_list = !table_list_depths.empty() && table_list_depths.back() == depth;
    if (IsPunct(token, ",")) {
      expect_table = in_table_list;
      continue;
    }
    if (expect_table && IsName(token) && !EndsTableList(token)) {
      // A table name, possibly after a schema qualifier: quote it (index is
      // a keyword to SQLite, and [name] is not SQLite's quoting).
      replace[at] = QuoteName(token.name);
      // In main.index the first name only qualifies: expect_table stays set past the dot, so index
      // is taken as the table and quoted as well.
      if (!qualifier) {
        expect_table = false;
        if (!in_table_list) table_list_depths.push_back(depth);
      }
      continue;
    }
    if (IsPunct(token, ".") && expect_table) continue;  // schema.table
    expect_table = false;
    if (token.kind == Kind::kWord) {
      // UPDATE t SET a = 1, b = 2: SET closes the list that t opened; otherwise the comma would
      // make b a table name.
      if (in_table_list && EndsTableList(token)) table_list_depths.pop_back();
      const bool after_do = k > 0 && IsWord(s[k - 1], "DO");
      if (IsWord(token, "FROM") || IsWord(token, "JOIN") || IsWord(token, "INTO") ||
          (IsWord(token, "UPDATE") && !after_do)) {
        expect_table = true;
        continue;
      }
    }
    if (qualifier) {
      replace[at] = QuoteName(token.name);  // index.bestand, [Index].woord
      continue;
    }
    if (token.kind == Kind::kQuotedName && token.text.front() == '[') {
      replace[at] = QuoteName(token.name);
    }
  }

  std::string out;
  out.reserve(sql.size() + 8);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (skip[i]) continue;
    if (replace[i]) {
      out += *replace[i];
    } else if (tokens[i].kind == Kind::kString &&
               tokens[i].text.find('\0') != std::string_view::npos) {
      out += LiteralWithNuls(tokens[i].text);
    } else {
      out += tokens[i].text;
    }
  }
  return out;
}

namespace {

Status CrosstabError(std::string what) {
  return Status::Failure(kSyntaxError, "syntax error in crosstab query: " + std::move(what));
}

// Reads [qualifier .] name at s[*k]; advances *k past it.
bool ReadFieldReference(const Significant& s, std::size_t* k, std::string* qualifier,
                        std::string* name) {
  // On false, *k has not moved, so the caller's message can name the token found there.
  if (*k >= s.size() || !IsName(s[*k])) return false;
  // When no name follows the dot, only the first name is read and *k stops at the dot, which the
  // caller's next check then refuses.
  if (*k + 2 < s.size() && IsPunct(s[*k + 1], ".") && IsName(s[*k + 2])) {
    *qualifier = s[*k].name;
    *name = s[*k + 2].name;
    *k += 3;
    return true;
  }
  qualifier->clear();
  *name = s[*k].name;
  *k += 1;
  return true;
}

}  // namespace

// Fields of *query are filled while reading, so after a failure it may hold a mixture of old and
// new parts; use it only on success.
Status ParseTransform(std::string_view transform_sql, TransformStatement* query) {
  std::vector<SqlToken> tokens;
  Status lexed = LexSql(transform_sql, &tokens);
  if (!lexed.ok()) return CrosstabError(lexed.description());
  for (const SqlToken& token : tokens) {
    // Criteria are cut out of the original text below, so a comment inside them would come along;
    // all comments are therefore refused first.
    if (token.kind == Kind::kComment) return CrosstabError("comments are not allowed");
  }
  const Significant s = SignificantTokens(tokens);
  std::size_t k = 0;
  // Moves on only when the word matches, so it serves optional words as well, and after a miss
  // near() names the token in the way.
  const auto expect_word = [&](std::string_view word) {
    if (k < s.size() && IsWord(s[k], word)) {
      ++k;
      return true;
    }
    return false;
  };
  const auto near = [&]() -> std::string {
    if (k >= s.size()) return "the end of the text";
    return "\"" + std::string(s[k].text) + "\"";
  };

  if (!expect_word("TRANSFORM")) return CrosstabError("expected TRANSFORM at " + near());
  if (!expect_word("First")) {
    return CrosstabError("expected First(field) after TRANSFORM, found " + near());
  }
  std::string value_qualifier, value_field;
  if (k >= s.size() || !IsPunct(s[k], "(")) return CrosstabError("expected ( after First");
  ++k;
  if (!ReadFieldReference(s, &k, &value_qualifier, &value_field)) {
    return CrosstabError("expected a field in First(), found " + near());
  }
  if (k >= s.size() || !IsPunct(s[k], ")")) return CrosstabError("expected ) after First(field");
  ++k;
  if (expect_word("AS")) {
    if (k >= s.size() || !IsName(s[k])) return CrosstabError("expected a name after AS");
    ++k;
  }
  if (!expect_word("SELECT")) return CrosstabError("expected SELECT at " + near());
  std::string select_qualifier, select_field;
  if (!ReadFieldReference(s, &k, &select_qualifier, &select_field)) {
    return CrosstabError("expected the row heading field after SELECT, found " + near());
  }
  if (!expect_word("FROM")) {
    return CrosstabError("expected FROM after the row heading field, found " + near());
  }
  if (k >= s.size() || !IsName(s[k])) return CrosstabError("expected a table after FROM");
  query->table = s[k].name;
  ++k;

  // A query object used before must not keep its old condition when there is no WHERE.
  query->criteria.clear();
  if (expect_word("WHERE")) {
    const std::size_t first = k;
    int depth = 0;
    // Only a GROUP BY outside all parentheses ends the criteria; one inside them, as in a
    // subquery, is part of the condition.
    while (k < s.size() && !(depth == 0 && IsWord(s[k], "GROUP") && k + 1 < s.size() &&
                             IsWord(s[k + 1], "BY"))) {
      if (IsPunct(s[k], "(")) ++depth;
      // The count may never drop below 0: a = 1) OR (b = 2 balances in total but is refused at its
      // first parenthesis, where depth becomes -1.
      if (IsPunct(s[k], ")") && --depth < 0) {
        return CrosstabError("unbalanced ) in the criteria");
      }
      // A semicolon inside a literal is part of a kString token and does not count.
      if (IsPunct(s[k], ";")) return CrosstabError("a ; in the criteria");
      ++k;
    }
    if (k >= s.size()) {
      return CrosstabError(depth != 0 ? "unbalanced ( in the criteria"
                                      : "expected GROUP BY after the criteria");
    }
    if (k == first) return CrosstabError("empty criteria after WHERE");
    const SqlToken& last = s[k - 1];
    // Token texts are views into transform_sql, so subtracting pointers gives offsets: with a = 1
    // starting at offset 60, begin is 60, end is 65 and the condition is 5 characters long.
    const std::size_t begin = s[first].text.data() - transform_sql.data();
    const std::size_t end = last.text.data() + last.text.size() - transform_sql.data();
    query->criteria = TranslateSql(transform_sql.substr(begin, end - begin));
  }
  if (!expect_word("GROUP") || !expect_word("BY")) {
    return CrosstabError("expected GROUP BY at " + near());
  }
  std::string group_qualifier, group_field;
  if (!ReadFieldReference(s, &k, &group_qualifier, &group_field)) {
    return CrosstabError("expected a field after GROUP BY, found " + near());
  }
  // Without ORDER BY the order field equals the GROUP BY field from the start, so the comparison
  // below holds for it.
  std::string order_qualifier, order_field = group_field;
  if (expect_word("ORDER")) {
    if (!expect_word("BY")) return CrosstabError("expected BY after ORDER");
    if (!ReadFieldReference(s, &k, &order_qualifier, &order_field)) {
      return CrosstabError("expected a field after ORDER BY, found " + near());
    }
    // ASC may be left out, so the result is ignored; DESC stays unread and fails at the PIVOT
    // check.
    expect_word("ASC");
  }
  if (!expect_word("PIVOT")) return CrosstabError("expected PIVOT at " + near());
  std::string pivot_qualifier;
  if (!ReadFieldReference(s, &k, &pivot_qualifier, &query->pivot)) {
    return CrosstabError("expected a field after PIVOT, found " + near());
  }
  // Nothing may follow, not even a closing semicolon.
  if (k != s.size()) return CrosstabError("unexpected " + near() + " after the PIVOT field");

  if (!EqualsNoCase(select_field, group_field) || !EqualsNoCase(select_field, order_field)) {
    return CrosstabError("the SELECT, GROUP BY and ORDER BY fields must be the same field");
  }
  if (!EqualsNoCase(value_field, query->pivot)) {
    return CrosstabError("First() must take the PIVOT field");
  }
  for (const std::string* qualifier : {&value_qualifier, &select_qualifier, &group_qualifier,
                                       &order_qualifier, &pivot_qualifier}) {
    if (!qualifier->empty() && !EqualsNoCase(*qualifier, query->table)) {
      return CrosstabError("field of table " + *qualifier + " in a query on table " +
                           query->table);
    }
  }
  query->heading = select_field;
  return Status();
}

}  // namespace quorvel::platform
