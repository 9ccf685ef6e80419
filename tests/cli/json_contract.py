#!/usr/bin/env python3
"""zelkaro-cli's JSON objects against their field table, and the man page against the table.

  json_contract.py objects   < output   every line of output (or of a --log file) is an object the table allows
  json_contract.py manpage MAN          the man page lists every field with its type, and every outcome
"""
import json
import re
import sys

INT, NUM, STR, BOOL, INTS = "integer", "number", "string", "boolean", "array of integers"
STR_NULL = "string or null"
INTS_NULL = "array of integers or null"
INT_NULL = "integer or null"

# One object per port of flash and erase.
PORT_FIELDS = {
    "schema": INT, "port": STR, "device": STR, "command": STR, "file": STR_NULL, "sha256": STR_NULL,
    "started": STR, "outcome": STR, "exit_code": INT, "bytes": INT, "sent": INT, "failed": INTS_NULL,
    "seconds": NUM, "port_opened": BOOL, "port_failure": STR_NULL, "error": STR_NULL,
    "end_record_missing": BOOL, "erase_repeated": BOOL, "try": INT_NULL, "message": STR,
}
CHECK_FIELDS = {
    "schema": INT, "port": "null", "device": "null", "command": STR, "file": STR, "format": STR, "started": STR,
    "seconds": NUM, "outcome": STR, "exit_code": INT, "error": STR_NULL,
}
CHECK_OK_FIELDS = dict(CHECK_FIELDS, size=INT, highest_address=INT, stored=INT, sha256=STR,
                       end_record_missing=BOOL)
# One line of flash --log per board and try.
LOG_FIELDS = {
    "schema": INT, "time": STR, "station": STR, "port": STR, "device": STR, "usb_id": STR_NULL,
    "usb_serial": STR_NULL, "command": STR, "file": STR_NULL, "sha256": STR_NULL, "outcome": STR, "exit_code": INT,
    "failed": INTS, "seconds": NUM, "try": INT, "version": STR,
}
USAGE_FIELDS = {"schema": INT, "command": STR_NULL, "outcome": STR, "exit_code": INT, "started": STR,
                "seconds": NUM, "error": STR}

PORT_OUTCOMES = {"ok": 0, "not-echoed": 1, "failed": 1, "refused": 2, "cancelled": 2, "port-not-opened": 3,
                 "port-lost": 3, "stopped": 4, "worker-lost": 5}
PORT_COMMANDS = {"flash-hex", "flash-bin", "erase"}
SCHEMA = 1
STARTED = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
SHA256 = re.compile(r"^[0-9a-f]{64}$")


def has_type(value, kind):
    if kind == INT:
        return isinstance(value, int) and not isinstance(value, bool)
    if kind == NUM:
        return isinstance(value, (int, float)) and not isinstance(value, bool)
    if kind == STR:
        return isinstance(value, str)
    if kind == STR_NULL:
        return value is None or isinstance(value, str)
    if kind == BOOL:
        return isinstance(value, bool)
    if kind == INTS:
        return isinstance(value, list) and all(has_type(v, INT) for v in value)
    if kind == INT_NULL:
        return value is None or has_type(value, INT)
    if kind == INTS_NULL:
        return value is None or has_type(value, INTS)
    if kind == "null":
        return value is None
    raise ValueError(kind)


def fields_of(obj):
    """The field table an object must match, and the outcomes (with exit codes) it may have."""
    if "mapped_by" in obj:
        return None, None  # a ports row: its own fields, outside this contract's version
    if "station" in obj:
        return LOG_FIELDS, PORT_OUTCOMES
    if obj.get("outcome") == "usage-error":
        return USAGE_FIELDS, {"usage-error": 2}
    if obj.get("command") == "check":
        return (CHECK_OK_FIELDS if obj.get("outcome") == "ok" else CHECK_FIELDS), {"ok": 0, "refused": 2}
    return PORT_FIELDS, PORT_OUTCOMES


def problems_of(line):
    try:
        obj = json.loads(line)
    except ValueError as error:
        return [f"not JSON ({error}): {line!r}"]
    if not isinstance(obj, dict):
        return [f"not an object: {line!r}"]
    fields, outcomes = fields_of(obj)
    if fields is None:
        return []
    found = []
    if set(obj) != set(fields):
        found.append(f"fields {sorted(set(obj) ^ set(fields))} differ from the table")
    for name, kind in fields.items():
        if name in obj and not has_type(obj[name], kind):
            found.append(f"{name} is not {kind}: {obj[name]!r}")
    if obj.get("schema") != SCHEMA:
        found.append(f"schema is {obj.get('schema')!r}, not {SCHEMA}")
    if outcomes.get(obj.get("outcome")) != obj.get("exit_code"):
        found.append(f"outcome {obj.get('outcome')!r} with exit_code {obj.get('exit_code')!r}")
    stamp = "time" if fields is LOG_FIELDS else "started"
    if not STARTED.match(str(obj.get(stamp))):
        found.append(f"{stamp} is no ISO 8601 UTC time: {obj.get(stamp)!r}")
    if obj.get("sha256") is not None and not SHA256.match(str(obj["sha256"])):
        found.append(f"sha256 is no digest: {obj['sha256']!r}")
    if fields in (PORT_FIELDS, LOG_FIELDS) and obj.get("command") not in PORT_COMMANDS:
        found.append(f"command {obj.get('command')!r}")
    return [f"{p} in {line}" for p in found]


def check_objects(text):
    found = []
    for line in text.splitlines():
        found += problems_of(line)
    return found


def check_manpage(path):
    text = open(path, encoding="utf-8").read().replace("\\-", "-")
    found = []
    for table in (PORT_FIELDS, CHECK_OK_FIELDS, USAGE_FIELDS, LOG_FIELDS):
        for name, kind in table.items():
            listed = [m for m in re.findall(rf'^\.BR {re.escape(name)} " \(([^)]*)\)"$', text, re.M)
                      if not m.startswith("exit ")]  # "failed" is an outcome too
            if not listed:
                found.append(f"the man page does not list the field {name}")
            elif table is PORT_FIELDS and listed[0] != kind:
                found.append(f"the man page gives {name} as {listed[0]}, the objects as {kind}")
    for outcome, code in list(PORT_OUTCOMES.items()) + [("usage-error", 2)]:
        if not re.search(rf'^\.BR {re.escape(outcome)} " \(exit {code}\)"$', text, re.M):
            found.append(f"the man page does not list the outcome {outcome} (exit {code})")
    if not re.search(rf"^\.BR schema \" \(integer\)\"$\n.*\b{SCHEMA}\b", text, re.M):
        found.append(f"the man page does not give the schema version {SCHEMA}")
    return found


def main():
    if sys.argv[1:2] == ["objects"]:
        found = check_objects(sys.stdin.read())
    elif sys.argv[1:2] == ["manpage"] and len(sys.argv) == 3:
        found = check_manpage(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
