// layout/core/components.h: connected-component extraction, the step after the run sources:
// a rectangle of the working page read row by row becomes a tree of DA_REGIONs under a root.
#pragma once
#include <cstdint>

#include "layout/core/runs.h"

// 1, or -6 when the pool ran out; the root region goes to *root.
int32_t LAE_extractComponents(DA_CTX* ctx, DA_EXTRACTDESC* desc, DA_RUNSOURCE source,
                              DA_REGION** root);
