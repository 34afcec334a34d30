# The colour-layer tests decode every layer's G4 mask with libtiff and render the layer set
# through the PDF page writer.
moxcv2_add_test_dir(csep LIBS tiff)
