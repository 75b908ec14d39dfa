// time/zones.cc - where zones come from: the tz database by name, TZif files, and the local zone.
#include "time/zones.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/ascii.h"

namespace {

constexpr const char* kZoneInfoDir = "/usr/share/zoneinfo";
constexpr const char* kLocalTimeFile = "/etc/localtime";
// A TZif file of the real database is a few kilobytes; anything this large is not a zone.
constexpr size_t kMaxZoneFileBytes = size_t{4} << 20;

std::optional<std::string> ReadSmallFile(const std::string& path) {
  // Non-blocking, so that the open itself returns: a FIFO (as TZ or at a zone's path) would
  // otherwise wait for a writer for ever. A regular file reads as usual either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  // Only regular files: a device such as /dev/zero would never end, a FIFO never begin.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) <= kMaxZoneFileBytes) {
    std::string data;
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        out = std::move(data);
        break;
      }
      data.append(buf, static_cast<size_t>(n));
      if (data.size() > kMaxZoneFileBytes) break;
    }
  }
  ::close(fd);
  return out;
}

std::mutex& FileCacheMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::shared_ptr<const TimeZone>>& FileCache() {
  static std::map<std::string, std::shared_ptr<const TimeZone>> cache;
  return cache;
}
std::mutex& LocalZoneMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<const TimeZone>& CachedLocalZone() {
  static std::shared_ptr<const TimeZone> zone;
  return zone;
}

std::shared_ptr<const TimeZone> UtcZone() {
  static const std::shared_ptr<const TimeZone> utc = std::make_shared<const TimeZone>(TimeZone::Utc());
  return utc;
}

std::shared_ptr<const TimeZone> ReadLocalZone() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) {
    if (auto zone = LoadZoneFile(kLocalTimeFile)) return zone;
    return UtcZone();
  }
  std::string_view name(tz);
  const bool file_only = !name.empty() && name.front() == ':';
  if (file_only) name.remove_prefix(1);
  if (name.empty()) return UtcZone();
  std::shared_ptr<const TimeZone> zone =
      name.front() == '/' ? LoadZoneFile(std::string(name)) : LoadZone(name);
  if (zone) return zone;
  if (!file_only) {
    Result<TimeZone> rule_zone = TimeZone::FromPosixRule(name);
    if (rule_zone.Ok()) return std::make_shared<const TimeZone>(std::move(*rule_zone));
  }
  // A TZ that names no zone, no readable file and no rule means UTC.
  return UtcZone();
}

}  // namespace

bool IsSafeZoneName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  char prev = '/';
  for (char c : name) {
    if (c == '/') {
      if (prev == '/') return false;
    } else if (!IsAsciiAlnum(c) && c != '_' && c != '+' && c != '-') {
      // Dots are refused outright, so neither "." nor ".." can climb out of the database.
      return false;
    }
    prev = c;
  }
  return true;
}

std::shared_ptr<const TimeZone> LoadZoneFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(FileCacheMutex());
  auto& cache = FileCache();
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  std::shared_ptr<const TimeZone> zone;
  if (std::optional<std::string> bytes = ReadSmallFile(path)) {
    Result<TimeZone> parsed = TimeZone::FromTzif(*bytes);
    if (parsed.Ok()) zone = std::make_shared<const TimeZone>(std::move(*parsed));
  }
  cache.emplace(path, zone);
  return zone;
}

std::shared_ptr<const TimeZone> LoadZone(std::string_view name) {
  if (!IsSafeZoneName(name)) return nullptr;
  return LoadZoneFile(std::string(kZoneInfoDir) + "/" + std::string(name));
}

std::shared_ptr<const TimeZone> LocalZone() {
  std::lock_guard<std::mutex> lock(LocalZoneMutex());
  std::shared_ptr<const TimeZone>& zone = CachedLocalZone();
  if (!zone) zone = ReadLocalZone();
  return zone;
}

void ResetLocalZoneForTesting() {
  {
    std::lock_guard<std::mutex> lock(LocalZoneMutex());
    CachedLocalZone().reset();
  }
  std::lock_guard<std::mutex> lock(FileCacheMutex());
  FileCache().clear();
}
