# Records, the value tree, text helpers and port interfaces.
tembro_module(tembro_foundation DIRS src/core/models src/core/text src/core/ports src/application/dto
              DEPS PkgConfig::ICU OpenSSL::Crypto)
tembro_unit_test(foundation DEPS tembro_foundation)
