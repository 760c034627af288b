// yaml-dump FILE: prints the data of the loaded contract document as one line
// of typed JSON, so the reader can be compared with a reference loader:
//   null, true/false, texts          as JSON
//   integers                         {"int": "<decimal>"}
//   floats                           {"float": "<shortest repr: 1.0, 1e+16, 9e-05, inf, nan>"}
//   dates, timestamps                {"date": "YYYY-MM-DD"}, {"timestamp": "<ISO 8601>"}
//   binary                           {"bytes": "<base64>"}
//   lists, omap and pairs            arrays (a pair is a two-element array)
//   sets                             {"set": [...]} sorted by each element's JSON text
//   mappings                         {"map": [[key, value], ...]} in order
//   a parse error                    {"error": "<text>"}
// Exits 0 for all of these; 2 when the file cannot be read.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "core/models/python_text.h"
#include "core/text/json_writer.h"
#include "core/text/python_float.h"
#include "infrastructure/contracts/yaml_contract_loader.h"

namespace {

using tembro::Value;
using tembro::ValueKind;

void append_json_string(std::string& out, std::string_view text) {
  out += tembro::to_json(Value::text(std::string(text)), tembro::JsonStyle::output);
}

std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

void tagged(std::string& out, std::string_view tag, std::string_view text) {
  out += "{\"";
  out += tag;
  out += "\":";
  append_json_string(out, text);
  out += '}';
}

void write(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null:
      out += "null";
      break;
    case ValueKind::Bool:
      out += v.as_bool() ? "true" : "false";
      break;
    case ValueKind::Int:
      tagged(out, "int", v.int_decimal());
      break;
    case ValueKind::Float:
      tagged(out, "float", tembro::python_float_repr(v.as_float()));
      break;
    case ValueKind::Text:
      append_json_string(out, v.as_text());
      break;
    case ValueKind::Date:
      tagged(out, "date", tembro::iso_date_text(v.as_date()));
      break;
    case ValueKind::Timestamp:
      tagged(out, "timestamp", tembro::iso_timestamp_text(v.as_timestamp()));
      break;
    case ValueKind::Bytes:
      tagged(out, "bytes", base64(v.as_bytes()));
      break;
    case ValueKind::List:
      out += '[';
      for (std::size_t i = 0; i < v.items().size(); ++i) {
        if (i) out += ',';
        write(out, v.items()[i]);
      }
      out += ']';
      break;
    case ValueKind::Set: {
      std::vector<std::string> elements;
      for (const Value& item : v.items()) {
        std::string text;
        write(text, item);
        elements.push_back(std::move(text));
      }
      std::sort(elements.begin(), elements.end());
      out += "{\"set\":[";
      for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i) out += ',';
        out += elements[i];
      }
      out += "]}";
      break;
    }
    case ValueKind::Map:
      out += "{\"map\":[";
      for (std::size_t i = 0; i < v.entries().size(); ++i) {
        if (i) out += ',';
        out += '[';
        write(out, v.entries()[i].first);
        out += ',';
        write(out, v.entries()[i].second);
        out += ']';
      }
      out += "]}";
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: yaml-dump FILE\n");
    return 2;
  }
  std::filesystem::path file(argv[1]);
  tembro::ContractDocument document;
  try {
    document = tembro::read_contract_document(file.parent_path(), file.filename());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "yaml-dump: %s\n", e.what());
    return 2;
  }
  std::string out;
  if (document.parse_error) {
    tagged(out, "error", *document.parse_error);
  } else {
    write(out, *document.data);
  }
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
