#!/usr/bin/env bash
# A new add-on is found everywhere without a change to any test: each skeleton of
# addons/_template is copied under a new name as CONTRIBUTING.md's walk-through says, built with
# the SDK of an install into a temporary prefix (only the copy is compiled), and taken through
# ADDON_HOST_ADDONS: `addon-host list` and `describe` show it, the thread-count sweep and the
# contract test run it and pass, the tables without a row for it name it, and, where the Python
# module is built, its cases run it too.
#   new-add-on-test.sh BUILD_DIR SOURCE_DIR CXX "CXXFLAGS" "LDFLAGS" [PYTHON]
# PYTHON, when given, is the interpreter for the module's tests; the environment then holds what
# they need (PYTHONPATH, ADDON_HOST_PROGRAM, ...).
set -euo pipefail
build=$1 source=$2 cxx=$3 cxxflags=$4 ldflags=$5 python=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

cmake --install "$build" --prefix "$work/prefix" >/dev/null

# copy_skeleton SKELETON NAME UPPER LABEL: the walk-through's copy and renaming.
copy_skeleton() {
  local skeleton=$1 name=$2 upper=$3 label=$4 upper_skeleton=$5 label_skeleton=$6
  cp -r "$source/addons/_template/$skeleton" "$work/addons/$name"
  (
    cd "$work/addons/$name"
    for file in "$skeleton"*; do mv "$file" "$name${file#"$skeleton"}"; done
    sed -i "s/$skeleton/$name/g; s/$upper_skeleton/$upper/g; s/$label_skeleton/$label/g" ./*
  )
  echo "add_subdirectory($name)" >>"$work/addons/CMakeLists.txt"
}
mkdir "$work/addons"
# The skeletons' own CMakeLists call add_addon(NAME SOURCES ... PASSES ...), the tree's form:
# here it is the SDK's addon_host_add_addon over both lists.
cat >"$work/addons/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(copied_skeletons LANGUAGES CXX)
find_package(AddonHost 1 REQUIRED)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/add-ons)
function(add_addon name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PASSES" ${ARGN})
  addon_host_add_addon(${name} SOURCES ${ARG_SOURCES} ${ARG_PASSES})
endfunction()
EOF
copy_skeleton OneShotSkeleton Sharpen SHARPEN "Sharpen" ONE_SHOT_SKELETON "One-Shot Skeleton"
copy_skeleton InteractiveSkeleton Tinter TINTER "Tinter" INTERACTIVE_SKELETON \
  "Interactive Skeleton"
cmake -S "$work/addons" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$work/build" -j 2 >/dev/null
export ADDON_HOST_ADDONS=$work/build/add-ons
program=$build/bin/addon-host

# Output is taken whole before it is searched: grep -q ending a pipe early would end the
# program with SIGPIPE, which pipefail takes for a failure.
listed=$("$program" list)
for name in Sharpen Tinter; do
  grep -q "^$name\.so " <<<"$listed" || fail "list lacks $name: $listed"
done
described=$("$program" describe sharpen)
grep -q '^kind: *one-shot' <<<"$described" || fail "describe sharpen: $described"
described=$("$program" describe tinter)
grep -q '"Keep Channel:"' <<<"$described" || fail "describe tinter: $described"

# run_tests PROGRAM FILTER: the tests of PROGRAM that FILTER names; fails unless they ran and
# passed.
run_tests() {
  local output
  output=$("$build/bin/$1" --gtest_filter="$2" 2>&1) || fail "$1 $2: $output"
  grep -q '^\[  PASSED  \] [1-9]' <<<"$output" || fail "$1 $2 ran no test: $output"
}
# expect_named PROGRAM FILTER NAME...: the tests fail, and name each add-on without a row.
expect_named() {
  local program=$1 filter=$2 output
  shift 2
  output=$("$build/bin/$program" --gtest_filter="$filter" 2>&1) && fail "$program $filter passed"
  for name in "$@"; do
    grep -q "$name has no row" <<<"$output" || fail "$program $filter does not name $name: $output"
  done
}
run_tests thread_count_tests 'AddOns/ThreadCountTest.*/SharpenDefaults:AddOns/*/TinterDefaults'
expect_named thread_count_tests 'ThreadCountTableTest.*' Sharpen Tinter
run_tests contract_tests 'AddOns/*/Sharpen:AddOns/*/Tinter'

if [ -n "$python" ]; then
  tests=$source/tests/python
  output=$("$python" -m pytest -p no:cacheprovider -q "$tests/test_run.py" -k "sharpen or tinter" \
    2>&1) || fail "the Python cases: $output"
  grep -Eq '^[1-9][0-9]* passed' <<<"$output" || fail "no Python case ran: $output"
  output=$("$python" -m pytest -p no:cacheprovider -q "$tests/test_addons.py" \
    -k each_add_on 2>&1) || fail "the Python add-on list: $output"
  output=$("$python" -m pytest -p no:cacheprovider -q "$tests/test_run.py" \
    -k every_add_on_has_a_case 2>&1) && fail "test_every_add_on_has_a_case passed"
  grep -q "sharpen" <<<"$output" && grep -q "tinter" <<<"$output" \
    || fail "test_every_add_on_has_a_case does not name both: $output"
fi
echo "both skeletons, copied and built from $work/prefix, found by every sweep"
