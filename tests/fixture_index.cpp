// quorvel_fixture_index: makes the index database of a test site and the
// options of the web search, for end-to-end tests that need an index without
// running the desktop program.
//
//   quorvel_fixture_index SITE DATABASE_FOLDER REGISTRY_FOLDER HTTP
//
// Every file below SITE is cut into words as a run cuts them (maximal runs of
// the letters a to z in either case, at least three long, kept as written,
// one pair per word and document without regard to case); lines holding
// "http" give no words. The database is DATABASE_FOLDER/Quorvel.mdb; the
// options database, text and http go into the registry store in
// REGISTRY_FOLDER.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cgi/testing/index_fixture.h"

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

void AddWords(const std::string& line, const std::string& document, std::set<std::string>* seen,
              std::vector<quorvel::testing::IndexPair>* pairs) {
  if (line.find("http") != std::string::npos) return;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && !IsLetter(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && IsLetter(line[i])) ++i;
    const std::string word = line.substr(start, i - start);
    if (word.size() >= 3 && seen->insert(Lower(word)).second) pairs->push_back({word, document});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s SITE DATABASE_FOLDER REGISTRY_FOLDER HTTP\n", argv[0]);
    return 2;
  }
  const std::filesystem::path site = std::filesystem::absolute(argv[1]);
  const std::string database = std::filesystem::absolute(argv[2]).string() + "/";
  const std::filesystem::path registry = argv[3];

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(site)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  std::vector<quorvel::testing::IndexPair> pairs;
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::set<std::string> seen;
    std::string line;
    while (std::getline(in, line)) AddWords(line, file.string(), &seen, &pairs);
  }

  std::filesystem::create_directories(database);
  quorvel::platform::Status status =
      quorvel::testing::CreateIndexDatabase(database + "Quorvel.mdb", pairs);
  if (status.ok()) {
    status = quorvel::testing::WriteSearchOptions(
        registry, {{"database", database}, {"text", site.string() + "/"}, {"http", argv[4]}});
  }
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.ToString().c_str());
    return 1;
  }
  std::printf("%zu pairs from %zu files\n", pairs.size(), files.size());
  return 0;
}
