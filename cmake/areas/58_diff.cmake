# The diff service: generated tree, scaffold and the planning pipeline, against in-memory ports.
tembro_unit_test(diff DEPS tembro_services tembro_baseline_sources tembro_contracts tembro_templates)
