#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the project's own sources with the compile commands of
# ./build (scripts/build.sh writes build/compile_commands.json).
#   scripts/tidy.sh             the sources a change touches: what differs from main (or from
#                               HEAD where there is no main), committed or not
#   scripts/tidy.sh BASE        the same against another commit
#   scripts/tidy.sh --all       every source of the layers, tests, benchmarks and tools
#   scripts/tidy.sh -- FILE...  the files given
# A changed header brings in the sources beside it with the same name. Fails when clang-tidy
# reports anything.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
build="${AMBRIN_BUILD_DIR:-$here/build}"
if [[ ! -f "$build/compile_commands.json" ]]; then
    echo "tidy: $build/compile_commands.json is missing; run scripts/build.sh first" >&2
    exit 2
fi
tidy="$(command -v clang-tidy || command -v clang-tidy-14 || true)"
if [[ -z "$tidy" ]]; then
    echo "tidy: clang-tidy is not installed (scripts/install-deps.sh installs it)" >&2
    exit 2
fi

if [[ "${1:-}" == "--all" ]]; then
    mapfile -t changed < <(git ls-files '*.cpp')
elif [[ "${1:-}" == "--" ]]; then
    shift
    changed=("$@")
else
    base="${1:-}"
    if [[ -z "$base" ]]; then
        base=HEAD
        if git rev-parse --verify -q main >/dev/null; then
            base="$(git merge-base main HEAD)"
        fi
    fi
    mapfile -t changed < <({
        git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h'
        git ls-files --others --exclude-standard -- '*.cpp' '*.h'
    } | sort -u)
fi

# Sources only, each once: a header stands for the sources beside it with its name.
declare -A wanted=()
for f in "${changed[@]}"; do
    case "$f" in
    *.h)
        stem="${f%.h}"
        for s in "$stem".cpp "$stem"[A-Z]*.cpp; do
            [[ -f "$s" ]] && wanted["$s"]=1
        done
        ;;
    *.cpp) [[ -f "$f" ]] && wanted["$f"]=1 ;;
    esac
done

# Only sources the build compiles (compile_commands.json names them by absolute path).
mapfile -t sources < <(printf '%s\n' "${!wanted[@]}" | sort | python3 -c '
import json, os, sys
build, root = sys.argv[1], sys.argv[2]
known = {os.path.realpath(e["file"]) for e in json.load(open(os.path.join(build, "compile_commands.json")))}
for line in sys.stdin:
    path = line.strip()
    if path and os.path.realpath(os.path.join(root, path)) in known:
        print(path)
' "$build" "$here")
if [[ ${#sources[@]} -eq 0 ]]; then
    echo "tidy: no source to check"
    exit 0
fi

echo "tidy: ${#sources[@]} source(s)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# -Wno-unknown-warning-option: the commands are GCC's. Clang's own warnings are shown, not errors.
printf '%s\0' "${sources[@]}" |
    xargs -0 -n 4 -P "${AMBRIN_JOBS:-2}" "$tidy" -p "$build" --quiet \
        --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-error >"$log" 2>/dev/null || true
# Each header's findings once, however many sources include it.
python3 - "$log" "$here" <<'EOF'
import os, re, sys
root = sys.argv[2]
seen, out, count, block = set(), [], 0, []
def flush():
    global count
    if block and block[0] not in seen:
        seen.add(block[0])
        out.extend(block)
        count += 1
for line in open(sys.argv[1], errors="replace"):
    line = line.rstrip("\n")
    m = re.match(r"^(\S.*?):(\d+:\d+: (warning|error):.*)$", line)
    if m:
        flush()
        # Headers are reached through the layers' include trees: name them by their own path.
        path = os.path.relpath(os.path.realpath(m.group(1)), root)
        block = [f"{path}:{m.group(2)}"]
    elif block:
        block.append(line)
flush()
if out:
    print("\n".join(out))
print(f"tidy: {count} finding(s)")
sys.exit(1 if count else 0)
EOF
