# End-to-end runs of the example host: pages in, documents out, checked with the peer tools.
moxcv2_add_test_dir(e2e)
add_dependencies(test_e2e moxconv wtlumhid)
