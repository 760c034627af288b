#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/models/contract.h"
#include "core/models/value.h"
#include "core/ports/template_engine.h"
#include "jinja/value.h"

namespace tembro {

/// The template form of parsed contract data: mappings keep their order, sets
/// become lists, dates and timestamps their Python text ("2024-01-31",
/// "2024-01-31 10:00:00+00:00"). Integers beyond 64 bits become floats.
jinja::Value to_template_value(const Value& value);

/// The same conversion for a long list of similar items (or the items of a
/// sequence, built one at a time): equal short texts are shared between items.
/// A sequence is converted once and keeps its conversion for as long as it lives.
jinja::Value to_template_list(const Value& list);
jinja::Value to_template_list(const ValueSequence& sequence);

/// A record whose fields read as attributes (`entry.module`), built once from
/// named template values.
jinja::Value make_record(std::string type_name, std::vector<std::pair<std::string, jinja::Value>> fields);

/// An operation as templates read it (`operation.operation_id`,
/// `operation.contract.method`); fields are converted when read, not copied up front.
jinja::Value operation_value(std::shared_ptr<const Operation> operation);
jinja::Value endpoint_contract_value(std::shared_ptr<const EndpointContract> contract);

/// A variable of a template context in the engine's terms: data by
/// to_template_value, operations by operation_value.
jinja::Value template_variable_value(const TemplateVariable& variable);

}  // namespace tembro
