// corpus_gen: writes a deterministic site to index, for the benchmarks.
//
//   corpus_gen --out DIR [--seed N] [--files N] [--bytes N | --mb N]
//              [--own URL]
//
// The same arguments give the same files, byte for byte, on every machine:
// the generator uses its own random number generator and only integer and
// IEEE-exact floating-point operations (no libm), so nothing depends on the
// C++ library's distributions or on the maths library.
//
// What the site holds, so that a run meets what real sites give it:
//   - a vocabulary of made-up words whose use follows a Zipf law (a few very
//     common words, a long tail of rare ones), some of one or two letters;
//   - words in mixed letter case (sentence starts, capitals, odd mixes), so
//     a case-blind index merges them;
//   - HTML pages (.htm, .html, a few .HTM) and text files (.txt) in nested
//     folders, plus files the extension list leaves out (.css, .js, no dot);
//   - line ends LF, CRLF and CR only, mixed per file;
//   - a few files with one very long line (megabytes at the default size);
//   - binary files, most with extensions that are not indexed (.gif, .jpg,
//     .pdf), a few with a listed extension (.txt) so the reader meets NULs;
//   - lines with links to other sites (http://hostN.example/...) and lines
//     with links to the own site (the --own URL, default http://own.example/).
//
// The total size is exact: the files add up to --bytes. DIR must not exist
// or be empty; the generator never deletes anything.
//
// Prints one line of key=value figures about what it wrote.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/ascii_text.h"

namespace quorvel::bench {
namespace {

// splitmix64 seeds xoshiro256**: small, fast, and the same everywhere.
std::uint64_t SplitMix64(std::uint64_t* state) {
  std::uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

class Random final {
 public:
  explicit Random(std::uint64_t seed) {
    std::uint64_t state = seed;
    for (std::uint64_t& word : s_) word = SplitMix64(&state);
  }

  std::uint64_t Next() {
    const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }

  // Uniform in [0, n); REQUIRES: n > 0. The modulo bias is far below what
  // a benchmark corpus could notice.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  // Uniform in [lo, hi].
  std::uint64_t Between(std::uint64_t lo, std::uint64_t hi) { return lo + Below(hi - lo + 1); }
  // True with probability per_mille / 1000.
  bool Chance(unsigned per_mille) { return Below(1000) < per_mille; }
  // Uniform in [0, 1), 53 bits.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4];
};

// Mixes the corpus seed with a purpose and a number, so that every file has
// a stream of its own and changing one file's content moves no other file.
std::uint64_t StreamSeed(std::uint64_t seed, std::uint64_t purpose, std::uint64_t number) {
  std::uint64_t state = seed ^ (purpose * 0xD1B54A32D192ED03ull) ^ (number * 0x8CB92BA72F3D8DD7ull);
  SplitMix64(&state);
  return SplitMix64(&state);
}

constexpr std::uint64_t kVocabularyStream = 1;
constexpr std::uint64_t kLayoutStream = 2;
constexpr std::uint64_t kFileStream = 3;

// ---------------------------------------------------------------------------
// Vocabulary with Zipf-distributed use.

class Vocabulary final {
 public:
  Vocabulary(std::uint64_t seed, std::size_t size) {
    Random random(StreamSeed(seed, kVocabularyStream, 0));
    static constexpr const char* kOnsets[] = {
        "b", "c", "d", "f", "g", "h", "j", "k", "l", "m", "n", "p", "r", "s", "t",
        "v", "w", "z", "br", "dr", "gl", "kr", "pl", "st", "tr", "sk", "qu", "ch", "sh", "th"};
    static constexpr const char* kVowels[] = {"a", "e", "i", "o", "u", "y", "ae", "ou", "ei", "oo"};
    static constexpr const char* kCodas[] = {"", "", "", "n", "r", "s", "l", "m", "k", "x", "nd", "rt"};
    std::unordered_set<std::string> seen;
    // The most common words include short ones, as real text does: the
    // indexer must drop words of one and two letters.
    static constexpr const char* kShort[] = {"a", "o", "en", "ta", "is", "vo", "ik", "de"};
    for (const char* word : kShort) {
      words_.emplace_back(word);
      seen.insert(word);
    }
    while (words_.size() < size) {
      std::string word;
      const std::uint64_t syllables = 1 + random.Below(4);
      for (std::uint64_t i = 0; i < syllables; ++i) {
        if (i > 0 || random.Chance(800)) word += kOnsets[random.Below(std::size(kOnsets))];
        word += kVowels[random.Below(std::size(kVowels))];
        word += kCodas[random.Below(std::size(kCodas))];
      }
      // A word holding "http" would turn its line into a link line.
      if (word.size() < 3 || word.find("http") != std::string::npos) continue;
      if (seen.insert(word).second) words_.push_back(std::move(word));
    }
    // p(rank) proportional to 1 / (rank + 2.7): Zipf with exponent 1 and a
    // Mandelbrot offset. Only + and / are used, which IEEE rounds exactly.
    cumulative_.reserve(words_.size());
    double total = 0;
    for (std::size_t rank = 0; rank < words_.size(); ++rank) {
      total += 1.0 / (static_cast<double>(rank) + 2.7);
      cumulative_.push_back(total);
    }
    total_ = total;
  }

  const std::string& Pick(Random& random) const {
    const double target = random.Unit() * total_;
    const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), target);
    const std::size_t rank = std::min<std::size_t>(it - cumulative_.begin(), words_.size() - 1);
    return words_[rank];
  }

  const std::string& Rare(Random& random) const {
    return words_[words_.size() / 2 + random.Below(words_.size() / 2)];
  }

 private:
  std::vector<std::string> words_;
  std::vector<double> cumulative_;
  double total_ = 0;
};

// ---------------------------------------------------------------------------
// Layout: folders and files with their kinds and sizes.

enum class Kind {
  kHtml,            // a page, .htm / .html / .HTM
  kText,            // plain text, .txt
  kOtherText,       // text the extension list leaves out: .css, .js, no dot
  kLongLine,        // .txt or .htm whose body is one line of many words
  kBinaryUnlisted,  // random bytes, .gif / .jpg / .pdf
  kBinaryListed,    // random bytes named .txt
};

struct FileSpec {
  std::size_t folder = 0;
  std::string name;
  Kind kind = Kind::kHtml;
  std::uint64_t size = 0;
};

struct Layout {
  std::vector<std::string> folders;  // relative paths; folders[0] is "" (the root)
  std::vector<FileSpec> files;
};

std::string Capitalised(std::string word) {
  if (!word.empty()) word[0] = platform::UpperCase(word[0]);
  return word;
}

Layout PlanLayout(std::uint64_t seed, std::uint64_t file_count, std::uint64_t total_bytes,
                  const Vocabulary& vocabulary) {
  Random random(StreamSeed(seed, kLayoutStream, 0));
  Layout layout;

  // Folders: a random tree, at most six levels deep, about one folder per
  // forty files. Some names carry capitals (the walk orders case-blind) and
  // one carries a dot (a dot in a folder name counts for the extension rule).
  const std::uint64_t folder_count = std::max<std::uint64_t>(1, file_count / 40);
  std::vector<int> depth = {0};
  layout.folders.push_back("");
  while (layout.folders.size() < folder_count + 1) {
    std::size_t parent = random.Below(layout.folders.size());
    if (depth[parent] >= 6) parent = 0;
    std::string name = vocabulary.Rare(random);
    if (random.Chance(250)) name = Capitalised(name);
    if (random.Chance(300)) name += std::to_string(random.Below(100));
    if (layout.folders.size() == 3) name = "v1.5";
    name += '_';
    name += std::to_string(layout.folders.size());  // unique within any parent
    std::string path = layout.folders[parent];
    if (!path.empty()) path += '/';
    path += name;
    layout.folders.push_back(std::move(path));
    depth.push_back(depth[parent] + 1);
  }

  // A few files hold one very long line: together a tenth of the corpus at
  // most, and never more than about 6 MB for one line.
  const std::uint64_t long_count =
      file_count < 10 ? 0 : std::max<std::uint64_t>(2, file_count / 4000);
  const std::uint64_t long_budget = std::min<std::uint64_t>(total_bytes / 10, long_count * 4'000'000);

  std::vector<std::uint64_t> weights;
  std::uint64_t weight_total = 0;
  layout.files.resize(file_count);
  for (std::uint64_t i = 0; i < file_count; ++i) {
    FileSpec& file = layout.files[i];
    // Root files are rare; the rest spread over the tree.
    file.folder = random.Chance(20) ? 0 : 1 + random.Below(layout.folders.size() - 1);
    const std::uint64_t roll = random.Below(1000);
    std::string ext;
    if (roll < 5) {
      file.kind = Kind::kBinaryUnlisted;
      static constexpr const char* kExt[] = {".gif", ".jpg", ".pdf"};
      ext = kExt[random.Below(3)];
    } else if (roll < 8) {
      file.kind = Kind::kBinaryListed;
      ext = ".txt";
    } else if (roll < 48) {
      file.kind = Kind::kOtherText;
      static constexpr const char* kExt[] = {".css", ".js", ""};
      ext = kExt[random.Below(3)];
    } else if (roll < 400) {
      file.kind = Kind::kText;
      ext = ".txt";
    } else {
      file.kind = Kind::kHtml;
      ext = roll < 420 ? ".HTM" : roll < 750 ? ".htm" : ".html";
    }
    // Every long-line file is placed at an even spacing over the list.
    if (long_count > 0 && i % (file_count / long_count) == file_count / long_count / 2 &&
        i / (file_count / long_count) < long_count) {
      file.kind = Kind::kLongLine;
      ext = random.Chance(500) ? ".txt" : ".htm";
    }
    std::string stem = vocabulary.Rare(random);
    if (random.Chance(100)) stem = Capitalised(stem);
    file.name = stem + std::to_string(i) + ext;

    if (file.kind == Kind::kLongLine) {
      weights.push_back(0);
      continue;
    }
    // A heavy-tailed size: a uniform mantissa times a geometric power of two.
    const std::uint64_t mantissa = 256 + random.Below(4096);
    const int doubling = std::min(7, __builtin_ctzll(random.Next() | (1ull << 63)));
    const std::uint64_t weight = mantissa << doubling;
    weights.push_back(weight);
    weight_total += weight;
  }

  // Sizes: long lines share their budget evenly (half to one and a half of
  // the mean each), the rest of the bytes go by weight; the remainder from
  // rounding goes to the last ordinary file so the total is exact.
  std::uint64_t long_assigned = 0;
  std::vector<std::size_t> longs;
  for (std::size_t i = 0; i < layout.files.size(); ++i) {
    if (layout.files[i].kind == Kind::kLongLine) longs.push_back(i);
  }
  for (std::size_t n = 0; n < longs.size(); ++n) {
    const std::uint64_t mean = long_budget / longs.size();
    std::uint64_t size = mean / 2 + random.Below(mean + 1);
    if (n + 1 == longs.size()) size = long_budget > long_assigned ? long_budget - long_assigned : 0;
    size = std::min(size, long_budget - long_assigned);
    layout.files[longs[n]].size = size;
    long_assigned += size;
  }
  const std::uint64_t ordinary_budget = total_bytes - long_assigned;
  std::uint64_t assigned = long_assigned;
  std::size_t last_ordinary = layout.files.size();
  for (std::size_t i = 0; i < layout.files.size(); ++i) {
    if (layout.files[i].kind == Kind::kLongLine || weight_total == 0) continue;
    const unsigned __int128 share =
        static_cast<unsigned __int128>(ordinary_budget) * weights[i] / weight_total;
    layout.files[i].size = static_cast<std::uint64_t>(share);
    assigned += layout.files[i].size;
    last_ordinary = i;
  }
  if (last_ordinary < layout.files.size()) {
    layout.files[last_ordinary].size += total_bytes - assigned;
  } else if (!longs.empty()) {
    layout.files[longs.back()].size += total_bytes - assigned;
  }
  return layout;
}

// ---------------------------------------------------------------------------
// Content.

struct Counters {
  std::uint64_t external_link_lines = 0;
  std::uint64_t own_link_lines = 0;
  std::uint64_t long_lines = 0;
  std::uint64_t binary_files = 0;
};

class Writer final {
 public:
  Writer(const Vocabulary& vocabulary, Random& random, std::string_view own_url, Counters& counters)
      : vocabulary_(vocabulary), random_(random), own_url_(own_url), counters_(counters) {
    const std::uint64_t roll = random_.Below(100);
    line_end_ = roll < 70 ? "\n" : roll < 95 ? "\r\n" : "\r";
  }

  // A word as it appears in text: mostly lower case, capitalised at a
  // sentence start, sometimes all capitals or mixed.
  void Word(bool sentence_start) {
    const std::string& word = vocabulary_.Pick(random_);
    const unsigned roll = static_cast<unsigned>(random_.Below(1000));
    if (sentence_start || roll < 30) {
      out_ += Capitalised(word);
    } else if (roll < 45) {
      out_ += platform::UpperCase(word);
    } else if (roll < 50) {
      for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        out_ += i % 2 == 1 ? platform::UpperCase(c) : c;
      }
    } else {
      out_ += word;
    }
  }

  // A run of words with punctuation, numbers and now and then an entity,
  // about `length` bytes long.
  void Prose(std::size_t length) {
    const std::size_t end = out_.size() + length;
    bool start = true;
    while (out_.size() < end) {
      Word(start);
      start = false;
      const unsigned roll = static_cast<unsigned>(random_.Below(1000));
      if (roll < 60) {
        out_ += ". ";
        start = true;
      } else if (roll < 100) {
        out_ += ", ";
      } else if (roll < 110) {
        out_ += ' ';
        out_ += std::to_string(random_.Below(10000));
        out_ += random_.Chance(500) ? " " : "th ";  // digits separate: "42times"
      } else if (roll < 115 && html_) {
        out_ += "&nbsp;";
      } else if (roll < 118 && html_) {
        out_ += " &amp; ";
      } else if (roll < 122) {
        out_ += " (";
        Word(false);
        out_ += ") ";
      } else {
        out_ += ' ';
      }
    }
  }

  void Line() { out_ += line_end_; }

  std::string ExternalUrl() {
    std::string url = "http://host" + std::to_string(random_.Below(300)) + ".example/";
    if (random_.Chance(700)) {
      url += vocabulary_.Rare(random_) + "/" + vocabulary_.Rare(random_) + ".htm";
    }
    return url;
  }

  std::string OwnUrl() {
    return std::string(own_url_) + vocabulary_.Rare(random_) + "/page" +
           std::to_string(random_.Below(1000)) + ".htm";
  }

  void HtmlPage(std::uint64_t size) {
    html_ = true;
    out_ += "<html>";
    Line();
    out_ += "<head>";
    Line();
    out_ += "<title>";
    Prose(20 + random_.Below(40));
    out_ += "</title>";
    Line();
    out_ += "<meta name=\"keywords\" content=\"";
    Prose(30 + random_.Below(60));
    out_ += "\">";
    Line();
    out_ += "</head>";
    Line();
    out_ += "<body bgcolor=\"#FFFFFF\">";
    Line();
    out_ += "<h1>";
    Prose(15 + random_.Below(30));
    out_ += "</h1>";
    Line();
    while (out_.size() < size) {
      const unsigned roll = static_cast<unsigned>(random_.Below(1000));
      if (roll < 25) {
        // A link to another site: the whole line is a link line.
        out_ += "<a href=\"" + ExternalUrl() + "\">";
        Prose(10 + random_.Below(30));
        out_ += "</a>";
        ++counters_.external_link_lines;
      } else if (roll < 55) {
        // A link within the own site: contains "http", but is own, so its
        // words are indexed.
        out_ += "<a href=\"" + OwnUrl() + "\">";
        Prose(10 + random_.Below(30));
        out_ += "</a>";
        ++counters_.own_link_lines;
      } else if (roll < 95) {
        out_ += "<a href=\"../" + vocabulary_.Rare(random_) + "/index.htm\">";
        Prose(8 + random_.Below(20));
        out_ += "</a><br>";
      } else if (roll < 110) {
        out_ += "<img src=\"images/" + vocabulary_.Rare(random_) + ".gif\" alt=\"";
        Prose(10 + random_.Below(20));
        out_ += "\">";
      } else if (roll < 160) {
        out_ += "<p>";
        Line();
        out_ += "</p>";
      } else {
        out_ += random_.Chance(300) ? "<p>" : "";
        Prose(40 + random_.Below(160));
      }
      Line();
    }
    out_ += "</body>";
    Line();
    out_ += "</html>";
    Line();
  }

  void TextFile(std::uint64_t size) {
    html_ = false;
    while (out_.size() < size) {
      const unsigned roll = static_cast<unsigned>(random_.Below(1000));
      if (roll < 15) {
        Prose(10 + random_.Below(40));
        out_ += " see " + ExternalUrl() + " for more";
        ++counters_.external_link_lines;
      } else if (roll < 30) {
        Prose(10 + random_.Below(40));
        out_ += " at " + OwnUrl();
        ++counters_.own_link_lines;
      } else if (roll < 80) {
        // an empty line between paragraphs
      } else {
        Prose(40 + random_.Below(80));
      }
      Line();
    }
  }

  void OtherText(std::uint64_t size) {
    html_ = false;
    while (out_.size() < size) {
      out_ += "." + vocabulary_.Rare(random_) + " { color: #" + std::to_string(random_.Below(999999)) +
              "; } /* ";
      Prose(20 + random_.Below(60));
      out_ += " */";
      Line();
    }
  }

  void LongLine(std::uint64_t size, bool html) {
    html_ = html;
    if (html) out_ += "<html><body><p>";
    Prose(size);
    ++counters_.long_lines;
    Line();
  }

  void Binary(std::uint64_t size) {
    ++counters_.binary_files;
    out_.resize(size);
    for (std::uint64_t i = 0; i < size; i += 8) {
      const std::uint64_t bits = random_.Next();
      std::memcpy(out_.data() + i, &bits, std::min<std::uint64_t>(8, size - i));
    }
  }

  std::string& out() { return out_; }

 private:
  const Vocabulary& vocabulary_;
  Random& random_;
  std::string_view own_url_;
  Counters& counters_;
  std::string line_end_;
  bool html_ = false;
  std::string out_;
};

bool WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "corpus_gen: open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "corpus_gen: write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool ParseNumber(const char* text, std::uint64_t* value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
  *value = parsed;
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: corpus_gen --out DIR [--seed N] [--files N] [--bytes N | --mb N] [--own URL]\n"
               "  defaults: --seed 1 --files 20000 --mb 200 --own http://own.example/\n");
  return 2;
}

int Main(int argc, char** argv) {
  std::uint64_t seed = 1;
  std::uint64_t file_count = 20000;
  std::uint64_t total_bytes = 200ull * 1000 * 1000;
  std::string out;
  std::string own_url = "http://own.example/";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    std::uint64_t number = 0;
    if (arg == "--out") {
      out = value;
    } else if (arg == "--own") {
      own_url = value;
    } else if (!ParseNumber(value, &number)) {
      std::fprintf(stderr, "corpus_gen: %s needs a whole number, not \"%s\"\n", argv[i - 1], value);
      return 2;
    } else if (arg == "--seed") {
      seed = number;
    } else if (arg == "--files") {
      file_count = number;
    } else if (arg == "--bytes") {
      total_bytes = number;
    } else if (arg == "--mb") {
      total_bytes = number * 1000 * 1000;
    } else {
      return Usage();
    }
  }
  if (out.empty() || file_count == 0) return Usage();

  const std::filesystem::path root(out);
  std::error_code error;
  if (std::filesystem::exists(root, error) && !std::filesystem::is_empty(root, error)) {
    std::fprintf(stderr, "corpus_gen: %s exists and is not empty; give a new folder\n", out.c_str());
    return 1;
  }

  const Vocabulary vocabulary(seed, 40000);
  const Layout layout = PlanLayout(seed, file_count, total_bytes, vocabulary);

  for (const std::string& folder : layout.folders) {
    std::filesystem::create_directories(root / folder, error);
    if (error) {
      std::fprintf(stderr, "corpus_gen: create folder %s: %s\n", (root / folder).c_str(),
                   error.message().c_str());
      return 1;
    }
  }

  Counters counters;
  std::uint64_t written_bytes = 0;
  for (std::size_t i = 0; i < layout.files.size(); ++i) {
    const FileSpec& file = layout.files[i];
    Random random(StreamSeed(seed, kFileStream, i));
    Writer writer(vocabulary, random, own_url, counters);
    switch (file.kind) {
      case Kind::kHtml:
        writer.HtmlPage(file.size);
        break;
      case Kind::kText:
        writer.TextFile(file.size);
        break;
      case Kind::kOtherText:
        writer.OtherText(file.size);
        break;
      case Kind::kLongLine:
        writer.LongLine(file.size, file.name.ends_with(".htm"));
        break;
      case Kind::kBinaryUnlisted:
      case Kind::kBinaryListed:
        writer.Binary(file.size);
        break;
    }
    // Pages are written whole and then cut to their planned size, so the
    // total is exact; a cut may fall inside a tag or a word, as in a page
    // that was truncated on upload.
    writer.out().resize(file.size);
    if (!WriteFile(root / layout.folders[file.folder] / file.name, writer.out())) return 1;
    written_bytes += file.size;
  }

  std::printf(
      "files=%zu bytes=%llu folders=%zu long_lines=%llu binary_files=%llu "
      "external_link_lines=%llu own_link_lines=%llu\n",
      layout.files.size(), static_cast<unsigned long long>(written_bytes), layout.folders.size() - 1,
      static_cast<unsigned long long>(counters.long_lines),
      static_cast<unsigned long long>(counters.binary_files),
      static_cast<unsigned long long>(counters.external_link_lines),
      static_cast<unsigned long long>(counters.own_link_lines));
  return 0;
}

}  // namespace
}  // namespace quorvel::bench

int main(int argc, char** argv) { return quorvel::bench::Main(argc, argv); }
