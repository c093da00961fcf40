#!/bin/sh
# Stands in for smartctl: prints recorded JSON chosen by its arguments from the folder
# named by KVL_SMARTCTL_DIR, and appends each call's arguments to calls.txt there.
#   --scan-open ...            scan.json
#   ... [-d TYPE] /dev/NAME    NAME.json, or NAME_TYPE.json with "," in TYPE as "_"
# The exit status is the number in the chosen file's .exit companion (0 without one).
# A file "NAME.hang" makes the call for that device wait until it is killed.
dir="${KVL_SMARTCTL_DIR:?KVL_SMARTCTL_DIR is not set}"
printf '%s\n' "$*" >> "$dir/calls.txt"
type=""
last=""
previous=""
for argument in "$@"; do
    [ "$previous" = "-d" ] && type="$argument"
    previous="$argument"
    last="$argument"
done
case " $* " in
    *" --scan-open "*) name=scan ;;
    *) name=$(basename "$last")
       [ -n "$type" ] && name="${name}_$(printf '%s' "$type" | tr ',+' '__')" ;;
esac
# A self-test or setting prints nothing worth reading; its exit status is what counts.
case " $* " in
    *" -t "*|*" -s "*) name="$name.command" ;;
esac
if [ -f "$dir/$name.hang" ]; then
    exec sleep 3600
fi
[ -f "$dir/$name.json" ] && cat "$dir/$name.json"
if [ -f "$dir/$name.exit" ]; then
    exit "$(cat "$dir/$name.exit")"
fi
exit 0
