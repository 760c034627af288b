// bench-generation-records [N]: builds the segment index and every record the
// planner asks for (registry entry, bridge contract, three transport models,
// compatibility fingerprint) for N and 4N operations, and prints the processor
// time of each run and their ratio. Linear work grows about 4x; a ratio above
// 6 is reported and makes the exit status 1.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/rules/generation/fingerprints.h"
#include "core/rules/generation/transport.h"
#include "core/text/json_reader.h"

namespace {

using namespace tembro;

// Builds operations that share one response, error list and query and differ in id, path and file,
// so a larger count means more operations, not bigger ones. For i = 100 the domain is domain3, the
// id domain3_get_item_100 and the path /domain3/items/{item_id}/100.
std::vector<Operation> make_operations(int count) {
  const Value response = parse_json(
      R"({"type": "object", "properties": {"id": {"type": "string"}, "items": {"type": "array", "items": "$shared.Item"}},
          "example": {"id": "x", "items": []}})");
  // The entries mix a whole-number status with an inline body, a text status with a body
  // reference, and an entry with neither body nor example.
  const Value errors = parse_json(R"([
      {"code": "not_found", "http_status": 404, "example": {"detail": "gone"}, "body": {"type": "object"}},
      {"code": "conflict", "http_status": "409", "body": "$errors.Conflict"},
      {"code": "bad", "http_status": 400}])");
  const Value query = parse_json(R"({"limit": {"type": "integer"}, "cursor": {"type": "string"}})");
  std::vector<Operation> operations;
  operations.reserve(count);
  for (int i = 0; i < count; ++i) {
    // There are at most 97 domains, so larger counts fill each one further: about 103 operations
    // per domain at 10000.
    const std::string domain = "domain" + std::to_string(i % 97);
    const std::string stem = "get_item_" + std::to_string(i);
    Operation operation;
    operation.operation_id = domain + "_" + stem;
    operation.contract_relpath = domain + "/" + stem + ".yaml";
    EndpointContract& contract = operation.contract;
    contract.method = "GET";
    contract.path = "/" + domain + "/items/{item_id}/" + std::to_string(i);
    contract.auth = i % 2 ? "bearer" : "public";
    contract.description = "Item " + std::to_string(i);
    contract.response_status = 200;
    contract.response_body = response;
    contract.errors.assign(errors.items().begin(), errors.items().end());
    contract.request_query = query;
    operations.push_back(std::move(operation));
  }
  return operations;
}

// Operations and the deprecated map are made before the clock starts, so the time covers only the
// index and the records. The sizes are summed and printed, which keeps each result in use.
double run(int count) {
  const std::vector<Operation> operations = make_operations(count);
  DeprecatedOperations deprecated;
  for (int i = 0; i < count; i += 10) deprecated.emplace(operations[i].operation_id, 1 + i % 5);
  const std::clock_t start = std::clock();
  std::size_t total = 0;
  // Built once per run, inside the timed part, and then shared by all operations.
  const TransportSegmentIndex index = build_transport_segment_index(operations);
  for (const Operation& operation : operations) {
    total += build_registry_entry(operation, deprecated, index).size();
    total += build_bridge_contract(operation, deprecated, index).size();
    for (std::string_view kind : MODEL_KINDS) total += build_transport_model(operation, kind, deprecated).size();
    total += compatibility_contract_fingerprint(operation).size();
  }
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  std::printf("n=%d: %.3f s (%zu fields)\n", count, seconds, total);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  const double small = run(n);
  const double large = run(4 * n);
  // A first run too short for the clock to measure gives ratio 0, which avoids a division by zero
  // and counts as a pass. Runs of 0.5 s and 3.5 s give 7.00x and status 1.
  const double ratio = small > 0 ? large / small : 0;
  std::printf("growth at 4n: %.2fx%s\n", ratio, ratio > 6 ? " !" : "");
  return ratio > 6 ? 1 : 0;
}
