// pdf/placeholder_textlayer.cpp: stands in for the text layer until it is built: a page with OCR
// results is written without its invisible text, as when the layer cannot be made.
#include "pdf/pdfw_page.h"

int32_t PDFW_writeTextLayerStream(PDFWCTX*, PAGEINFO*, const uint8_t*, uint64_t) { return 0; }
