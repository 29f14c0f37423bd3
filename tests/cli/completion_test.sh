#!/usr/bin/env bash
# The bash completion of kestrin, with the command as built on PATH: member
# names complete whatever their case, as the control takes them.
#   completion_test.sh COMPLETION_FILE KESTRIN_BIN_DIR
set -u
source "$1"
PATH="$2:$PATH"
failures=0
check() {  # words... :: expected...
    local words=() expected=()
    while [ "$1" != "::" ]; do words+=("$1"); shift; done
    shift
    expected=("$@")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMPREPLY=()
    _kestrin
    if [ "${COMPREPLY[*]}" != "${expected[*]}" ]; then
        echo "completing '${words[*]}': got '${COMPREPLY[*]}', expected '${expected[*]}'"
        failures=$((failures + 1))
    fi
}
check kestrin call zoomto :: ZoomToFit ZoomToFitByHeight ZoomToFitByWidth
check kestrin call ZoomTo :: ZoomToFit ZoomToFitByHeight ZoomToFitByWidth
check kestrin call LoadImage x.png -- xzoomv :: XZoomValue
check kestrin call nosuchmember ::
check kestrin conv :: convert
check kestrin convert --format p :: pdf png
check kestrin convert deck.pptx --k :: --keep-extension
check kestrin convert deck.pptx --sk :: --skip-hidden
check kestrin convert deck.pptx --s :: --skip-hidden --server
if [ "$failures" -ne 0 ]; then
    echo "0 passed, $failures failed"
    exit 1
fi
echo "completion: 8 cases passed"
