// modQuorvel's options read from and written to the registry. Kept out of
// modQuorvel.cpp because ClassRegistry also starts programs and fills list
// boxes, which makes it part of the Qt program, while the rest of modQuorvel
// belongs to the indexer's Qt-free core.
#include "indexer/modQuorvel.h"

#include <cstdint>
#include <string>

#include "common/schema.h"
#include "indexer/ClassRegistry.h"

namespace quorvel {
namespace {

// The value widens to int, so -1 becomes "-1" and 12 becomes "12", text that OptionToInt16 turns
// back into the same number.
std::string IntText(std::int16_t value) { return std::to_string(value); }

}  // namespace

// Reading replaces each option but leaves DatabaseFile and the two parsed lists as they were, so
// ParseExtensionList and ParseIgnoredFileList have to run again after a read that changes goahead
// or nofiles.
void modQuorvel::LoadSettings(ClassRegistry& registry, bool read) {
  const std::string section = schema::kOptionsSection;
  if (read) {
    database = registry.LeesInstelling(section, schema::kOptDatabase);
    // An absent value and a stored "" both end up here; a stored folder is taken unchanged.
    if (database.empty()) database = ProgramFolder();
    text = registry.LeesInstelling(section, schema::kOptText);
    if (text.empty()) text = ProgramFolder();
    http = registry.LeesInstelling(section, schema::kOptHttp);
    if (!http.empty() && http.back() != '/') http += '/';
    report = OptionToInt16(registry.LeesInstelling(section, schema::kOptReport));
    background = registry.LeesInstelling(section, schema::kOptBackground);
    goahead = registry.LeesInstelling(section, schema::kOptGoahead);
    nofiles = registry.LeesInstelling(section, schema::kOptNofiles);
    // The number is kept, not reduced to a flag: a stored "1" gives 1, which does not count as -1.
    subdir = OptionToInt16(registry.LeesInstelling(section, schema::kOptSubdir));
    website = OptionToInt16(registry.LeesInstelling(section, schema::kOptWebsite));
    html = OptionToInt16(registry.LeesInstelling(section, schema::kOptHtml));
    table = OptionToInt16(registry.LeesInstelling(section, schema::kOptTable));
    privatelinks = OptionToInt16(registry.LeesInstelling(section, schema::kOptPrivatelinks));
    return;
  }
  // Defaults filled in by a read are written out like chosen values, which fixes the program
  // folder in the registry.
  registry.SchrijfInstelling(section, schema::kOptDatabase, database);
  registry.SchrijfInstelling(section, schema::kOptText, text);
  registry.SchrijfInstelling(section, schema::kOptHttp, http);
  registry.SchrijfInstelling(section, schema::kOptReport, IntText(report));
  // Here subdir precedes background, unlike in the read; the tests pin both orders.
  registry.SchrijfInstelling(section, schema::kOptSubdir, IntText(subdir));
  registry.SchrijfInstelling(section, schema::kOptBackground, background);
  registry.SchrijfInstelling(section, schema::kOptGoahead, goahead);
  registry.SchrijfInstelling(section, schema::kOptNofiles, nofiles);
  registry.SchrijfInstelling(section, schema::kOptWebsite, IntText(website));
  registry.SchrijfInstelling(section, schema::kOptHtml, IntText(html));
  registry.SchrijfInstelling(section, schema::kOptTable, IntText(table));
  registry.SchrijfInstelling(section, schema::kOptPrivatelinks, IntText(privatelinks));
}

}  // namespace quorvel
