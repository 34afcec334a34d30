// interface/placeholder_ocr.cpp: PLACEHOLDER for the OCR engine drivers' unbinding: the side text
// file is closed and the engines bound at open are released through the module layer.
#include "interface/placeholder_ocr.h"

#include "interface/job.h"
#include "interface/txo.h"

int32_t OCR_unbindEngines() {
  JOBSTATE& job = JOB_get();
  if (job.sideText) TXO_closeSideFile(&job.sideText, nullptr);
  DLL_unbindOcrEngines(&job.engine1, &job.engine2);
  return 0;
}
