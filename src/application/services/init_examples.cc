/*
 * Holds the starter YAML contracts as string literals and lists them with the root and relative
 * path each is written to. The init service walks the list in create mode and writes an example
 * only where no file exists yet. The search operation refers to two of the shared models, and one
 * of those refers to the third, so names, paths and references have to change together.
 */
#include "application/services/init_examples.h"

namespace tembro {

namespace {

// The raw literal is the file's exact content: text starts right after the opening parenthesis, so
// there is no blank first line, and the last line break ends the file. Indentation inside it is
// YAML structure and must not follow the C++ layout.
constexpr std::string_view HEALTH = R"(method: GET
path: /v1/health
auth: public
intent: read
access_pattern: cached
description: Returns health status.
response:
  status: 200
  body:
    type: object
    properties:
      status:
        type: string
        required: true
errors:
  - code: INTERNAL_ERROR
    http_status: 500
    body:
      type: object
      properties:
        error_code:
          type: string
          required: true
        message:
          type: string
          required: true
)";

// Both `$ref` values pair a folder below the shared models root with a model's `name`:
// `common.PaginationRequest` is the model in `common/pagination_request.yaml`.
constexpr std::string_view USERS_SEARCH = R"(method: POST
path: /v1/users/search
auth: bearer
intent: read
access_pattern: imperative
description: Searches users with shared request and response models.
request:
  body:
    $ref: common.PaginationRequest
response:
  status: 200
  body:
    $ref: users.SearchUsersResponse
errors:
  - code: INTERNAL_ERROR
    http_status: 500
    body:
      type: object
      properties:
        error_code:
          type: string
          required: true
        message:
          type: string
          required: true
)";

constexpr std::string_view PAGINATION_REQUEST = R"(contract_type: shared_model
name: PaginationRequest
description: Shared request model used by list and search endpoints.
model:
  type: object
  properties:
    page:
      type: integer
      required: true
    size:
      type: integer
      required: true
)";

constexpr std::string_view USER_SUMMARY = R"(contract_type: shared_model
name: UserSummary
description: Shared user projection returned by search endpoints.
model:
  type: object
  properties:
    id:
      type: string
      required: true
    email:
      type: string
      required: true
)";

// The `items` property is an array whose elements refer to `users.UserSummary`, so this example
// depends on that one being present.
constexpr std::string_view SEARCH_USERS_RESPONSE = R"(contract_type: shared_model
name: SearchUsersResponse
description: Shared response payload for user search.
model:
  type: object
  properties:
    items:
      type: array
      required: true
      items:
        $ref: users.UserSummary
    total:
      type: integer
      required: true
)";

}  // namespace

// Built once, on the first call, and kept until the program ends, so callers may hold the
// reference. The views in it point to literals and never dangle.
const std::vector<InitExampleFile>& init_example_files() {
  static const std::vector<InitExampleFile> files{
      {ExampleRoot::kContracts, "system/health.yaml", HEALTH},
      {ExampleRoot::kContracts, "users/search.yaml", USERS_SEARCH},
      {ExampleRoot::kSharedModels, "common/pagination_request.yaml", PAGINATION_REQUEST},
      {ExampleRoot::kSharedModels, "users/user_summary.yaml", USER_SUMMARY},
      {ExampleRoot::kSharedModels, "users/search_users_response.yaml", SEARCH_USERS_RESPONSE},
  };
  return files;
}

}  // namespace tembro
