#!/usr/bin/env bash
# Runs the browser tests: installs playwright-core from package-lock.json into WORK_FOLDER with
# npm ci (no browser is downloaded: Debian's chromium is used), then the test in node.
# run-browser-tests.sh ADDON_HOST WORK_FOLDER. Exits 77, the skip status, without node, npm
# or chromium.
set -euo pipefail
readonly kSkip=77
here="$(cd "$(dirname "$0")" && pwd)"
addon_host="$1"
work="$2"

for program in node npm chromium; do
  if ! command -v "$program" >/dev/null; then
    echo "SKIPPED: no $program on PATH; make dependencies installs node, npm and chromium"
    exit "$kSkip"
  fi
done

mkdir -p "$work/modules" "$work/output"
cp "$here/package.json" "$here/package-lock.json" "$work/modules/"
if ! cmp -s "$here/package-lock.json" "$work/modules/node_modules/.package-lock.json.installed"; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$work/modules" --no-audit --no-fund \
    --loglevel=error
  cp "$here/package-lock.json" "$work/modules/node_modules/.package-lock.json.installed"
fi
rm -rf "$work/output"/*
NODE_MODULES="$work/modules/node_modules" node "$here/serve.test.mjs" "$addon_host" "$work/output"
