# Tests of the shared test support itself.
tarvik_add_test(NAME support_tests SOURCES tests/support/AllocationCounterTest.cpp)
