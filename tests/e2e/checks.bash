# Named checks for the end-to-end scripts: `check NAME CONDITION...` prints ok or FAIL and
# remembers a failure in $fail, which the script returns at its end (`exit $fail`).
fail=0
check() {
  local name=$1; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; fail=1; fi
}
