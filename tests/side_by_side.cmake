# Read by ctest after the discovered tests are defined: the tests that run
# several quarnel-sim processes side by side take one of its -j slots for
# each.
foreach(test IN LISTS quarnel_e2e_tests_TESTS quarnel_board_binary_tests_TESTS)
    if(test MATCHES "^Runs/ExactPolls\\." OR test MATCHES "^CpuTime/CpuClock\\.")
        set_tests_properties("${test}" PROPERTIES PROCESSORS 2)
    elseif(test MATCHES "^Runs/TraceIdentity\\.")
        set_tests_properties("${test}" PROPERTIES PROCESSORS 3) # host, stores fast and slow
    elseif(test MATCHES "^Runs/SameOutput\\.")
        set_tests_properties("${test}" PROPERTIES PROCESSORS 3) # host and four ways, three at a time
    endif()
endforeach()
