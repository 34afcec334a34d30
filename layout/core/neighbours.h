// layout/core/neighbours.h: the neighbour finder. For every object of a sorted DA_OBJARRAY it
// finds the nearest left, right, upper and lower neighbour among the other objects and the
// rules of two rule lists, with a signed distance (a cost: the gap, plus three times the gap on
// the other axis for a candidate off to the side), an overlap measure and relation bits, in one
// sweep over the array: each object's backward walk ends where earlier objects lie more than
// the vertical search distance above it.
//
// Fields written per object: the four neighbour links; dist[left, right, lower, upper]
// (1000 when none was found); overlap[left, right, lower] (rows or columns shared, or the
// object's height + 1 / width + 1 when the neighbour is a rule); relation bits 0x01 / 0x02
// left (has one / of the object's class), 0x04 / 0x08 right, 0x10 / 0x20 up, 0x40 / 0x80 down.
// Callers clear the links and relation bits first (OBU_resetNeighbours).
//
// NBR_findRuleNeighbours is the variant for character components: candidates are judged
// against the object's centre, with tolerances of about a quarter of its own size.
//
// Exported: NBR_findNeighbours, NBR_findRuleNeighbours.
#pragma once
#include <cstdint>

#include "layout/core/objects.h"

inline constexpr int16_t NBR_NONE_DISTANCE = 1000;

// `slot1` is slot 1 of a DA_OBJARRAY sorted by (y1, x1); hRules and vRules may be null. The
// rule lists are sorted by top (horizontal) and left edge (vertical) and stay sorted.
void NBR_findNeighbours(DA_CTX* ctx, DA_OBJ** slot1, uint16_t hDist, uint16_t vDist,
                        DA_OBJLIST* hRules, DA_OBJLIST* vRules);
void NBR_findRuleNeighbours(DA_CTX* ctx, DA_OBJ** slot1, uint16_t hDist, uint16_t vDist,
                            DA_OBJLIST* hRules, DA_OBJLIST* vRules);
