# Records, the value tree, text helpers, baseline ref rules and port interfaces.
tembro_module(tembro_foundation DIRS src/core/models src/core/text src/core/ports src/core/rules/baseline src/application/dto
              DEPS PkgConfig::ICU OpenSSL::Crypto nlohmann_json::nlohmann_json)
tembro_unit_test(foundation DEPS tembro_foundation)
