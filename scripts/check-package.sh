#!/usr/bin/env bash
# Builds the Debian package in a configured build tree and checks what it holds, what it
# declares it needs, and its desktop entry:  scripts/check-package.sh BUILD_DIR
# Prints one PASS or FAIL line at the end; exits non-zero on failure.
set -uo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build_dir=$(cd "$1" 2>/dev/null && pwd) || { echo "check-package: FAIL: no build tree at $1"; exit 1; }

problems=0
fail() { echo "  FAIL: $*"; problems=$((problems + 1)); }
ok() { echo "  ok:   $*"; }
note() { echo "  NOTE: $*"; }

finish() {
    if [ "$problems" -eq 0 ]; then
        echo "check-package: PASS ${deb:-}"
        exit 0
    fi
    echo "check-package: FAIL ($problems problem(s)) ${deb:-}"
    exit 1
}

for tool in cmake cpack dpkg-deb desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null 2>&1 || { fail "$tool is not installed"; finish; }
done
if [ ! -f "$build_dir/CPackConfig.cmake" ] || [ ! -f "$build_dir/packaging/packaged-programs.txt" ]; then
    fail "$build_dir is not a configured tree with packaging (configure it with cmake first)"
    finish
fi

# Programs the package must carry.
expected_programs=(Zantrel zantrel-probe)
programs=()
for program in "${expected_programs[@]}"; do
    if grep -qx "$program" "$build_dir/packaging/packaged-programs.txt"; then
        programs+=("$program")
    else
        fail "the tree has no target $program to package"
    fi
done

echo "check-package: building ${programs[*]:-nothing} and the package in $build_dir"
if ((${#programs[@]})); then
    if ! cmake --build "$build_dir" --target "${programs[@]}" >"$build_dir/check-package-build.log" 2>&1; then
        fail "building ${programs[*]} failed (see $build_dir/check-package-build.log)"
        finish
    fi
fi
package_dir="$build_dir/packages"
rm -f "$package_dir"/zantrel_*.deb
if ! (cd "$build_dir" && cpack -G DEB) >"$build_dir/check-package-cpack.log" 2>&1; then
    fail "cpack failed (see $build_dir/check-package-cpack.log)"
    finish
fi
shopt -s nullglob
debs=("$package_dir"/zantrel_*.deb)
shopt -u nullglob
if [ ${#debs[@]} -ne 1 ]; then
    fail "expected one zantrel_*.deb in $package_dir, found ${#debs[@]}"
    finish
fi
deb=${debs[0]}

# --- Files -----------------------------------------------------------------------------
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
expected_files=(
    ./usr/share/applications/com.corvane.Zantrel.desktop
    ./usr/share/icons/hicolor/scalable/apps/com.corvane.Zantrel.svg
    ./usr/share/metainfo/com.corvane.Zantrel.metainfo.xml
    ./usr/lib/udev/rules.d/60-zantrel.rules
    ./usr/lib/udev/rules.d/61-zantrel-uaccess.rules
    ./usr/lib/systemd/system/zantrel-serve@.service
    ./usr/share/zantrel/prometheus/zantrel.rules.yml
    ./usr/share/zantrel/grafana/dashboards/zantrel-meters.json
    ./usr/share/zantrel/grafana/provisioning/zantrel.yaml
)
for program in "${programs[@]}"; do
    expected_files+=("./usr/bin/$program")
done
for file in "${expected_files[@]}"; do
    if grep -qxF "$file" <<<"$contents"; then ok "$file"; else fail "the package lacks $file"; fi
done
if grep -q '/Autorun$' <<<"$contents"; then
    fail "Autorun belongs on the medium, not in the package"
fi

# --- Declared dependencies -------------------------------------------------------------
depends=$(dpkg-deb -f "$deb" Depends)
echo "  Depends: $depends"
required=(qt6-qpa-plugins fonts-liberation)
for program in "${programs[@]}"; do
    case "$program" in
        Zantrel) required+=(libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libserialport0) ;;
        zantrel-probe) required+=(libserialport0 libqt6core6 libqt6network6 libmicrohttpd12 libavahi-client3) ;;
    esac
done
for dependency in $(printf '%s\n' "${required[@]}" | sort -u); do
    if grep -qE "(^|, )$dependency( |,|$)" <<<"$depends"; then
        ok "depends on $dependency"
    else
        fail "Depends lacks $dependency"
    fi
done

# --- Desktop entry and metadata, as installed ------------------------------------------
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop="$unpacked/usr/share/applications/com.corvane.Zantrel.desktop"
if [ -f "$desktop" ]; then
    if validation=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$validation" ]; then
        ok "desktop entry validates"
    else
        fail "desktop-file-validate: $validation"
    fi
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    exec_program=${exec_line%% *}
    if [[ " ${programs[*]} " == *" Zantrel "* ]] && [ ! -x "$unpacked/usr/bin/$exec_program" ]; then
        fail "the desktop entry starts $exec_program, which the package does not install"
    fi
fi
metainfo="$unpacked/usr/share/metainfo/com.corvane.Zantrel.metainfo.xml"
if [ -f "$metainfo" ]; then
    if appstreamcli validate --no-net "$metainfo" >/dev/null 2>&1; then
        ok "metainfo validates"
    else
        fail "appstreamcli validate: $(appstreamcli validate --no-net "$metainfo" 2>&1 | head -n 5)"
    fi
fi

# --- Monitoring files, as installed --------------------------------------------------------
rules="$unpacked/usr/share/zantrel/prometheus/zantrel.rules.yml"
if [ -f "$rules" ] && command -v promtool >/dev/null 2>&1; then
    if promtool check rules "$rules" >/dev/null 2>&1; then
        ok "the alert rules are rules (promtool)"
    else
        fail "promtool check rules: $(promtool check rules "$rules" 2>&1 | tail -n 3)"
    fi
fi
provisioning="$unpacked/usr/share/zantrel/grafana/provisioning/zantrel.yaml"
if [ -f "$provisioning" ]; then
    dashboards=$(sed -n 's/^ *path: *//p' "$provisioning")
    if [ -n "$dashboards" ] && [ -f "$unpacked$dashboards/zantrel-meters.json" ]; then
        ok "the Grafana provisioning points at the installed dashboard ($dashboards)"
    else
        fail "the Grafana provisioning points at '$dashboards', which holds no zantrel-meters.json"
    fi
fi

# --- The installation medium -------------------------------------------------------------
if cmake --build "$build_dir" --target medium >"$build_dir/check-package-medium.log" 2>&1; then
    medium="$build_dir/medium"
    [ -x "$medium/Autorun" ] && ok "medium: Autorun at its root" || fail "medium: no Autorun at its root"
    [ -x "$medium/Corvane 2 Setup/setup.exe" ] && ok "medium: Corvane 2 Setup/setup.exe" ||
        fail "medium: no Corvane 2 Setup/setup.exe"
    [ -f "$medium/Corvane 2 Setup/$(basename "$deb")" ] && ok "medium: the package beside the installer" ||
        fail "medium: no $(basename "$deb") in Corvane 2 Setup"
else
    fail "building the medium failed (see $build_dir/check-package-medium.log)"
fi

finish
