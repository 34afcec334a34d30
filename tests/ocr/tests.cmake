# The OCR driver with engine doubles, and MOXD_execOCR with the real engine modules on text
# rendered at test time (ImageMagick), against the tesseract command line.
moxcv2_add_test_dir(ocr)
if(TARGET zlrt)
  add_dependencies(test_ocr zlrt wtqxvmal)
endif()
