# The YAML 1.1 reader, contract vocabularies and operation identity, and contract file loading.
tembro_module(tembro_yaml DIRS src/infrastructure/yaml DEPS tembro_foundation PkgConfig::YAML)
tembro_module(tembro_contract_rules DIRS src/core/rules/contracts DEPS tembro_foundation)
tembro_module(tembro_contracts DIRS src/infrastructure/contracts
              DEPS tembro_yaml tembro_contract_rules tembro_schema tembro_platform)
tembro_unit_test(yaml DEPS tembro_contracts)
