# The interface tests bind the test-double modules of modules/testdoubles at run time.
moxcv2_add_test_dir(interface)
add_dependencies(test_interface td_tdall td_tdnothird td_tdwrongname td_kvw47 td_wtlumhid td_zlrt
  td_wtqxvmal td_wtlumhid_refusing wtlumhid)
