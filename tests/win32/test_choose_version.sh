#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Which source version scripts/build-win-deps.sh builds the Windows libraries
# from, for an installed version and what the archive lists.
#   test_choose_version.sh <build-win-deps.sh>
set -uo pipefail
script="$1"
passed=0
failed=0
check() {
  local expected="$1" got
  shift
  got="$(bash "$script" --choose-version "$@")"
  if [ "$got" = "$expected" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: wanted $1 from [${*:2}]: got '$got', expected '$expected'"
  fi
}
# expected | installed | the archive's versions
check 3.100-6 3.100-6 3.100-6
check 3.100-6 3.100-6 3.100-7 3.100-6 3.101-1
check 3.100-6+deb12u1 3.100-6 3.100-6+deb12u1
check 3.100-6+deb12u2 3.100-6 3.100-6+deb12u1 3.100-6+deb12u2 3.101-1
check 1.2.0-1+deb12u1 1.2.0-1 1.2.0-1+deb12u1 1.2.2-1
check 1.2.0-2 1.2.0-1+deb12u1 1.2.0-2
check "" 3.100-6 3.101-1 3.99.5-1
check "" 3.100-6
check 1:2.0-3 1:2.0-1 2.0-5 1:2.0-3
check 2.0 2.0 2.0
check "" 2.0 2.0+dfsg
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
