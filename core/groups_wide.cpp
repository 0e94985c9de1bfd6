// The kernels of groups.h for wide counts (group_kernels.h says why apart).

#include "core/group_kernels.h"

namespace kestrune {

KESTRUNE_GROUPS_FOR(WideCount)

}  // namespace kestrune
