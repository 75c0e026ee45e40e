// modQuorvel's options read from and written to the registry. Kept out of
// modQuorvel.cpp because ClassRegistry also starts programs and fills list
// boxes, which makes it part of the Qt program, while the rest of modQuorvel
// belongs to the indexer's Qt-free core.
#include "indexer/modQuorvel.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/schema.h"
#include "common/url_paths.h"
#include "indexer/ClassRegistry.h"

namespace quorvel {
namespace {

// The value widens to int, so -1 becomes "-1" and 12 becomes "12", text that OptionToInt16 turns
// back into the same number.
std::string IntText(std::int16_t value) { return std::to_string(value); }

// `value` when it may go into a page as an address, else "" with a note in
// *refused.
std::string PageAddressOption(const char* name, std::string value,
                              std::vector<std::string>* refused) {
  if (IsPageAddress(value)) return value;
  refused->push_back(RefusedAddressOptionText(name));
  return "";
}

}  // namespace

void modQuorvel::LoadSettings(ClassRegistry& registry, bool read) {
  const std::string section = schema::kOptionsSection;
  if (read) {
    RefusedOptions.clear();
    database = registry.LeesInstelling(section, schema::kOptDatabase);
    if (database.empty()) database = ProgramFolder();
    text = registry.LeesInstelling(section, schema::kOptText);
    if (text.empty()) text = ProgramFolder();
    http = PageAddressOption(schema::kOptHttp, registry.LeesInstelling(section, schema::kOptHttp),
                             &RefusedOptions);
    if (!http.empty() && http.back() != '/') http += '/';
    report = OptionToInt16(registry.LeesInstelling(section, schema::kOptReport));
    background = PageAddressOption(schema::kOptBackground,
                                   registry.LeesInstelling(section, schema::kOptBackground),
                                   &RefusedOptions);
    goahead = registry.LeesInstelling(section, schema::kOptGoahead);
    nofiles = registry.LeesInstelling(section, schema::kOptNofiles);
    subdir = OptionToInt16(registry.LeesInstelling(section, schema::kOptSubdir));
    website = OptionToInt16(registry.LeesInstelling(section, schema::kOptWebsite));
    html = OptionToInt16(registry.LeesInstelling(section, schema::kOptHtml));
    table = OptionToInt16(registry.LeesInstelling(section, schema::kOptTable));
    privatelinks = OptionToInt16(registry.LeesInstelling(section, schema::kOptPrivatelinks));
    return;
  }
  registry.SchrijfInstelling(section, schema::kOptDatabase, database);
  registry.SchrijfInstelling(section, schema::kOptText, text);
  registry.SchrijfInstelling(section, schema::kOptHttp, http);
  registry.SchrijfInstelling(section, schema::kOptReport, IntText(report));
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
