#!/usr/bin/env bash
# completion/repofeed_test.sh - checks the bash completion's answers for a table of command lines.
# Usage: completion/repofeed_test.sh   (ctest runs it; exits 1 on the first wrong answer)
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=completion/repofeed
source "$here/repofeed"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out" "$work/old dir" "$work/sub/deeper"
touch "$work/outfile"
cd "$work" || exit 1

# Each case: the words bash hands over (the last is the one being completed) | the answers,
# sorted and separated by commas.
cases=(
  'repofeed ""|-all,-c,-n,-o,-r,-u'
  'repofeed -a|-all'
  'repofeed --a|'
  'repofeed -u https://github.com/o/r -|-all,-c,-n,-o,-r,-u'
  'repofeed -u -r -|-all,-c,-n,-o,-r,-u'
  'repofeed -u ""|'
  'repofeed -n ""|'
  'repofeed -o ""|old dir,out,sub'
  'repofeed -o ou|out'
  'repofeed --o s|sub'
  'repofeed -o sub/|sub/deeper'
  'repofeed -o = o|old dir,out'
  'repofeed -o =|old dir,out,sub'
  'repofeed -r = false -|-all,-c,-n,-o,-r,-u'
  'repofeed -u x extra -|'
  'repofeed -- -|'
  'repofeed -u x extra -o ""|'
)
fail=0
for c in "${cases[@]}"; do
  eval "COMP_WORDS=(${c%%|*})"
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _repofeed
  got=
  [ ${#COMPREPLY[@]} -gt 0 ] && got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ,)
  want=${c#*|}
  if [ "$got" != "$want" ]; then
    echo "completion of [${c%%|*}]: got [$got], want [$want]"
    fail=1
  fi
done
[ $fail = 0 ] && echo "completion: ${#cases[@]} command lines answered as expected"
exit $fail
