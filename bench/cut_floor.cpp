// cut_floor: the least work any indexer must do on a folder, with no
// database, as the floor the indexing run is measured against.
//
//   cut_floor [--ext LIST] [--http URL] [--pairs FILE] DIR
//
// Walks DIR and its subfolders (symbolic links to folders are not followed),
// reads every byte of every file the extension list accepts, cuts each line
// into words and counts the distinct (word, document) pairs, comparing words
// without regard to case. One thread, like the indexer.
//
// Lines are judged and cut by the indexing run's own rules (IsLinkLine,
// CutWords, IsStorableWord: runs of the letters a to z, of three letters up
// to the longest word the index stores), so the pair count is the number of
// rows a run with an empty ignore list must leave in its index:
//   --ext LIST   comma-separated extensions; a path is read when the text
//                after one of its dots, lower-cased, starts with an entry
//                (htm accepts .html and .HTM; a path without a dot never).
//                Without --ext every file is read.
//   --http URL   the own site's address. A line that contains "http" and
//                not URL is a link line: its words are not counted. Without
//                --http (or with it empty) every line is cut.
//   --pairs FILE writes every pair as "document<TAB>word" (the word in lower
//                case), for comparing with an index; slows the run.
// A line ends at CR, LF or CRLF.
//
// Prints one line: files=N documents=N bytes=N pairs=N link_lines=N seconds=S
// (files: regular files walked; documents and bytes: those read).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/core/line_rules.h"
#include "platform/ascii_text.h"

namespace quorvel::bench {
namespace {

// The distinct lower-cased words of one document: open addressing over an
// arena. Starting the next document costs nothing: slots of older documents
// carry an older generation and count as empty.
class WordSet final {
 public:
  WordSet() { slots_.resize(1024); }

  // A table grown by one huge document is given up afterwards, so that the
  // small documents after it do not spread over megabytes of slots.
  void NextDocument() {
    ++generation_;
    arena_.clear();
    if (slots_.size() > kShrinkAbove && size_ * 8 < kShrinkAbove) slots_.assign(1024, Slot{});
    size_ = 0;
  }

  static std::uint64_t HashStep(std::uint64_t hash, unsigned char c) {
    return (hash ^ c) * 0x100000001b3ull;  // FNV-1a
  }
  static constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ull;

  // Adds the word (already lower case, `hash` from HashStep over its bytes).
  bool Insert(std::string_view word, std::uint64_t hash) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    hash ^= hash >> 29;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.generation != generation_) {
        slot = {hash, static_cast<std::uint32_t>(arena_.size()),
                static_cast<std::uint32_t>(word.size()), generation_};
        arena_.append(word);
        ++size_;
        return true;
      }
      if (slot.hash == hash && slot.length == word.size() &&
          std::memcmp(arena_.data() + slot.offset, word.data(), word.size()) == 0) {
        return false;
      }
    }
  }

  std::size_t size() const { return size_; }

  // Calls f(word) for each word of the current document.
  template <typename F>
  void ForEach(F f) const {
    for (const Slot& slot : slots_) {
      if (slot.generation == generation_) f(std::string_view(arena_.data() + slot.offset, slot.length));
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint64_t generation = 0;  // 0: never used
  };

  static constexpr std::size_t kShrinkAbove = 1 << 14;

  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.generation != generation_) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].generation == generation_) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::string arena_;
  std::uint64_t generation_ = 1;
  std::size_t size_ = 0;
};

struct Options {
  bool filter_extensions = false;
  std::vector<std::string> extensions;  // lower case
  std::string own_url;
  std::FILE* pairs = nullptr;
};

struct Totals {
  std::uint64_t files = 0;
  std::uint64_t documents = 0;
  std::uint64_t bytes = 0;
  std::uint64_t pairs = 0;
  std::uint64_t link_lines = 0;
};

bool HasListedExtension(std::string_view path, const Options& options) {
  if (!options.filter_extensions) return true;
  for (std::size_t dot = path.rfind('.'); dot != std::string_view::npos;
       dot = dot == 0 ? std::string_view::npos : path.rfind('.', dot - 1)) {
    const std::string_view after = path.substr(dot + 1);
    for (const std::string& entry : options.extensions) {
      if (after.size() < entry.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < entry.size() && same; ++i) same = platform::FoldCase(after[i]) == entry[i];
      if (same) return true;
    }
  }
  return false;
}

void CutLine(std::string_view line, WordSet& words, std::string& word) {
  CutWords(line, [&](std::string_view cut) {
    if (!IsStorableWord(cut)) return;
    platform::FoldCaseInto(cut, &word);
    std::uint64_t hash = WordSet::kHashStart;
    for (const char c : word) hash = WordSet::HashStep(hash, static_cast<unsigned char>(c));
    words.Insert(word, hash);
  });
}

// Reads the whole file into `buffer`; false when it cannot be opened or read.
bool ReadWhole(const char* path, std::string& buffer) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return false;
  }
  buffer.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t got = ::read(fd, buffer.data() + used, buffer.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  ::close(fd);
  buffer.resize(used);
  return true;
}

void CutDocument(const std::string& path, const Options& options, Totals& totals,
                 std::string& buffer, WordSet& words, std::string& word) {
  if (!ReadWhole(path.c_str(), buffer)) return;
  ++totals.documents;
  totals.bytes += buffer.size();
  words.NextDocument();
  const char* p = buffer.data();
  const char* const end = p + buffer.size();
  while (p < end) {
    const char* line_end = p;
    while (line_end < end && *line_end != '\n' && *line_end != '\r') ++line_end;
    const std::string_view line(p, line_end - p);
    if (IsLinkLine(line, options.own_url)) {
      ++totals.link_lines;
    } else {
      CutLine(line, words, word);
    }
    p = line_end;
    if (p < end && *p == '\r') {
      ++p;
      if (p < end && *p == '\n') ++p;
    } else if (p < end) {
      ++p;  // LF
    }
  }
  totals.pairs += words.size();
  if (options.pairs != nullptr) {
    words.ForEach([&](std::string_view w) {
      std::fprintf(options.pairs, "%s\t%.*s\n", path.c_str(), static_cast<int>(w.size()), w.data());
    });
  }
}

// Breadth-first, files of a folder before its subfolders; the order does not
// change any figure.
void Walk(const std::string& root, const Options& options, Totals& totals) {
  std::deque<std::string> folders = {root};
  std::string buffer;
  std::string word;
  WordSet words;
  std::vector<std::string> files;
  while (!folders.empty()) {
    const std::string folder = std::move(folders.front());
    folders.pop_front();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    files.clear();
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string path = folder;
      if (path.empty() || path.back() != '/') path += '/';
      path += name;
      unsigned char type = entry->d_type;
      struct stat info;
      if (type == DT_UNKNOWN) {
        if (::lstat(path.c_str(), &info) != 0) continue;
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG
               : S_ISLNK(info.st_mode)                                  ? DT_LNK
                                                                        : DT_UNKNOWN;
      }
      // A link to a file counts as the file; a link to a folder is not followed.
      if (type == DT_LNK) {
        type = (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        folders.push_back(std::move(path));
      } else if (type == DT_REG) {
        files.push_back(std::move(path));
      }
    }
    ::closedir(dir);
    for (const std::string& path : files) {
      ++totals.files;
      if (HasListedExtension(path, options)) CutDocument(path, options, totals, buffer, words, word);
    }
  }
}

int Usage() {
  std::fprintf(stderr, "usage: cut_floor [--ext htm,html,txt] [--http URL] [--pairs FILE] DIR\n");
  return 2;
}

int Main(int argc, char** argv) {
  Options options;
  std::string root;
  std::string pairs_path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--ext" || arg == "--http" || arg == "--pairs") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--ext") {
        options.filter_extensions = true;
        options.extensions.clear();
        std::size_t start = 0;
        // Cut at every comma; a comma at the very end adds no entry.
        while (start < value.size()) {
          const std::size_t comma = std::min(value.find(',', start), value.size());
          std::string entry;
          platform::FoldCaseInto(value.substr(start, comma - start), &entry);
          options.extensions.push_back(std::move(entry));
          start = comma + 1;
        }
      } else if (arg == "--http") {
        options.own_url = value;
      } else {
        pairs_path = value;
      }
    } else if (root.empty() && !arg.starts_with("--")) {
      root = arg;
    } else {
      return Usage();
    }
  }
  if (root.empty()) return Usage();
  struct stat info;
  if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "cut_floor: %s is not a folder\n", root.c_str());
    return 1;
  }
  if (!pairs_path.empty()) {
    options.pairs = std::fopen(pairs_path.c_str(), "w");
    if (options.pairs == nullptr) {
      std::fprintf(stderr, "cut_floor: open %s: %s\n", pairs_path.c_str(), std::strerror(errno));
      return 1;
    }
  }

  const auto started = std::chrono::steady_clock::now();
  Totals totals;
  Walk(root, options, totals);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (options.pairs != nullptr && std::fclose(options.pairs) != 0) {
    std::fprintf(stderr, "cut_floor: write %s: %s\n", pairs_path.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("files=%llu documents=%llu bytes=%llu pairs=%llu link_lines=%llu seconds=%.3f\n",
              static_cast<unsigned long long>(totals.files),
              static_cast<unsigned long long>(totals.documents),
              static_cast<unsigned long long>(totals.bytes),
              static_cast<unsigned long long>(totals.pairs),
              static_cast<unsigned long long>(totals.link_lines), seconds);
  return 0;
}

}  // namespace
}  // namespace quorvel::bench

int main(int argc, char** argv) { return quorvel::bench::Main(argc, argv); }
