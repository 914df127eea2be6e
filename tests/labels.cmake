# Read by ctest after the discovered tests are defined: each test's group, as
# the README names them, so that `ctest -L models` runs the model tests.
# The unit tests' binary also holds the board models' own tests, told apart
# by their suites.
set(quarnel_model_suites FlushCheck ModelFault PanelModel PanelTiming Report SpiClockLimit
    SsiClock SsiFieldNotes SsiFigures SsiStatus SsiStatusChange VirtualClock PollSkip Hang
    HangSpan BusLog VcdWriter ScanOut TeWire TeWireTest)
list(APPEND quarnel_model_suites PollRun StillStore StillStoreRecorded StillStoreFault)
list(JOIN quarnel_model_suites "|" quarnel_model_suites)
foreach(test IN LISTS quarnel_unit_tests_TESTS)
    if(test MATCHES "^([^/]*/)?(${quarnel_model_suites})\\.")
        set_tests_properties("${test}" PROPERTIES LABELS models)
    else()
        set_tests_properties("${test}" PROPERTIES LABELS unit)
    endif()
endforeach()
foreach(group_target IN ITEMS unit:port unit:gfx unit:frontend unit:gdb_server
                              end-to-end:e2e end-to-end:recordings board-binary:board_binary
                              board-binary:gdb docs:docs)
    string(REPLACE ":" ";" group_target "${group_target}")
    list(GET group_target 0 group)
    list(GET group_target 1 target)
    foreach(test IN LISTS quarnel_${target}_tests_TESTS)
        set_tests_properties("${test}" PROPERTIES LABELS ${group})
    endforeach()
endforeach()
