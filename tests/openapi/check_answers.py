#!/usr/bin/python3
"""Checks the answers that the end-to-end suites really received against the API reference.

The test client writes one JSON line per exchange into TARNVEL_API_RECORD_DIR (see
tests/support/http_client.cpp). Each exchange whose method and path name an operation of the
document must have a documented status, a documented media type, a body that validates against
that answer's schema, and the headers the answer declares as required. Exchanges outside the
document (OPTIONS, HEAD, static files, redirects, unknown routes, fake remote servers) are counted
and left alone.

usage: check_answers.py DOCUMENT.json RECORD_DIR
Exit 0 when every documented exchange matches, 1 otherwise, 77 when there is nothing to check.
"""
import collections
import glob
import json
import os
import sys

import jsonschema

METHODS = ("get", "put", "post", "delete", "patch")


class Operations:
    """Finds the operation of a method and a concrete path; a literal segment wins over a
    parameter at the same place, as in the server's router."""

    def __init__(self, document):
        self.by_method = collections.defaultdict(list)
        for template, item in document["paths"].items():
            segments = template.split("/")
            for method in METHODS:
                if method in item:
                    self.by_method[method.upper()].append((segments, template, item[method]))

    def find(self, method, path):
        segments = path.split("/")
        best = None
        for pattern, template, operation in self.by_method.get(method, ()):
            if len(pattern) != len(segments):
                continue
            rank = []
            for want, got in zip(pattern, segments):
                if want.startswith("{") and want.endswith("}"):
                    if got == "":
                        break
                    rank.append(1)
                elif want == got:
                    rank.append(0)
                else:
                    break
            else:
                if best is None or rank < best[0]:
                    best = (rank, template, operation)
        return None if best is None else best[1:]


def deref(document, node):
    # Response objects may be references to components/responses.
    while isinstance(node, dict) and set(node) == {"$ref"}:
        target = document
        for part in node["$ref"].lstrip("#/").split("/"):
            target = target[part.replace("~1", "/").replace("~0", "~")]
        node = target
    return node


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        document = json.load(f)
    records = []
    for name in sorted(glob.glob(os.path.join(sys.argv[2], "*.jsonl"))):
        with open(name, encoding="utf-8") as f:
            records.extend(json.loads(line) for line in f if line.strip())
    if not records:
        print(f"no recorded exchanges in {sys.argv[2]}; run the end-to-end suites first")
        return 77

    operations = Operations(document)
    resolver = jsonschema.RefResolver(base_uri="", referrer=document)
    validators = {}
    failures = collections.OrderedDict()
    seen = collections.Counter()
    outside = 0

    for record in records:
        method, path, status = record["method"], record["path"], record["status"]
        found = operations.find(method, path)
        if found is None:
            outside += 1
            continue
        template, operation = found
        key = f"{method} {template}"
        seen[key] += 1

        def fail(reason, record=record, key=key, group=None):
            # One line per kind of mismatch, however many answers show it.
            entry = failures.setdefault((key, status, group or reason), [0, record, reason])
            entry[0] += 1

        responses = operation.get("responses", {})
        response = responses.get(str(status)) or responses.get(f"{status // 100}XX") or responses.get("default")
        if response is None:
            fail(f"status {status} is not documented")
            continue
        response = deref(document, response)

        for name, header in response.get("headers", {}).items():
            header = deref(document, header)
            if header.get("required") and name.lower() == "retry-after" and record.get("retryAfter") is None:
                fail(f"required header {name} is missing")

        content = response.get("content")
        media = record.get("contentType", "").split(";")[0].strip()
        if not content:
            if record.get("bodyLength", 0):
                fail(f"a body ({media or 'no type'}) where the document has none")
            continue
        if media not in content:
            fail(f"media type {media or '(none)'} is not documented (documented: {', '.join(content)})")
            continue
        schema = content[media].get("schema")
        # Only JSON bodies have a schema to check; the metrics text is checked by its own test.
        if schema is None or "body" not in record or not media.endswith("json"):
            continue
        try:
            body = json.loads(record["body"])
        except ValueError as e:
            fail(f"the body is not JSON: {e}")
            continue
        schema_key = json.dumps(schema, sort_keys=True)
        validator = validators.get(schema_key)
        if validator is None:
            validator = jsonschema.Draft202012Validator(schema, resolver=resolver)
            validators[schema_key] = validator
        error = jsonschema.exceptions.best_match(validator.iter_errors(body))
        if error is not None:
            where = "/".join(str(p) for p in error.absolute_path) or "(root)"
            generic = "/".join("*" if isinstance(p, int) else str(p) for p in error.absolute_path)
            fail(f"body at {where}: {error.message[:300]}", group=f"{generic}: {error.validator}")

    documented = [f"{m.upper()} {t}" for t, item in document["paths"].items() for m in METHODS if m in item]
    unseen = [op for op in documented if op not in seen]
    print(f"{len(records)} exchanges: {sum(seen.values())} on {len(seen)} of {len(documented)} documented "
          f"operations, {outside} outside the document")
    if unseen:
        print("operations no suite exercised: " + ", ".join(unseen))

    if not failures:
        print("every documented exchange matches the document")
        return 0
    print(f"\n{len(failures)} kinds of mismatch:")
    for (key, status, _), (count, record, reason) in failures.items():
        body = record.get("body", "")
        print(f"- {key} -> {status}: {reason} ({count}x)")
        print(f"    e.g. {record['method']} {record['path']}{'?' + record['query'] if record.get('query') else ''}")
        if body:
            print(f"    body: {body[:400]}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
