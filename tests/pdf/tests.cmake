moxcv2_add_test_dir(pdf LIBS z jpeg)
add_dependencies(test_pdf wtlumhid)
