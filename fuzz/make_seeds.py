#!/usr/bin/env python3
"""Writes the seeds of the two bridge harnesses from the page's own list of
commands (ui/src/commands/commands.json): for every command, its arguments
with a plain value of each key's type, and with the record arguments in each
variant, object form and array form.

    fuzz/corpus/command_args/<name>-<n>    NAME\\nARGS-JSON
    fuzz/corpus/bridge_message/<name>-<n>  {"id":N,"cmd":NAME,"args":ARGS}

Run it again after the list changes; it replaces those two folders' seeds."""
import json
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
COMMANDS = json.loads((ROOT / "ui/src/commands/commands.json").read_text())

PLAIN = {
    "text": "main",
    "unsigned integer": 10,
    "boolean": True,
    "list of texts": ["c-1", "c-2"],
    "map of texts": {"path": "/tmp/data.db", "mode": "ro"},
}


def values_of(kind):
    """The values a key of this type is given in the seeds."""
    if kind.endswith(" or nothing"):
        return values_of(kind[: -len(" or nothing")]) + [None]
    if kind in PLAIN:
        return [PLAIN[kind]]
    record = COMMANDS["records"][kind]
    out = []
    for tag, fields in record["variants"].items():
        members = {key: values_of(t)[0] for key, t in fields.items()}
        out.append({record["tag"]: tag, **members})
        out.append([tag, *members.values()])
    return out


def argument_sets(args):
    """One object per value of each key, the other keys at their first."""
    first = {key: values_of(kind)[0] for key, kind in args.items()}
    sets = [first]
    for key, kind in args.items():
        for value in values_of(kind)[1:]:
            sets.append({**first, key: value})
    return sets


def write(folder, files):
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("*"):
        old.unlink()
    for name, text in files:
        (folder / name).write_text(text)


def main():
    plain, messages = [], []
    call_id = 1
    for name, command in COMMANDS["commands"].items():
        for n, args in enumerate(argument_sets(command["args"])):
            text = json.dumps(args, separators=(",", ":"))
            plain.append((f"{name}-{n}", f"{name}\n{text}"))
            message = {"id": call_id, "cmd": name, "args": args}
            messages.append((f"{name}-{n}", json.dumps(message, separators=(",", ":"))))
            call_id += 1
    write(ROOT / "fuzz/corpus/command_args", plain)
    write(ROOT / "fuzz/corpus/bridge_message", messages)


if __name__ == "__main__":
    main()
