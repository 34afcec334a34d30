# JPEG codec tests: libjpeg (in-process decoding) and the cjpeg/djpeg/jpegtran tools are the
# oracles; TurboJPEG gives the reference quality of the encoder. The decoder's libFuzzer harness
# is in tests/fuzz.
moxcv2_add_test_dir(jpeg LIBS jpeg turbojpeg)
