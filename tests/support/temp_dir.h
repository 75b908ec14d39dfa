// tests/support/temp_dir.h - a private scratch directory for one test.
// Created fresh under $TMPDIR (or /tmp) and removed with everything in it on destruction.
// A failure to create it ends the test program: no test can run sensibly without one.
#pragma once

#include <string>
#include <string_view>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The directory's absolute path, without a trailing slash.
  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string Join(std::string_view name) const;

 private:
  std::string path_;
};

/// Writes `content` to `path` (created or truncated); false when that fails.
[[nodiscard]] bool WriteFile(const std::string& path, std::string_view content);

/// The whole content of `path`; "" and *ok false when it cannot be read.
std::string ReadFile(const std::string& path, bool* ok = nullptr);
