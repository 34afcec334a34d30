# The layout tests check the reduced page runs against leptonica's rank reduction as well.
moxcv2_add_test_dir(layout LIBS lept)
