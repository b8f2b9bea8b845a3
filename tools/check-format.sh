#!/usr/bin/env bash
# Fails when a C++ file of the tree (tracked, or new and not ignored) differs from what
# clang-format makes of it (.clang-format).
# To mend: tools/check-format.sh --fix
set -euo pipefail
cd "$(dirname "$0")/.."
# Those that stand in the working tree: a tracked file being deleted is left out.
files() {
  git ls-files --cached --others --exclude-standard -z -- '*.cpp' '*.h' |
    while IFS= read -r -d '' file; do
      if [ -e "$file" ]; then printf '%s\0' "$file"; fi
    done
}
if [ "${1:-}" = "--fix" ]; then
  files | xargs -0 clang-format -i
else
  files | xargs -0 clang-format --dry-run --Werror
fi
