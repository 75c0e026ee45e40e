// Helpers shared by the fuzz targets: a private temporary folder that lives
// as long as the fuzzing process, and whole-file writes into it.
//
// Targets that hand their input to code that reads files write it to a file
// here; the folder is made on first use and removed when the process ends,
// so parallel fuzzing processes never share a path.
#ifndef QUORVEL_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define QUORVEL_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::fuzz {

// The process's own temporary folder, ending without "/".
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    static std::string to_remove;
    to_remove = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(to_remove, ignored);
    });
    return pattern;
  }();
  return folder;
}

// ScratchFolder() + "/" + name.
inline std::string ScratchFile(std::string_view name) {
  return ScratchFolder() + "/" + std::string(name);
}

// Replaces the file at `path` with exactly `bytes`; aborts when it cannot,
// because a target that silently reads a stale file fuzzes nothing.
inline void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

// Stops the process with a message when `condition` is false: a broken
// property is a finding just as a crash is.
#define QUORVEL_FUZZ_CHECK(condition, what)                                         \
  do {                                                                              \
    if (!(condition)) {                                                             \
      std::fprintf(stderr, "%s:%d: property broken: %s (%s)\n", __FILE__, __LINE__, \
                   #condition, what);                                               \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

}  // namespace quorvel::fuzz

#endif  // QUORVEL_TESTS_FUZZ_FUZZ_SUPPORT_H_
