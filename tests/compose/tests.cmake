# The compact composer's tests decode mask items with libtiff, render compact pages with poppler
# and mupdf, and read them with tesseract.
moxcv2_add_test_dir(compose LIBS tiff)
