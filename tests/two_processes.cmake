# Read by ctest after the discovered tests are defined: the tests that run
# two quarnel-sim processes side by side take two of its -j slots.
foreach(test IN LISTS quarnel_e2e_tests_TESTS quarnel_board_binary_tests_TESTS)
    if(test MATCHES "^Runs/(ExactPolls|TraceIdentity)\\.")
        set_tests_properties("${test}" PROPERTIES PROCESSORS 2)
    endif()
endforeach()
