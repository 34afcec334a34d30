# Page-intake tests read back Flate image parts with zlib and drive the example host.
moxcv2_add_test_dir(intake LIBS z)
add_dependencies(test_intake moxconv)
