// interface/placeholder_ocr.h: PLACEHOLDER for the OCR engine drivers' unbinding until they land.
#pragma once
#include <cstdint>

// Closes the side text file (its warning dropped) and unbinds both OCR engines; 0.
int32_t OCR_unbindEngines();
