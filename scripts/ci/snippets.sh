#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The code the README and the pages of docs/ show is the code of examples/, which the consumer
# step builds and runs.
set -euo pipefail
exec "$(dirname "$0")/../check-snippets.sh"
