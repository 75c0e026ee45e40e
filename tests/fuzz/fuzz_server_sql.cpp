// The server store's turn of a search's criteria into the server's SQL, on
// any search text: the criteria as the web search builds them (the text
// between apostrophes, its apostrophes doubled) always translate, and the
// result lexes back into exactly one literal, the pattern's expression, so
// that no input reaches the server as SQL. The expression is anchored and
// holds no apostrophe of its own unescaped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pg/like_regex.h"
#include "platform/pg/server_sql.h"
#include "platform/sql_translate.h"

namespace {

using quorvel::platform::SqlToken;

std::string Doubled(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Criteria hold no NUL: the web search's words never do.
  std::string term(reinterpret_cast<const char*>(data), size);
  for (char& c : term) {
    if (c == '\0') c = ' ';
  }
  quorvel::platform::pg::Catalog catalog;
  catalog.tables["index"] = {{"woord", "bestand", "woordID"}, true};
  const std::string sql = "SELECT woord FROM index WHERE ( woord LIKE '*" + Doubled(term) + "*')";
  quorvel::platform::pg::ServerStatement statement;
  if (!quorvel::platform::pg::TranslateForServer(sql, {}, catalog, &statement).ok()) std::abort();

  std::vector<SqlToken> tokens;
  if (!quorvel::platform::LexSql(statement.text, &tokens).ok()) std::abort();
  std::vector<std::string> literals;
  for (const SqlToken& token : tokens) {
    if (token.kind == SqlToken::Kind::kString) literals.emplace_back(token.text);
  }
  const std::string expression = quorvel::platform::pg::LikeToRegex("*" + term + "*");
  if (literals.size() != 1 || literals[0] != "'" + Doubled(expression) + "'") std::abort();
  if (expression.front() != '^' || expression.back() != '$') std::abort();
  return 0;
}
