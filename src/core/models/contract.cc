/*
 * Builds a contract's response description as an ordered mapping of media type and schema.
 */
#include "core/models/contract.h"

namespace tembro {

Value EndpointContract::response_content() const {
  return Value::map(
      {{Value::text("media_type"), Value::text(response_media_type)}, {Value::text("schema"), response_body}});
}

}  // namespace tembro
