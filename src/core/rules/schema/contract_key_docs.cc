/*
 * Maps a contract section and a key to the text that explains the key, using a constant table
 * searched from top to bottom. The section is part of the lookup because one key name can mean
 * different things in different places. There is no mutable state, so lookups can come in any
 * order and from several threads.
 */
#include "core/rules/schema/contract_key_docs.h"

namespace tembro {
namespace {

// One row of the table. Section and key identify it together: `body` has separate rows under
// request, response and error item. The views point at string literals, which live as long as the
// program, so a returned text never dangles; filling a row from a temporary string would break
// that.
struct KeyDoc {
  ContractSection section;
  std::string_view key;
  std::string_view text;
};

using S = ContractSection;

// Rows are grouped by section for the reader only, as the lookup does not depend on their order. A
// second row with the same section and key would never be reached. Ranges and allowed values here,
// such as 400 to 599, are plain text that enforces nothing, so a change to the matching check
// needs a change here too. Where a text is split over two literals, the first must end in a space
// or the words run together.
constexpr KeyDoc KEY_DOCS[] = {
    {S::kOperation, "contract_type", "The kind of contract file: `operation` (the default) or `shared_model`."},
    {S::kOperation, "method", "HTTP method of the operation; any letter case, stored upper-case."},
    {S::kOperation, "path",
     "Route path starting with `/`; placeholders in braces, each declared as a property of `request.path`."},
    {S::kOperation, "auth", "Authentication mode: `public` or `bearer`."},
    {S::kOperation, "description", "What the operation does; shown in the OpenAPI documentation."},
    {S::kOperation, "summary", "A one-line summary; accepted for the reader and not generated."},
    {S::kOperation, "intent", "`read` or `write`: whether the operation changes state."},
    {S::kOperation, "access_pattern",
     "How the operation reaches its data; must suit the intent (for example `cached` only for reads)."},
    {S::kOperation, "request", "Request fragments: `path`, `query` and `body`, each a schema node."},
    {S::kOperation, "response", "The success response: `status` and `content` (or the older `body`)."},
    {S::kOperation, "errors", "Error responses the operation may return; may be empty."},
    {S::kOperation, "local_models", "Models used only by this operation: name to schema node."},

    {S::kRequest, "path", "Path parameters: an object node with one property per route placeholder."},
    {S::kRequest, "query", "Query parameters: an object node."},
    {S::kRequest, "body", "The request body: a schema node."},

    {S::kResponse, "status", "Success HTTP status, 100 to 599."},
    {S::kResponse, "content", "The success body: `media_type` and `schema`."},
    {S::kResponse, "body", "Older form of the success body, always `application/json`; prefer `content`."},

    {S::kResponseContent, "media_type", "Media type of the success body, such as `application/json`."},
    {S::kResponseContent, "schema", "Schema node of the success body."},

    {S::kErrorItem, "code", "Error code in UPPER_SNAKE_CASE, unique within the operation."},
    {S::kErrorItem, "http_status", "HTTP status of the error, 400 to 599."},
    {S::kErrorItem, "body", "Schema node of the error body."},
    {S::kErrorItem, "example", "Short form of `body.example`."},

    {S::kSchemaNode, "type", "Type of the value; required unless the node is a `$ref` node."},
    {S::kSchemaNode, "properties", "For `type: object`: property name to a schema node or to `$ModelName` shorthand."},
    {S::kSchemaNode, "items", "For `type: array`: the element's schema node or `$ModelName` shorthand."},
    {S::kSchemaNode, "required", "On a property's node: the property must be present."},
    {S::kSchemaNode, "nullable", "The value may also be null."},
    {S::kSchemaNode, "enum", "The allowed values; not empty."},
    {S::kSchemaNode, "format", "A format hint; `binary` marks file content."},
    {S::kSchemaNode, "description", "What the value means; shown in the OpenAPI documentation."},
    {S::kSchemaNode, "example", "An example value; it must fit the node."},
    {S::kSchemaNode, "$ref",
     "Reference to a model: a shared model key such as `common.Page`, or a model name. A `$ref` node holds only "
     "`$ref`, `required` and `description`."},

    {S::kSharedModel, "contract_type", "Must be `shared_model` for a shared model file."},
    {S::kSharedModel, "name", "The model's name; its key is the file's directory and this name."},
    {S::kSharedModel, "description", "What the model represents."},
    {S::kSharedModel, "model", "The model's schema node."},
};

}  // namespace

// Asking for `body` under kErrorItem skips the request and response rows and gives "Schema node of
// the error body.". Asking for `method` under kRequest gives an empty view, although kOperation
// has that key. Keys match exactly, including letter case.
std::string_view contract_key_description(ContractSection section, std::string_view key) {
  for (const KeyDoc& doc : KEY_DOCS) {
    // The cheap enum comparison comes first, so key text is compared only within the wanted
    // section.
    if (doc.section == section && doc.key == key) return doc.text;
  }
  // This view has a null data pointer, so test it with empty() and do not pass data() to code that
  // expects a C string.
  return {};
}

}  // namespace tembro
