# Baseline snapshots and the release-state lifecycle, tested against real git
# repositories and files made by the tests.
tembro_unit_test(baseline DEPS tembro_services tembro_generation tembro_contracts)
