# JPEG codec tests: libjpeg (in-process decoding) and the cjpeg/djpeg tools are the oracles.
moxcv2_add_test_dir(jpeg LIBS jpeg turbojpeg)
