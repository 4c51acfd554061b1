#!/usr/bin/python3
"""Turns docs/openapi.yaml into the compact JSON that GET /openapi.json answers, and into a C++
source that holds those bytes, so the server neither parses YAML nor reads a file at run time.

usage: openapi_json.py DOCUMENT.yaml OUT.json OUT.cpp
"""
import datetime
import json
import sys

import yaml


def refuse_non_json(node, where="#"):
    # YAML reads unquoted dates as dates; the document must say what it means as JSON would.
    if isinstance(node, dict):
        for key, value in node.items():
            if not isinstance(key, str):
                sys.exit(f"openapi_json: key {key!r} under {where} is not a string; quote it")
            refuse_non_json(value, f"{where}/{key}")
    elif isinstance(node, list):
        for i, value in enumerate(node):
            refuse_non_json(value, f"{where}/{i}")
    elif isinstance(node, (datetime.date, datetime.datetime, bytes)):
        sys.exit(f"openapi_json: {where} is not a JSON value ({node!r}); quote it")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, json_out, cpp_out = sys.argv[1:]
    with open(source, encoding="utf-8") as f:
        document = yaml.safe_load(f)
    refuse_non_json(document)
    text = json.dumps(document, ensure_ascii=False, separators=(",", ":"), allow_nan=False)
    data = text.encode("utf-8")

    with open(json_out, "wb") as f:
        f.write(data)

    rows = []
    for start in range(0, len(data), 24):
        rows.append("  " + ",".join(str(b) for b in data[start:start + 24]) + ",")
    with open(cpp_out, "w", encoding="ascii") as f:
        f.write("// Generated from docs/openapi.yaml by cmake/openapi_json.py; do not edit.\n")
        f.write('#include "handler/openapi.h"\n\n')
        f.write("namespace {\n\nconstexpr unsigned char kDocument[] = {\n")
        f.write("\n".join(rows))
        f.write("\n};\n\n}  // namespace\n\n")
        f.write("std::string_view handler::OpenApiDocumentJson() {\n"
                "  return {reinterpret_cast<const char*>(kDocument), sizeof(kDocument)};\n}\n")


if __name__ == "__main__":
    main()
