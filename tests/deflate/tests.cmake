moxcv2_add_test_dir(deflate LIBS z)
