#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "application/dto/contract_test_result.h"
#include "core/ports/config_loader.h"
#include "core/ports/contract_document_loader.h"
#include "core/ports/contract_loader.h"
#include "core/ports/http_client.h"

namespace tembro {

/// What `test` is asked to do.
struct ContractTestOptions {
  /// Operation ids or globs over ids and contract paths; none selects every operation.
  std::vector<std::string> operations;
  /// Sent as `Authorization: Bearer ...` to bearer operations; never reported.
  std::optional<std::string> bearer_token;
};

/// Holds a running server to the contracts: reads them as `mock` does, plans
/// each selected operation's cases and sends them one after another through
/// the client, judging every answer against the contract.
class ContractTestService {
 public:
  ContractTestService(const ContractLoaderPort& contract_loader, const ContractDocumentLoaderPort& document_loader,
                      const ConfigLoaderPort& config_loader, const HttpClientPort& client)
      : contract_loader_(contract_loader),
        document_loader_(document_loader),
        config_loader_(config_loader),
        client_(client) {}

  /// `project_dir` is absolute. Invalid contracts give their findings and no
  /// cases; patterns that select nothing give no cases either.
  ContractTestRun run(const std::filesystem::path& project_dir, const ContractTestOptions& options) const;

 private:
  const ContractLoaderPort& contract_loader_;
  const ContractDocumentLoaderPort& document_loader_;
  const ConfigLoaderPort& config_loader_;
  const HttpClientPort& client_;
};

}  // namespace tembro
