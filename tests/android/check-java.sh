#!/usr/bin/env bash
# Compiles the app's Java against compile-time stand-ins of the few framework classes it uses,
# so that a change that breaks it fails here, without the Android SDK. Usage:
#   check-java.sh JAVAC SOURCE_ROOT OUT_DIR
set -euo pipefail
javac=$1 src=$2 out=$3
rm -rf "$out" && mkdir -p "$out/stubs" "$out/app"
mapfile -t stubs < <(find "$src/tests/android/stubs" -name '*.java' | sort)
mapfile -t app < <(find "$src/android/app/src/main/java" -name '*.java' | sort)
"$javac" --release 11 -Xlint:all -Werror -d "$out/stubs" "${stubs[@]}"
# The app sees only the stand-ins' classes, never their sources.
"$javac" --release 11 -Xlint:all -Werror -implicit:none -classpath "$out/stubs" -d "$out/app" "${app[@]}"
echo "java: ${#app[@]} app sources compile against ${#stubs[@]} framework stand-ins"
