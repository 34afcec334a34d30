// tests/readorder/readorder_test.cpp: the reading-order entry, its arena and region tree: result
// codes with the DAOF left byte-identical, the renumbered records after a successful call, and
// the tree steps (child sort, depth-first numbering, re-sort) on DAOFs with given order keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../daof/daof_build.h"
#include "layout/daof.h"
#include "platform/le.h"
#include "readorder/rdo_tree.h"
#include "readorder/readorder.h"

namespace {

// Drives the reading-order code from two sides. The entry tests build a DAOF in a byte vector,
// pass it to RDO_orderDaof with a blank page image and a work buffer, then compare bytes or hand
// the result to expectRenumbered. The tree tests bypass that entry and use orderByKeys, which runs
// the single steps on keys already stored in the records, so the expected order can be worked out
// by hand. In several tests the x field tags a record, because an ordering must carry it along
// unchanged.
struct Page {
  // 80 bytes a row at 8 pixels a byte give the width of 640, for 480 rows.
  std::vector<uint8_t> bits = std::vector<uint8_t>(80 * 480, 0);
  IMGDESC img{};
  Page() {
    // The descriptor points into this object's own vector, so a copied Page would still refer to
    // the pixels of the original.
    img.pixels = bits.data();
    img.stride = 80;
    img.width = 640;
    img.height = 480;
    img.xdpi = img.ydpi = 200;
    img.format = MOXC_FMT_BILEVEL;
  }
};

uint16_t field(const std::vector<uint8_t>& d, uint32_t i, uint32_t at) {
  return rdLe16(DAOF_record(d.data(), i) + at);
}

// Records with id, order and parent cleared, sorted, to compare what an ordering kept.
std::vector<std::vector<uint8_t>> recordSet(const std::vector<uint8_t>& d) {
  std::vector<std::vector<uint8_t>> out;
  for (uint32_t i = 0; i < DAOF_count(d.data()); ++i) {
    std::vector<uint8_t> r(DAOF_record(d.data(), i), DAOF_record(d.data(), i) + 48);
    // An ordering may rewrite these three fields, so zeroing them leaves what must survive. The
    // sort below then cancels the moves, while a lost, doubled or altered record still shows.
    for (uint32_t at : {DAOF_R_ID, DAOF_R_ORDER, DAOF_R_PARENT}) wrLe16(r.data() + at, 0);
    out.push_back(r);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ReadOrderArena, AlignmentBoundsAndEnds) {
  alignas(8) uint8_t buf[256];
  EXPECT_EQ(RDO_arenaCreate(nullptr, 256), nullptr);
  // The header alone takes 48 bytes, so a buffer of that size has nothing left to hand out and is
  // refused.
  EXPECT_EQ(RDO_arenaCreate(buf, 48), nullptr);
  EXPECT_EQ(RDO_arenaCreate(buf + 1, 56), nullptr);  // 7 bytes lost at the start: 48 left
  RDO_ARENA* a = RDO_arenaCreate(buf + 1, 100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(a), buf + 8);
  EXPECT_EQ(a->start, reinterpret_cast<uintptr_t>(buf + 56));
  // The end is rounded down to the 8-byte grid: buf + 1 + 100 is buf + 101, which becomes buf +
  // 96.
  EXPECT_EQ(a->end, reinterpret_cast<uintptr_t>(buf + 96));

  a = RDO_arenaCreate(buf, sizeof buf);
  ASSERT_NE(a, nullptr);
  void* h1 = RDO_arenaTakeHigh(a, 10);
  void* h2 = RDO_arenaTakeHigh(a, 8);
  void* l1 = RDO_arenaTakeLow(a, 3);
  ASSERT_TRUE(h1 && h2 && l1);
  // Sizes are rounded up to multiples of 8: 10 bytes take 16 from the top, and the next 8 put h2
  // at 24 below the end.
  EXPECT_EQ(static_cast<uint8_t*>(h1), buf + 256 - 16);
  EXPECT_EQ(static_cast<uint8_t*>(h2), buf + 256 - 24);
  EXPECT_EQ(static_cast<uint8_t*>(l1), buf + 48);
  // After the 48-byte header, 24 high bytes and 8 low bytes, 176 bytes remain, so asking for 177
  // has to fail.
  EXPECT_EQ(RDO_arenaTakeLow(a, 256 - 48 - 24 - 8 + 1), nullptr);
  EXPECT_EQ(RDO_arenaFreeHigh(a, h1, 10), 1);  // not the newest
  EXPECT_EQ(RDO_arenaFreeHigh(a, h2, 8), 0);
  EXPECT_EQ(RDO_arenaFreeHigh(a, h1, 10), 0);
  EXPECT_EQ(RDO_arenaFreeLow(a, l1, 3), 0);
  // The block has already gone back and the low end is empty, so a second release is refused.
  EXPECT_EQ(RDO_arenaFreeLow(a, l1, 3), 1);
  // Rounding this size up to a multiple of 8 would wrap to 0, so a size check made on the rounded
  // value would let it through.
  EXPECT_EQ(RDO_arenaTakeHigh(a, ~0ull), nullptr);
}

struct EntryCase {
  const char* name;
  int32_t rc;
};

// The codes tell the causes apart: -3 for a missing image or DAOF, -4 for a work buffer that is
// missing or too small, -6 for records that do not form a valid tree.
TEST(ReadOrderEntry, FailuresLeaveTheDaofByteIdentical) {
  Page page;
  std::vector<uint8_t> work(1 << 20);
  const std::vector<uint8_t> sample = buildDaof(sampleTree());
  std::vector<uint8_t> d = sample;
  EXPECT_EQ(RDO_orderDaof(nullptr, 0, work.data(), work.size(), DAOF_of(d.data())), -3);
  EXPECT_EQ(RDO_orderDaof(&page.img, 0, work.data(), work.size(), nullptr), -3);
  EXPECT_EQ(RDO_orderDaof(&page.img, 0, nullptr, work.size(), DAOF_of(d.data())), -4);
  EXPECT_EQ(RDO_orderDaof(&page.img, 0, work.data(), 64, DAOF_of(d.data())), -4);
  // Room for the arena and a few nodes, not for the whole tree.
  const uint64_t few = sizeof(RDO_ARENA) + 4 * sizeof(RDO_TREENODE);
  EXPECT_EQ(RDO_orderDaof(&page.img, 0, work.data(), few, DAOF_of(d.data())), -4);
  // One comparison covers the five calls above, since d is not reset between them.
  EXPECT_EQ(d, sample);

  struct Bad {
    const char* name;
    uint32_t record, at;
    uint16_t value;
    int32_t rc;
  };
  const Bad cases[] = {
      {"kind 16 deep in the tree", 8, DAOF_R_KIND, 16, -6},
      {"kind 16 as the page", 0, DAOF_R_KIND, 16, -6},
      {"page promises a sixth child", 0, DAOF_R_AREA_CHILDREN, 6, -6},
      {"page accounts for four of five", 0, DAOF_R_AREA_CHILDREN, 4, -6},
      {"picture promises past the last record", 2, DAOF_R_FIGURE_CHILDREN, 60000, -6},
      {"table promises past the last record", 6, DAOF_R_TABLE_CELLS, 12, -6},
      {"page alone", 0, DAOF_R_AREA_CHILDREN, 0, -6},
  };
  for (const Bad& c : cases) {
    // Starting from a fresh sample keeps the damage to one 16-bit field, so no case can cause or
    // hide the result of the next.
    d = sample;
    wrLe16(DAOF_record(d.data(), c.record) + c.at, c.value);
    const std::vector<uint8_t> before = d;
    EXPECT_EQ(RDO_orderDaof(&page.img, 0, work.data(), work.size(), DAOF_of(d.data())), c.rc)
        << c.name;
    EXPECT_EQ(d, before) << c.name;
  }
  d = sample;
  wrLe16(d.data() + DAOF_H_COUNT, 200);  // records past the used size
  const std::vector<uint8_t> before = d;
  EXPECT_EQ(RDO_orderDaof(&page.img, 0, work.data(), work.size(), DAOF_of(d.data())), -6);
  EXPECT_EQ(d, before);

  // A chain of containers with one child each, closed by a text leaf. The child counts add up, so
  // the depth is what gets it refused.
  std::vector<TestRecord> deep(DAOF_TREE_DEPTH_MAX + 1, TestRecord{DAOF_KIND_FIGURE, 1});
  deep.front().kind = DAOF_KIND_AREA;
  deep.push_back(TestRecord{DAOF_KIND_TEXT, 0});
  d = buildDaof(deep);
  const std::vector<uint8_t> deepBefore = d;
  EXPECT_EQ(RDO_orderDaof(&page.img, 0, work.data(), work.size(), DAOF_of(d.data())), -6);
  EXPECT_EQ(d, deepBefore);
}

TEST(ReadOrderEntry, PageOnlyDaofIsLeftAsItIs) {
  Page page;
  std::vector<uint8_t> work(1 << 16);
  std::vector<uint8_t> d(DAOF_PAGE_ONLY_BYTES);
  ASSERT_EQ(DAOF_writePageOnly(d.data(), d.size(), 640, 480, 200), 0);
  const std::vector<uint8_t> before = d;
  // 1 reports that there was nothing to order, as distinct from 0 for a DAOF that was renumbered.
  EXPECT_EQ(RDO_orderDaof(&page.img, 0, work.data(), work.size(), DAOF_of(d.data())), 1);
  EXPECT_EQ(d, before);
}

// What every successful ordering leaves, whatever order it chose.
void expectRenumbered(const std::vector<uint8_t>& d, const std::vector<uint8_t>& before) {
  EXPECT_EQ(DAOF_check(d.data(), d.size(), DAOF_CHECK_ALL), DAOF_OK);  // pre-order, ids, parents
  EXPECT_EQ(recordSet(d), recordSet(before));
  EXPECT_EQ(std::memcmp(d.data(), before.data(), 16), 0);
  uint16_t place = 1;
  for (uint32_t i = 0; i < DAOF_count(d.data()); ++i) {
    const uint16_t kind = field(d, i, DAOF_R_KIND);
    // Kinds 14 and 15 take no place and hold 0; the other records count up from 1 in record order.
    // Kinds 14, 1, 14, 1 would read 0, 1, 0, 2.
    const uint16_t expect = kind == 14 || kind == 15 ? 0 : place++;
    EXPECT_EQ(field(d, i, DAOF_R_ORDER), expect) << i;
  }
}

TEST(ReadOrderEntry, SuccessRenumbersInPreOrder) {
  Page page;
  std::vector<uint8_t> work(1 << 20);
  std::vector<uint8_t> d = buildDaof(sampleTree());
  // Ids and parents as a careless producer might leave them: all rewritten by the call.
  for (uint32_t i = 0; i < DAOF_count(d.data()); ++i) {
    uint8_t* r = DAOF_record(d.data(), i);
    // A distinct x for each record lets recordSet tell apart records that are otherwise equal.
    wrLe16(r + DAOF_R_X, static_cast<uint16_t>(10 * i));
    wrLe16(r + DAOF_R_ID, static_cast<uint16_t>(900 - i));
    wrLe16(r + DAOF_R_PARENT, 77);
  }
  const std::vector<uint8_t> before = d;
  // Confirms that the ids really are broken first; otherwise the same check after the call would
  // prove nothing.
  ASSERT_NE(DAOF_check(d.data(), d.size(), DAOF_CHECK_IDS), DAOF_OK);
  ASSERT_EQ(RDO_orderDaof(&page.img, 0, work.data(), work.size(), DAOF_of(d.data())), 0);
  expectRenumbered(d, before);
  EXPECT_EQ(field(d, 0, DAOF_R_KIND), 14);

  // A work size of 0 is refused, whatever the buffer; a work buffer off the 8-byte grid loses
  // its first bytes.
  std::vector<uint8_t> big(RDO_DEFAULT_WORK_BYTES + 1);
  std::vector<uint8_t> d0 = before;
  EXPECT_EQ(RDO_orderDaof(&page.img, 0, big.data(), 0, DAOF_of(d0.data())), -4);
  EXPECT_EQ(d0, before);
  ASSERT_EQ(RDO_orderDaof(&page.img, 0, big.data() + 1, big.size() - 1, DAOF_of(d0.data())), 0);
  expectRenumbered(d0, before);
}

// Runs the tree steps on the DAOF's own order fields as keys.
int32_t orderByKeys(std::vector<uint8_t>& d) {
  std::vector<uint8_t> work(1 << 20);
  RDO_ARENA* a = RDO_arenaCreate(work.data(), work.size());
  // The root shares the arena with the nodes built below it, and work lives until the function
  // returns, so the tree stays valid through all the steps.
  auto* root = static_cast<RDO_TREENODE*>(RDO_arenaTakeHigh(a, sizeof(RDO_TREENODE)));
  int32_t rc = RDO_buildTree(d.data(), root, a);
  if (rc != 0) return rc;
  // The order of steps matters: numbering follows the child lists as the sort left them, storing
  // copies the places into the records, and RDO_renumberRecords gets just the DAOF, so it depends
  // on those stored fields.
  if (RDO_sortChildLists(root, a) != 0) return -4;
  RDO_numberDepthFirst(root);
  if (RDO_storeOrderKeys(root) != 0) return -5;
  return RDO_renumberRecords(d.data());
}

std::vector<uint16_t> xs(const std::vector<uint8_t>& d) {
  std::vector<uint16_t> out;
  for (uint32_t i = 0; i < DAOF_count(d.data()); ++i) out.push_back(field(d, i, DAOF_R_X));
  return out;
}

struct KeyCase {
  const char* name;
  std::vector<TestRecord> recs;  // x tags the record
  std::vector<uint16_t> expect;  // x in the new record order
};

TEST(ReadOrderTree, DepthFirstNumberingFollowsTheKeys) {
  // In the first case the page's children x 1, 2 and 3 have keys 3, 1 and 2. Sorted, x 2 leads,
  // then container x 3 with its own child x 4 right behind it, then x 1: 0, 2, 3, 4, 1. In the
  // table case the text keys 9 and 4 lie in different cells and do not compete, and the cells,
  // both of key 0, keep their record order.
  const KeyCase cases[] = {
      {"leaves and a container interleave by key",
       {{14, 3, 0, 0}, {1, 0, 3, 1}, {1, 0, 1, 2}, {5, 1, 2, 3}, {1, 0, 0, 4}},
       {0, 2, 3, 4, 1}},
      {"an area of key 0 follows the text beside it",
       {{14, 2, 0, 0}, {14, 1, 0, 1}, {1, 0, 0, 2}, {1, 0, 5, 3}},
       {0, 3, 1, 2}},
      {"equal keys put the container first",
       {{14, 2, 0, 0}, {1, 0, 2, 1}, {5, 0, 2, 2}},
       {0, 2, 1}},
      {"equal leaf keys keep their record order",
       {{14, 4, 0, 0}, {1, 0, 7, 1}, {1, 0, 7, 2}, {1, 0, 7, 3}, {1, 0, 7, 4}},
       {0, 1, 2, 3, 4}},
      {"a table's cells sort inside the table",
       {{14, 1, 0, 0}, {13, 2, 1, 1}, {14, 1, 0, 2}, {1, 0, 9, 3}, {14, 1, 0, 4}, {1, 0, 4, 5}},
       {0, 1, 2, 3, 4, 5}},
  };
  for (const KeyCase& c : cases) {
    std::vector<uint8_t> d = buildDaof(c.recs);
    const std::vector<uint8_t> before = d;
    ASSERT_EQ(orderByKeys(d), 0) << c.name;
    EXPECT_EQ(xs(d), c.expect) << c.name;
    expectRenumbered(d, before);
  }
}

TEST(ReadOrderTree, LongChildListsSortStably) {
  // From 256 entries on the child sort merges; equal keys must keep their record order.
  std::vector<TestRecord> recs = {{14, 300, 0, 0}};
  // The keys run 1, 3, 5, 2, 4 and repeat, so 60 records share each key, and x numbers the records
  // from 1. Key 1 belongs to x 1, 6, 11 and so on, so the result must begin 0, 1, 6, 11.
  for (uint16_t i = 0; i < 300; ++i)
    recs.push_back(TestRecord{1, 0, static_cast<uint16_t>(1 + (i * 7) % 5), static_cast<uint16_t>(i + 1)});
  std::vector<uint8_t> d = buildDaof(recs);
  ASSERT_EQ(orderByKeys(d), 0);
  std::vector<TestRecord> expect(recs.begin() + 1, recs.end());
  std::stable_sort(expect.begin(), expect.end(),
                   [](const TestRecord& a, const TestRecord& b) { return a.order < b.order; });
  std::vector<uint16_t> want = {0};
  for (const TestRecord& r : expect) want.push_back(r.x);
  EXPECT_EQ(xs(d), want);
}

TEST(ReadOrderTree, RenumberingRefusesOrderFieldsThatAreNoPermutation) {
  std::vector<uint8_t> d = buildDaof({{14, 2}, {1, 0}, {1, 0}});
  // Each number packs two order fields, the low byte for record 1 and the high byte for record 2:
  // 0x0101 gives 1 and 1, 0x0302 gives 2 and 3 where two places exist.
  for (uint16_t orders : {0x0101, 0x0302}) {  // a repeated place; a place past the count
    std::vector<uint8_t> bad = d;
    wrLe16(DAOF_record(bad.data(), 1) + DAOF_R_ORDER, orders & 0xFF);
    wrLe16(DAOF_record(bad.data(), 2) + DAOF_R_ORDER, orders >> 8);
    const std::vector<uint8_t> before = bad;
    EXPECT_EQ(RDO_renumberRecords(bad.data()), -6);
    EXPECT_EQ(bad, before);
  }
  // Now a valid permutation that swaps the two texts: the one tagged x 11 asks for place 2, moves
  // from record 1 to record 2 and gets id 3 there, as ids count from 1 at the page.
  wrLe16(DAOF_record(d.data(), 1) + DAOF_R_ORDER, 2);
  wrLe16(DAOF_record(d.data(), 2) + DAOF_R_ORDER, 1);
  wrLe16(DAOF_record(d.data(), 1) + DAOF_R_X, 11);
  ASSERT_EQ(RDO_renumberRecords(d.data()), 0);
  EXPECT_EQ(field(d, 2, DAOF_R_X), 11);
  EXPECT_EQ(field(d, 2, DAOF_R_ID), 3);
  EXPECT_EQ(field(d, 2, DAOF_R_ORDER), 2);
}

}  // namespace
