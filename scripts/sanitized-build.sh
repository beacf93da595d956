# shellcheck shell=bash
# Sourced by scripts/sanitize and scripts/fuzz, with $top set: configures
# $build (clang, AddressSanitizer and UndefinedBehaviorSanitizer, the
# libFuzzer harnesses) against a Squirrel built with the same sanitizers and
# with coverage, so that a fuzzer sees into the interpreter it feeds.
build=${MDREADER_SANITIZE_BUILD_DIR:-$top/build-sanitize}
"$top/scripts/bootstrap"
# The interpreter beside the normal one, from the same source package.
sanitized_deps=${MDREADER_SANITIZE_DEPS_DIR:-$top/.deps-sanitize}
MDREADER_DEPS_DIR=$sanitized_deps MDREADER_SQUIRREL_SOURCES=$top/.deps/src MDREADER_SQUIRREL_CXX=clang++ \
  MDREADER_SQUIRREL_CFLAGS="-g -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -fsanitize=fuzzer-no-link" \
  "$top/scripts/bootstrap"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DMDREADER_SANITIZE=ON -DMDREADER_FUZZERS=ON \
  -DMDREADER_SQUIRREL_DIR="$sanitized_deps/squirrel" >/dev/null
