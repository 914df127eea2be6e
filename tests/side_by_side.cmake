# Read by ctest after the discovered tests are defined: the tests that run
# several quarnel-sim processes side by side take one of its -j slots for
# each.
#
# ctest starts the costliest tests first and fills each freed slot with the
# next test that fits in one, so a test that needs several free slots at once
# waits for the end of the suite unless it starts among the first. The long
# ones' COST (a scheduling hint, its seconds on a quiet machine times its
# slots; measured costs would go into ctest's record in its place and grow
# run by run) starts them beside the longest tests, at the start.
set(quarnel_side_by_side_seconds
    "Runs/TraceIdentity.BoardBinaryAndInProcessHostGiveTheSameTrace/selftest=6"
    "Runs/SameOutput.BoardBinaryGivesTheHostBuildsOutputWithAndWithoutShortcuts/selftest=3.5"
    "Runs/SameOutput.BoardBinaryGivesTheHostBuildsOutputWithAndWithoutShortcuts/stress=1.6"
    "Runs/ExactPolls.SkippingPollsChangesNoOutput/stress_5s=2"
    "CpuTime/CpuClock.SlowsTheDemoDown/stress=5"
    "CpuTime/CpuClock.SlowsTheDemoDown/music=3.5")
foreach(test IN LISTS quarnel_e2e_tests_TESTS quarnel_board_binary_tests_TESTS)
    set(processors 1)
    if(test MATCHES "^Runs/ExactPolls\\." OR test MATCHES "^CpuTime/CpuClock\\.")
        set(processors 2)
    elseif(test MATCHES "^Runs/TraceIdentity\\.")
        set(processors 3) # host, stores fast and slow
    elseif(test MATCHES "^Runs/SameOutput\\.")
        set(processors 3) # host and four ways, three at a time
    endif()
    if(processors GREATER 1)
        set_tests_properties("${test}" PROPERTIES PROCESSORS ${processors})
        foreach(entry IN LISTS quarnel_side_by_side_seconds)
            if(entry MATCHES "^(.*)=([0-9]+)\\.?([0-9]?)$" AND CMAKE_MATCH_1 STREQUAL test)
                math(EXPR tenths "(${CMAKE_MATCH_2} * 10 + 0${CMAKE_MATCH_3}) * ${processors}")
                math(EXPR whole "${tenths} / 10")
                math(EXPR part "${tenths} % 10")
                set_tests_properties("${test}" PROPERTIES COST "${whole}.${part}")
            endif()
        endforeach()
    endif()
endforeach()
