# Planned changes, endpoint filters, removal planning, the safe writer and the formatters.
tembro_unit_test(planning DEPS tembro_services tembro_platform)
