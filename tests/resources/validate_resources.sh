#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The files the package installs for the desktop and the shell, read by the
# validators the distributions run on them:
#   the desktop entry       desktop-file-validate (desktop-file-utils)
#   the metainfo            appstreamcli validate --no-net (appstream): no
#                           error and no warning (notes are allowed)
#   the bash completion     bash -n, and shellcheck where installed
#   the package copyright   machine-readable: every Files pattern names a
#                           file of the tree, every License a text
#
#   validate_resources.sh SOURCE_DIR
#
# Exits 0 when all pass, 1 when one fails, 77 (skipped) when neither
# desktop-file-validate nor appstreamcli is installed.
set -uo pipefail

root=${1:?usage: validate_resources.sh SOURCE_DIR}
resources=$root/resources
failures=0
ran=0

fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

if command -v desktop-file-validate >/dev/null; then
    ran=$((ran + 1))
    out=$(desktop-file-validate "$resources/desktop/strumlight.desktop" 2>&1)
    if [ $? -ne 0 ] || [ -n "$out" ]; then
        fail "desktop-file-validate strumlight.desktop:"
        echo "$out"
    else
        echo "ok   desktop-file-validate strumlight.desktop"
    fi
else
    echo "note: desktop-file-validate is not installed (desktop-file-utils); the desktop entry is not checked"
fi

if command -v appstreamcli >/dev/null; then
    ran=$((ran + 1))
    for metainfo in "$resources"/desktop/*.metainfo.xml; do
        out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1)
        status=$?
        # Errors fail the validation; warnings ("W:") are refused here too.
        if [ $status -ne 0 ] || grep -q '^[EW]:' <<<"$out"; then
            fail "appstreamcli validate $(basename "$metainfo"):"
            echo "$out"
        else
            echo "ok   appstreamcli validate $(basename "$metainfo")"
        fi
    done
else
    echo "note: appstreamcli is not installed (appstream); the metainfo is not checked"
fi

if [ $ran -eq 0 ]; then
    echo "SKIPPED: neither desktop-file-validate nor appstreamcli is installed"
    exit 77
fi

completion=$resources/completion/strumlight
if out=$(bash -n "$completion" 2>&1); then
    echo "ok   bash -n completion/strumlight"
else
    fail "bash -n completion/strumlight:"
    echo "$out"
fi
if command -v shellcheck >/dev/null; then
    if out=$(shellcheck -s bash "$completion" 2>&1); then
        echo "ok   shellcheck completion/strumlight"
    else
        fail "shellcheck completion/strumlight:"
        echo "$out"
    fi
else
    echo "note: shellcheck is not installed; the completion is only parsed"
fi

# The copyright file: each Files pattern (relative to the source tree)
# matches something, and each License named in a Files paragraph has its
# text in a paragraph of its own or in the same paragraph.
copyright=$resources/package/copyright
(
    cd "$root" || exit 1
    shopt -s nullglob globstar
    status=0
    declare -A named=() texts=()
    while IFS= read -r line; do
        case $line in
        "Files: "*)
            in_files=1
            read -ra patterns <<<"${line#Files: }"
            for pattern in "${patterns[@]}"; do
                # shellcheck disable=SC2206
                matches=($pattern)
                [ "$pattern" = "*" ] || [ ${#matches[@]} -gt 0 ] || {
                    echo "FAIL copyright: Files pattern '$pattern' matches no file of the tree"
                    status=1
                }
            done
            ;;
        "License: "*)
            name=${line#License: }
            name=${name%% *}
            if [ "${in_files:-0}" = 1 ]; then named[$name]=1; fi
            license_line=1
            ;;
        " "*)
            if [ "${license_line:-0}" = 1 ]; then texts[$name]=1; fi
            ;;
        "")
            in_files=0
            license_line=0
            ;;
        *)
            license_line=0
            ;;
        esac
    done <"$copyright"
    for name in "${!named[@]}"; do
        [ -n "${texts[$name]:-}" ] || {
            echo "FAIL copyright: licence $name has no text"
            status=1
        }
    done
    [ $status -eq 0 ] && echo "ok   copyright: every Files pattern matches, every licence has its text"
    exit $status
) || failures=$((failures + 1))

[ $failures -eq 0 ]
