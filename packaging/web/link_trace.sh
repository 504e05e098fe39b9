#!/bin/sh
# SPDX-FileCopyrightText: 2026 the deltatempo developers
# SPDX-License-Identifier: MIT
# Runs a link and keeps its standard output, where wasm-ld's --trace names
# every object and archive member that it links, in the file TRACE: the
# web build's stand-in for a linker map, as emcc 3.1.6 drops --Map (it
# takes it for -M).
#   link_trace.sh TRACE COMMAND...
set -eu
trace=$1
shift
exec "$@" >"$trace"
