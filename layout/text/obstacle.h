// layout/text/obstacle.h: the obstacle test every merge of text across a distance asks first.
// It looks at the union box of the two objects' tops and answers blocked when a picture,
// figure or rule, the ink of the enclosing region, a text block only partly inside, or a line
// that cannot be taken along lies in it. Objects wholly inside are hung on the chain link of
// the first top, so that the merge that follows takes them in as well; lines and loose objects
// sticking out of the space enlarge it, and the larger space is examined again.
//
// Exported (layout/text/obstacle.cpp): BMG_isBlocked, BMG_boxMeetsObstacle,
// BMG_listHasObstacle, BMG_textInTheWay, BMG_linesInTheWay, BMG_looseInTheWay,
// BMG_lineMayCross.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

// 1 blocked, 0 clear; *wholeFlag (optional) 1 when a text block lies wholly inside.
int32_t BMG_isBlocked(DA_CTX* ctx, DA_AREA* area, DA_OBJ* a, DA_OBJ* b, DA_REGION* region,
                      uint16_t* wholeFlag);
// `box` null: the union of A and B.
int32_t BMG_boxMeetsObstacle(DA_CTX* ctx, DA_AREA* area, DA_OBJ* A, DA_OBJ* B,
                             const DA_BOX16* box, DA_REGION* region);
int32_t BMG_listHasObstacle(DA_CTX* ctx, DA_OBJ* A, DA_OBJ* B, const DA_BOX16& box,
                            const DA_OBJLIST* list);
int32_t BMG_textInTheWay(DA_CTX* ctx, DA_AREA* area, DA_OBJ* A, DA_OBJ* B, DA_REGION* region,
                         uint16_t* wholeFlag);
int32_t BMG_linesInTheWay(DA_CTX* ctx, DA_OBJLIST* lineList, DA_OBJ* A, DA_OBJ* B, bool* grown,
                          DA_BOX16* box);
int32_t BMG_looseInTheWay(DA_CTX* ctx, DA_AREA* area, DA_OBJ* A, DA_OBJ* B, DA_REGION* region,
                          DA_BOX16* box);
int32_t BMG_lineMayCross(DA_CTX* ctx, DA_OBJ* X, DA_OBJ* A, DA_OBJ* B);
