// The raw SDK client of the server tests, built into these tests too.
#include "service/tests/sdk/udp_test_client_fixture.cpp"
