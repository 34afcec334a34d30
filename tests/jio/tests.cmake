# JPEG glue and JPEG page tests: libjpeg makes and reads JPEGs in-process; djpeg, qpdf and
# poppler check the files and PDFs; the example host takes a .jpg page.
moxcv2_add_test_dir(jio LIBS jpeg)
add_dependencies(test_jio moxconv)
