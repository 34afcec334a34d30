// tests/daof/daof_test.cpp: the DAOF checker and walkers on sound and damaged DAOFs, the
// page-only DAOF and the grid size rule.
#include <gtest/gtest.h>

#include <vector>

#include "daof_build.h"
#include "layout/daof.h"
#include "platform/le.h"

namespace {

// Packs three blocks into the 96 spare bytes: 592 to 620 and 620 to 644 chained on record index 1,
// then 644 to 676 on the table at index 6. Each block takes 16 bytes ahead of its body, so a
// changed body size means moving every later offset by hand.
std::vector<uint8_t> sampleWithBlocks() {
  std::vector<uint8_t> d = buildDaof(sampleTree(), 96);
  // The 12 is the record count of sampleTree(); the first block starts right behind the last
  // record, at 592.
  const uint32_t base = 16 + 48 * 12;
  addBlock(d, 1, base, DAOF_BLOCK_OCR, 12);        // text result
  addBlock(d, 1, base + 28, DAOF_BLOCK_OCR, 8);    // a second block in the same chain
  addBlock(d, 6, base + 52, DAOF_BLOCK_GRID, DAOF_gridBodyBytes(1, 2));
  return d;
}

TEST(Daof, SoundDaofsPassEveryCheck) {
  std::vector<uint8_t> d = sampleWithBlocks();
  EXPECT_EQ(DAOF_check(d.data(), d.size(), DAOF_CHECK_ALL), DAOF_OK);
  std::vector<uint8_t> page(DAOF_PAGE_ONLY_BYTES);
  ASSERT_EQ(DAOF_writePageOnly(page.data(), page.size(), 16, 2, 200), 0);
  EXPECT_EQ(DAOF_check(page.data(), page.size(), DAOF_CHECK_ALL), DAOF_OK);
}

TEST(Daof, PageOnlyDaofHasNoChildren) {
  // Larger than the 64 bytes written, so the 0xEE fill shows any write past the end.
  std::vector<uint8_t> page(70, 0xEE);
  EXPECT_EQ(DAOF_writePageOnly(page.data(), 63, 16, 2, 200), -101);
  ASSERT_EQ(DAOF_writePageOnly(page.data(), page.size(), 1700, 2200, 200), 0);
  const std::vector<uint8_t> expect = {
      64, 0, 0, 0, 1, 0, 0xA4, 0x06, 0x98, 0x08, 200, 0, 3, 0, 0, 0,  // header
      1,  0, 0, 0, 0, 0, 0xA4, 0x06, 0x98, 0x08, 14,  0, 0, 0, 0, 0,  // id 1, box, kind 14
      0,  0, 0, 0, 0, 0, 0,    0,    0,    0,    0,   0, 0, 0, 0, 0,  //
      0,  0, 0, 0, 0, 0, 0,    0,    0,    0,    0,   0, 0, 0, 0, 0,  // child count 0
  };
  EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 64), expect);
  EXPECT_EQ(page[64], 0xEE);
}

TEST(Daof, GridBodySize) {
  // 4 + 4*2 + 3*2 is 18, padded to 20; the 2 by 2 grid below comes to exactly 16 and gets no
  // padding.
  EXPECT_EQ(DAOF_gridBodyBytes(3, 2), 20u);  // length, 4 columns, 3 rows, one zero word
  EXPECT_EQ(DAOF_gridBodyBytes(2, 2), 16u);
  EXPECT_EQ(DAOF_gridBodyBytes(1, 1), 12u);
}

// One overwrite of a sound DAOF: `value` goes to byte offset `at`, and DAOF_check with `flags`
// must then answer `rc`.
struct Damage {
  const char* name;
  uint32_t at;
  uint32_t value;
  uint32_t bytes;  // 2 or 4
  uint32_t flags;
  int32_t rc;
};

TEST(Daof, DamagedDaofsAreRejected) {
  const std::vector<uint8_t> good = sampleWithBlocks();
  const uint32_t base = 16 + 48 * 12;
  const uint32_t used = static_cast<uint32_t>(good.size());
  const uint32_t text = 16 + 48;  // record 2 (index 1)
  // Flags 0 still covers the header and the record count: 40 records would need 1936 bytes of 688.
  // With 6 children the page runs out of records, with 4 the last text is left over. The wrong
  // parent, 1, is an existing id, but that text sits in the picture with id 3. Offset used - 8 is
  // aligned and inside the buffer, yet too near the end for a block.
  const Damage cases[] = {
      {"used below the header", 0, 8, 4, 0, DAOF_BAD_HEADER},
      {"used past the buffer", 0, used + 4, 4, 0, DAOF_BAD_HEADER},
      {"records past the used size", 4, 40, 2, 0, DAOF_BAD_RECORDS},
      {"page counts one child too many", 16 + 32, 6, 2, DAOF_CHECK_TREE, DAOF_BAD_TREE},
      {"page counts one child too few", 16 + 32, 4, 2, DAOF_CHECK_TREE, DAOF_BAD_TREE},
      {"table promises a third cell", 16 + 48 * 6 + 36, 3, 2, DAOF_CHECK_TREE, DAOF_BAD_TREE},
      {"id out of order", text, 7, 2, DAOF_CHECK_IDS, DAOF_BAD_TREE},
      {"parent not the container", 16 + 48 * 3 + 14, 1, 2, DAOF_CHECK_IDS, DAOF_BAD_TREE},
      {"block inside the records", text + 24, 64, 4, DAOF_CHECK_BLOCKS, DAOF_BAD_BLOCK},
      {"block past the end", text + 24, used - 8, 4, DAOF_CHECK_BLOCKS, DAOF_BAD_BLOCK},
      {"block misaligned", text + 24, base + 2, 4, DAOF_CHECK_BLOCKS, DAOF_BAD_BLOCK},
      {"body before its block", base + 4, base, 4, DAOF_CHECK_BLOCKS, DAOF_BAD_BLOCK},
      {"body inside an earlier block", base + 28 + 4, base + 16, 4, DAOF_CHECK_BLOCKS, DAOF_BAD_BLOCK},
      {"body length past the end", base + 16, 4000, 4, DAOF_CHECK_BLOCKS, DAOF_BAD_BLOCK},
      {"body length 0", base + 16, 0, 4, DAOF_CHECK_BLOCKS, DAOF_BAD_BLOCK},
      {"chain back to itself", base + 28 + 8, base, 4, DAOF_CHECK_BLOCKS, DAOF_BAD_BLOCK},
  };
  for (const Damage& c : cases) {
    std::vector<uint8_t> d = good;
    // A 2-byte write leaves the neighbouring field intact, so only the intended one is damaged.
    if (c.bytes == 2) wrLe16(d.data() + c.at, static_cast<uint16_t>(c.value));
    else wrLe32(d.data() + c.at, c.value);
    EXPECT_EQ(DAOF_check(d.data(), d.size(), c.flags), c.rc) << c.name;
    // The undamaged bytes must pass under the same flags, which ties the rejection to the
    // overwrite.
    EXPECT_EQ(DAOF_check(good.data(), good.size(), c.flags), DAOF_OK) << c.name;
  }
  // One byte short of the 16-byte header.
  EXPECT_EQ(DAOF_check(good.data(), 15, 0), DAOF_BAD_HEADER);
  EXPECT_EQ(DAOF_check(nullptr, 64, 0), DAOF_BAD_HEADER);
}

TEST(Daof, NestingDeeperThanTheBoundIsRejected) {
  for (const uint32_t levels : {DAOF_TREE_DEPTH_MAX, DAOF_TREE_DEPTH_MAX + 1}) {
    // Each area holds the next and the last holds the text, so the leaf lies one below `levels`
    // containers and does not count towards the bound.
    std::vector<TestRecord> recs(levels, TestRecord{DAOF_KIND_AREA, 1});
    recs.push_back(TestRecord{DAOF_KIND_TEXT, 0});
    const std::vector<uint8_t> d = buildDaof(recs);
    EXPECT_EQ(DAOF_check(d.data(), d.size(), DAOF_CHECK_ALL),
              levels <= DAOF_TREE_DEPTH_MAX ? DAOF_OK : DAOF_BAD_TREE)
        << levels;
  }
}

TEST(Daof, BlockWalkVisitsTheChainInOrder) {
  const std::vector<uint8_t> d = sampleWithBlocks();
  // Collects block offsets from the start of the DAOF, not type values.
  std::vector<uint32_t> types;
  auto visit = [](const uint8_t* daof, uint32_t block, void* ctx) -> int32_t {
    static_cast<std::vector<uint32_t>*>(ctx)->push_back(block);
    // A nonzero answer ends the walk and becomes its result, as the 5 below shows.
    return rdLe32(daof + block) == 99 ? 5 : 0;
  };
  EXPECT_EQ(DAOF_walkBlocks(d.data(), 1, visit, &types), 0);
  const uint32_t base = 16 + 48 * 12;
  EXPECT_EQ(types, (std::vector<uint32_t>{base, base + 28}));
  types.clear();
  EXPECT_EQ(DAOF_walkBlocks(d.data(), 0, visit, &types), 0);
  EXPECT_TRUE(types.empty());
  // Index 12 is one past the last record.
  EXPECT_EQ(DAOF_walkBlocks(d.data(), 12, visit, &types), DAOF_BAD_RECORDS);
  std::vector<uint8_t> stop = d;
  wrLe32(stop.data() + base, 99);
  EXPECT_EQ(DAOF_walkBlocks(stop.data(), 1, visit, &types), 5);
  std::vector<uint8_t> loop = d;
  // Points the second block's next link back at the first; the walk has to notice the cycle
  // itself, even with no visitor.
  wrLe32(loop.data() + base + 28 + 8, base);
  EXPECT_EQ(DAOF_walkBlocks(loop.data(), 1, nullptr, nullptr), DAOF_BAD_BLOCK);
}

}  // namespace
