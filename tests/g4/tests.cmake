# The G4 tests check our streams against libtiff's Group 4 encoder and decode them with libtiff.
moxcv2_add_test_dir(g4 LIBS tiff)
