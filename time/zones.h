// time/zones.h - where zones come from: the tz database by name, TZif files, and the local zone.
// The one place below report/ that reads the environment and files. TZ is read at the first LocalZone() and
// the zone kept; each zone file is read at most once and kept by path, for the life of the process.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "time/time_zone.h"

/// True for database names made of [A-Za-z0-9_+-] segments joined by single slashes.
bool IsSafeZoneName(std::string_view name);

/// The tz database zone called `name`, or nullptr when there is none or the name is unsafe.
std::shared_ptr<const TimeZone> LoadZone(std::string_view name);

/// The zone in the TZif file at `path`, or nullptr when it cannot be read.
std::shared_ptr<const TimeZone> LoadZoneFile(const std::string& path);

/// The machine's local zone: the zone, file or POSIX rule TZ names, else /etc/localtime when TZ is
/// unset, else UTC; a TZ that names nothing usable gives UTC.
std::shared_ptr<const TimeZone> LocalZone();

/// Forgets the cached local zone and zone files, so a changed TZ takes effect.
void ResetLocalZoneForTesting();
