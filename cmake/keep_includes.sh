#!/bin/sh
# keep_includes.sh COMPILE-COMMAND...: runs a compile and, when it succeeds,
# keeps a copy of the dependency file it wrote (-MF <object>.d) as
# <object>.includes: Ninja reads the dependency file into its own log and
# deletes it, and the include-order check (include_order.cmake) reads what
# the compile opened from the copy.
dep=
next=
for arg in "$@"; do
  if [ "$next" = 1 ]; then
    dep=$arg
    next=
  elif [ "$arg" = -MF ]; then
    next=1
  fi
done
"$@" || exit
if [ -n "$dep" ] && [ -f "$dep" ]; then
  cp -f "$dep" "${dep%.d}.includes"
fi
