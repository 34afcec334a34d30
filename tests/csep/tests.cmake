# The colour-layer tests decode every layer's G4 mask with libtiff.
moxcv2_add_test_dir(csep LIBS tiff)
