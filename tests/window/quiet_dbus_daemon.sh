#!/bin/sh
# The session bus of `make demo` (dbus-run-session --dbus-daemon): its notes
# on the services it starts, and those services' own (the accessibility
# bus), go nowhere, so that what the demo prints is the walk's steps. The
# window tests keep the bus's notes.
exec dbus-daemon "$@" >/dev/null 2>&1
