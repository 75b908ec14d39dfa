// feed/records.cc - a record's texts finished, all at once, for a record that is reported.
#include "feed/records.h"

#include <utility>

Release FinishRelease(PendingRelease&& pending) {
  return Release{FinishText(std::move(pending.Tag)), FinishText(std::move(pending.Content)),
                 FinishText(std::move(pending.URL)), pending.Date};
}

Commit FinishCommit(PendingCommit&& pending) {
  return Commit{FinishText(std::move(pending.Title)), FinishText(std::move(pending.URL)), pending.Date};
}
