# Image-preparation tests; leptonica serves as the independent peer for quarter turns.
moxcv2_add_test_dir(imageprep LIBS lept)
