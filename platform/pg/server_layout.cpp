#include "platform/pg/server_layout.h"

#include "platform/ascii_text.h"

namespace quorvel::platform::pg {

std::string TextColumnType(std::string_view field) {
  return EqualsNoCase(field, "bestand") ? "text COLLATE \"C\"" : "citext COLLATE \"C\"";
}

bool IsLayoutTable(std::string_view name) {
  return EqualsNoCase(name, "documents") || EqualsNoCase(name, "words") ||
         EqualsNoCase(name, "pairs");
}

}  // namespace quorvel::platform::pg
