#!/usr/bin/env bash
# Differential check of two builds (outputs, messages, exit status and files
# left, byte for byte). Usage: bench/differential.sh [options] OLD_BUILD NEW_BUILD
# Options are described in bench/differential.py (--help).
exec python3 "$(dirname "$0")/differential.py" "$@"
