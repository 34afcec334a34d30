/* tests/layout/pages/leptpeer.c: layout_leptpeer, leptonica's page segmentation of a PBM page as
 * a peer for scorepage.py: the halftone mask gives pictures (kind 4), the text-block mask text
 * blocks (kind 1) whose line count is the number of text-line mask components centred in them.
 * Leptonica's segmentation is made for 300 ppi, so the page is brought near 300 ppi first (rank
 * reductions by 2, then a binary scale) and the boxes are scaled back.
 *   layout_leptpeer PAGE.pbm DPI > OUT.json
 * Prints records in the layout of layout_daofdump's JSON ("source": "leptonica"); no reading
 * order (order 0), no rules or tables. Test peer only: never linked into the library. */
#include <leptonica/allheaders.h>
#include <stdio.h>
#include <stdlib.h>

static void printBoxes(BOXA* boxa, int kind, double k, BOXA* lines, int* id, int* first) {
  int n = boxa ? boxaGetCount(boxa) : 0;
  for (int i = 0; i < n; ++i) {
    int x, y, w, h, count = 0;
    boxaGetBoxGeometry(boxa, i, &x, &y, &w, &h);
    for (int j = 0; lines && j < boxaGetCount(lines); ++j) {
      int lx, ly, lw, lh;
      boxaGetBoxGeometry(lines, j, &lx, &ly, &lw, &lh);
      int cx = lx + lw / 2, cy = ly + lh / 2;
      if (cx >= x && cx < x + w && cy >= y && cy < y + h) ++count;
    }
    printf(
        "%s  {\"id\": %d, \"kind\": %d, \"box\": [%d, %d, %d, %d], \"parent\": 1, "
        "\"order\": 0, \"children\": 0",
        *first ? "" : ",\n", ++*id, kind, (int)(x * k), (int)(y * k), (int)(w * k + 0.5),
        (int)(h * k + 0.5));
    if (kind == 1)
      printf(", \"direction\": \"horizontal\", \"lines\": %d, \"reverse\": false", count);
    printf("}");
    *first = 0;
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: layout_leptpeer PAGE.pbm DPI\n");
    return 2;
  }
  int dpi = atoi(argv[2]);
  setMsgSeverity(L_SEVERITY_NONE);
  PIX* page = pixRead(argv[1]);
  if (!page || pixGetDepth(page) != 1 || dpi < 50 || dpi > 2400) {
    fprintf(stderr, "layout_leptpeer: %s is not a 1-bit page, or the dpi is off\n", argv[1]);
    return 2;
  }
  int width = pixGetWidth(page), height = pixGetHeight(page);
  PIX* pix = pixClone(page);
  double at = dpi;
  while (at >= 500) {
    PIX* half = pixReduceRankBinary2(pix, 1, NULL);
    pixDestroy(&pix);
    pix = half;
    at /= 2;
  }
  if (at < 200) {
    PIX* twice = pixExpandBinaryPower2(pix, 2);
    pixDestroy(&pix);
    pix = twice;
    at *= 2;
  }
  if (at != 300) {
    PIX* scaled = pixScaleBinary(pix, (float)(300.0 / at), (float)(300.0 / at));
    pixDestroy(&pix);
    pix = scaled;
  }
  double k = (double)width / pixGetWidth(pix);
  PIX *halftone = NULL, *lines = NULL, *blocks = NULL;
  int ok = pix && pixGetRegionsBinary(pix, &halftone, &lines, &blocks, NULL) == 0;
  printf(
      "{\"format\": \"moxcv2-layout-records 1\", \"source\": \"leptonica\", \"status\": \"%s\", "
      "\"width\": %d, \"height\": %d, \"dpi\": %d, \"records\": [\n"
      "  {\"id\": 1, \"kind\": 14, \"box\": [0, 0, %d, %d], \"parent\": 0, \"order\": 0, "
      "\"children\": 0}",
      ok ? "ok" : "failed", width, height, dpi, width, height);
  int id = 1, first = 0;
  if (ok) {
    BOXA* pictures = halftone ? pixConnCompBB(halftone, 8) : NULL;
    BOXA* lineBoxes = lines ? pixConnCompBB(lines, 8) : NULL;
    BOXA* blockBoxes = blocks ? pixConnCompBB(blocks, 8) : NULL;
    printBoxes(blockBoxes, 1, k, lineBoxes, &id, &first);
    printBoxes(pictures, 4, k, NULL, &id, &first);
    boxaDestroy(&pictures);
    boxaDestroy(&lineBoxes);
    boxaDestroy(&blockBoxes);
  }
  printf("]}\n");
  pixDestroy(&halftone);
  pixDestroy(&lines);
  pixDestroy(&blocks);
  pixDestroy(&pix);
  pixDestroy(&page);
  return ok ? 0 : 1;
}
