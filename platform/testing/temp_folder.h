// Test-only helpers: a fresh temporary folder per test, and an environment
// variable set for the life of a scope. Linked only by tests.
#ifndef QUORVEL_PLATFORM_TESTING_TEMP_FOLDER_H_
#define QUORVEL_PLATFORM_TESTING_TEMP_FOLDER_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::testing {

// Makes a new folder under the system's temporary folder and removes it,
// with everything in it, when destroyed.
class TempFolder final {
 public:
  explicit TempFolder(std::string_view prefix = "quorvel");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / relative, as a string.
  std::string File(std::string_view relative) const;
  // Writes `content` to path() / relative, creating parent folders.
  void Write(std::string_view relative, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// Sets (or, with std::nullopt, unsets) one environment variable and restores
// its previous state when destroyed.
class ScopedEnv final {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Reads a whole file as bytes; "" when it cannot be read.
std::string Slurp(const std::filesystem::path& file);

}  // namespace quorvel::testing

#endif  // QUORVEL_PLATFORM_TESTING_TEMP_FOLDER_H_
