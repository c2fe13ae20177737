#!/bin/bash
# upward_includes.sh COMPILER SRC LAYER "LAYERS" "INCLUDE_DIRS"
# Every layer at or below LAYER must be includable with LAYER's include
# directories, and none above it. LAYERS and INCLUDE_DIRS are ;-lists.
compiler=$1 src=$2 layer=$3
IFS=';' read -r -a layers <<<"$4"
IFS=';' read -r -a dirs <<<"$5"
flags=()
for dir in "${dirs[@]}"; do flags+=("-I$dir"); done

status=0
above=0
for other in "${layers[@]}"; do
    header=$(cd "$src/$other" && ls -- *.h | head -n 1)
    output=$(printf '#include "%s/%s"\n' "$other" "$header" |
             "$compiler" -std=c++20 -E -x c++ "${flags[@]}" - -o /dev/null 2>&1)
    found=$?
    if [ $above = 0 ] && [ $found != 0 ]; then
        echo "$layer cannot include $other/$header, a layer at or below it:"
        echo "$output"
        status=1
    elif [ $above = 1 ] && [ $found = 0 ]; then
        echo "$layer can include $other/$header, a layer above it"
        status=1
    fi
    [ "$other" = "$layer" ] && above=1
done
exit $status
