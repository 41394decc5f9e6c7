#!/usr/bin/env bash
# The service origin a build is made for: which origins the configure step takes and which it
# refuses, through the check's script mode, then one real configure that must stop at a plain-http
# origin before anything is built.
# usage: origin_check.sh CHECK_SCRIPT SOURCE_DIR SCRATCH_DIR
set -euo pipefail
check=$1 source=$2 scratch=$3
failures=0

# origin, extra option, expected: "ok" or a piece of the refusal
cases=(
  "https://downloads.example.com||ok"
  "HTTPS://Downloads.Example.com:8443||ok"
  "http://127.0.0.1:47810||ok"
  "http://127.9.8.7||ok"
  "http://localhost:8080||ok"
  "http://[::1]:47810||ok"
  "http://downloads.example.com||is plain HTTP and not loopback"
  "http://127.0.0.1.example.com||is plain HTTP and not loopback"
  "http://localhost.example.com||is plain HTTP and not loopback"
  "http://downloads.example.com|-DTARVIK_ALLOW_INSECURE_ORIGIN=ON|ok"
  "https://downloads.example.com/||must not end in '/'"
  "https://downloads.example.com/app||nothing after the host"
  "https://user:secret@downloads.example.com||user name or password"
  "ftp://downloads.example.com||must be an https:// origin"
  "downloads.example.com||must be scheme://host"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r origin extra expected <<<"$entry"
  args=("-DTARVIK_SERVICE_ORIGIN=$origin")
  [[ -n "$extra" ]] && args+=("$extra")
  status=0
  output=$(cmake "${args[@]}" -P "$check" 2>&1) || status=$?
  # CMake wraps long messages; the expectation is matched against the text joined up again.
  joined=$(tr -s ' \n' ' ' <<<"$output")
  if [[ "$expected" == ok ]]; then
    if ((status != 0)); then
      echo "FAIL: $origin $extra was refused: $output"
      failures=$((failures + 1))
    fi
  elif ((status == 0)) || [[ "$joined" != *"$expected"* ]]; then
    echo "FAIL: $origin $extra: expected a refusal with \"$expected\", got status $status: $output"
    failures=$((failures + 1))
  fi
done

# The real configure step refuses too, before it looks for a compiler or a library.
rm -rf "$scratch"
status=0
output=$(cmake -S "$source" -B "$scratch" -DTARVIK_SERVICE_ORIGIN=http://downloads.example.com 2>&1) ||
  status=$?
if ((status == 0)) || [[ "$(tr -s ' \n' ' ' <<<"$output")" != *"TARVIK_ALLOW_INSECURE_ORIGIN=ON"* ]]; then
  echo "FAIL: configuring for http://downloads.example.com: status $status: $output"
  failures=$((failures + 1))
fi
rm -rf "$scratch"

if ((failures > 0)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all ${#cases[@]} origins and the configure step as expected"
