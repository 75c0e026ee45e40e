#include "indexer/core/copy_command.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/index_copy.h"
#include "platform/status.h"

namespace quorvel {

int RunCopyIndexCommand(std::string_view program, int argc, const char* const argv[],
                        std::ostream& out, std::ostream& err, platform::FileSystem& files) {
  std::vector<std::string> arguments;
  bool asked = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kCopyIndexOption) == 0 && !asked) {
      asked = true;
    } else {
      arguments.emplace_back(argv[i]);
    }
  }
  if (!asked || arguments.size() != 2 || arguments[0].empty() || arguments[1].empty()) {
    err << program << ": " << kCopyIndexOption << " takes two stores: " << program << " "
        << kCopyIndexOption << " FROM TO\n"
        << "FROM and TO are each a folder (its Quorvel.mdb) or a PostgreSQL connection\n"
        << "address (postgresql://..., service=...); TO must not hold an index yet.\n";
    return 2;
  }
  const std::string from = CopyStoreName(arguments[0]);
  const std::string to = CopyStoreName(arguments[1]);
  IndexCopyReport report;
  const platform::Status status = CopyIndex(from, to, &report, files);
  if (!status.ok()) {
    err << program << ": could not copy the index: " << status.number() << ": "
        << status.description() << "\n";
    return 1;
  }
  out << "Copied the index from " << from << " to " << to << ": " << report.index_rows
      << " rows of index, " << report.inhoud_rows << " of inhoud, " << report.verbodenwoord_rows
      << " of verbodenwoord, " << report.htmlcode_rows << " of htmlcode";
  if (report.titles_rows > 0) out << ", " << report.titles_rows << " of titles";
  out << ", " << report.document_times << " documents' times.\n";
  return 0;
}

}  // namespace quorvel
