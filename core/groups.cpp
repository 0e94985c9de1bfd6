/*
 * Instantiates the 64-bit kernels and defines their does-not-fit error.
 */
#include "core/groups.h"

#include "core/group_kernels.h"

namespace kestrune {

Error wideCountsNeeded() {
  return Error{"the cases of a binding do not fit 64-bit counts"};
}

bool needsWideCounts(const Error& error) {
  // The message text alone identifies this error, so it must stay unique.
  return error.message == wideCountsNeeded().message;
}

KESTRUNE_GROUPS_FOR(std::int64_t)

}  // namespace kestrune
