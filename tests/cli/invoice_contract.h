#pragma once

// The contract and configuration shared by the command-line tests of diff and gen.

#include <string>

namespace tembro::testing {

/// Generation into `gen/`, no formatter, no scaffold: the smallest project
/// configuration that `diff` and `gen` can run on.
inline constexpr const char* PLAIN_GEN_CONFIG =
    "[generator]\n"
    "generated_dir = \"gen\"\n"
    "postprocess = \"none\"\n"
    "scaffold = false\n";

/// `config` with its formatter setting `"none"` turned into `postprocess`
/// (which may carry further lines of the section).
inline std::string with_postprocess(std::string config, const std::string& postprocess) {
  config.replace(config.find("\"none\""), 6, postprocess);
  return config;
}

/// GET /invoices/{invoice_id}, bearer, one declared error.
inline constexpr const char* INVOICE_CONTRACT =
    "method: GET\n"
    "path: /invoices/{invoice_id}\n"
    "auth: bearer\n"
    "description: Get invoice\n"
    "intent: read\n"
    "access_pattern: imperative\n"
    "request:\n"
    "  path:\n"
    "    type: object\n"
    "    properties:\n"
    "      invoice_id:\n"
    "        type: string\n"
    "        required: true\n"
    "response:\n"
    "  status: 200\n"
    "  body:\n"
    "    type: object\n"
    "    properties:\n"
    "      invoice_id:\n"
    "        type: string\n"
    "errors:\n"
    "  - code: INVOICE_NOT_FOUND\n"
    "    http_status: 404\n";

}  // namespace tembro::testing
