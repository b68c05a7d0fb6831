#!/usr/bin/env bash
# Compiles the app's Java against compile-time stand-ins of the few framework classes it uses,
# so that a change that breaks it fails here, without the Android SDK. Into OUT_DIR/jni/ go the
# Activity's native methods as a C header (javac -h) and the advert services' methods as a list
# (AdServices.methods). With LIBRARY given, every native method must be a function the library
# exports, and every JNI function it exports must be a native method (the Java side finds
# natives by name only, and only at run time). Usage:
#   check-java.sh JAVAC SOURCE_ROOT OUT_DIR [LIBRARY]
set -euo pipefail
javac=$1 src=$2 out=$3 library=${4:-}
rm -rf "$out" && mkdir -p "$out/stubs" "$out/app" "$out/jni"
mapfile -t stubs < <(find "$src/tests/android/stubs" -name '*.java' | sort)
mapfile -t app < <(find "$src/android/app/src/main/java" -name '*.java' | sort)
"$javac" --release 8 -Xlint:all -Werror -d "$out/stubs" "${stubs[@]}"
# The app sees only the stand-ins' classes, never their sources.
"$javac" --release 8 -Xlint:all -Werror -implicit:none -classpath "$out/stubs" -d "$out/app" \
  -h "$out/jni" "${app[@]}"
# The methods of the advert services interface, "name descriptor" a line, for the glue test's
# JNI stand-in: the native bridge finds them by name and signature only at run time.
"$(dirname "$(readlink -f "$(command -v "$javac")")")/javap" -s -cp "$out/app" com.zephyrdash.AdServices |
  awk '/\(.*\);$/ { n = $0; sub(/\(.*/, "", n); k = split(n, w, " "); name = w[k]; getline;
                    sub(/^ *descriptor: */, ""); print name, $0 }' >"$out/jni/AdServices.methods"
[[ -s "$out/jni/AdServices.methods" ]] || { echo "java: no methods read from AdServices" >&2; exit 1; }
echo "java: ${#app[@]} app sources compile against ${#stubs[@]} framework stand-ins"
[[ -n "$library" ]] || exit 0

declared=$(cat "$out"/jni/*.h | grep -o 'Java_[A-Za-z0-9_]*' | sort -u)
exported=$(nm -D --defined-only "$library" | awk '{print $NF}' | grep '^Java_' | sort -u || true)
if [[ -z "$declared" ]]; then
  echo "java: the app declares no native methods" >&2
  exit 1
fi
missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
stray=$(comm -13 <(echo "$declared") <(echo "$exported"))
[[ -z "$missing" ]] || echo "java: native methods the library does not export:"$'\n'"$missing" >&2
[[ -z "$stray" ]] || echo "java: JNI functions of the library no Java class declares:"$'\n'"$stray" >&2
[[ -z "$missing" && -z "$stray" ]] || exit 1
echo "java: the $(echo "$declared" | wc -l) native methods are the library's JNI functions"
